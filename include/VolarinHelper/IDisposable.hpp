// An object that holds a resource which Dispose releases before the object's end.
#pragma once

#include <VolarinHelper/Export.hpp>

namespace VolarinHelper {

/// @brief An object holding a resource that Dispose() releases before the object's end.
class VOLARINHELPER_API IDisposable {
public:
    /// @brief Destroys the object; an implementation releases what Dispose() would have.
    virtual ~IDisposable() = default;

    /// @brief Releases the resource now. Calling it again does nothing.
    virtual void Dispose() = 0;
};

} // namespace VolarinHelper
