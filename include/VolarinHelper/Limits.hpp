// The ranges and sizes of the scanner library's contract, named once for the library and its tools.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VolarinHelper {

/// The lowest dose Device::GetImage() takes.
inline constexpr std::int32_t MinDose = 1;
/// The highest dose Device::GetImage() takes.
inline constexpr std::int32_t MaxDose = 7;

/// The number of interfaces: they are numbered 0 to InterfaceCount - 1 in
/// Device::Open(std::int32_t), Device::set_BaseInterface() and the entries of Device::GetInterfaces().
inline constexpr std::int32_t InterfaceCount = 128;
/// The highest interface number.
inline constexpr std::int32_t MaxInterfaceNumber = InterfaceCount - 1;

/// The bytes of the plain area, of the protected area and of the authorization code.
inline constexpr std::size_t AreaSize = 7;

/// The bytes of Device::get_SerialNumber().
inline constexpr std::size_t SerialNumberSize = 8;

} // namespace VolarinHelper
