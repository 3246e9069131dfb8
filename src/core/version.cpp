// The loaded library's own version: compiled in here, so that it is the library's and not the caller's headers'.
#include <VolarinHelper/Version.hpp>

#include <cstdint>

namespace VolarinHelper {

std::int32_t LibraryVersion() noexcept
{
    return VOLARINHELPER_VERSION;
}

} // namespace VolarinHelper
