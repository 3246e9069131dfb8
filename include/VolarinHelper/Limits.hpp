// The ranges and sizes of the scanner library's contract, named once for the library and its tools.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VolarinHelper {

// GetImage's dose.
inline constexpr std::int32_t MinDose = 1;
inline constexpr std::int32_t MaxDose = 7;

// Interfaces are numbered 0 to InterfaceCount - 1: Open(interfaceNumber), set_BaseInterface and
// the entries of GetInterfaces.
inline constexpr std::int32_t InterfaceCount = 128;
inline constexpr std::int32_t MaxInterfaceNumber = InterfaceCount - 1;

// The plain area, the protected area and the authorization code.
inline constexpr std::size_t AreaSize = 7;

// get_SerialNumber.
inline constexpr std::size_t SerialNumberSize = 8;

} // namespace VolarinHelper
