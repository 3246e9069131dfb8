// An object that holds a resource which Dispose releases before the object's end.
#pragma once

#include <VolarinHelper/Export.hpp>

namespace VolarinHelper {

class VOLARINHELPER_API IDisposable {
public:
    virtual ~IDisposable() = default;

    virtual void Dispose() = 0;
};

} // namespace VolarinHelper
