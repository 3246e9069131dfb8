// The records the scanner reports: Size, Version, VersionInfo and DeviceInfo.
#include "bindings.hpp"
#include "docstrings.hpp"
#include "record.hpp"

#include <VolarinHelper/Types.hpp>

namespace volarin_python {

using VolarinHelper::DeviceInfo;
using VolarinHelper::Size;
using VolarinHelper::Version;
using VolarinHelper::VersionInfo;

void bind_records(py::module_& module)
{
    define_record(module, "Size", docs::Size, Field<Size, std::int32_t>{"width", &Size::Width, docs::Size_Width},
                  Field<Size, std::int32_t>{"height", &Size::Height, docs::Size_Height});

    // The C++ fields' type hint `w` is dropped: wMajorVersionHi is major_version_hi.
    define_record(
        module, "Version", docs::Version,
        Field<Version, std::int16_t>{"major_version_hi", &Version::wMajorVersionHi, docs::Version_wMajorVersionHi},
        Field<Version, std::int16_t>{"major_version_lo", &Version::wMajorVersionLo, docs::Version_wMajorVersionLo},
        Field<Version, std::int16_t>{"minor_version_hi", &Version::wMinorVersionHi, docs::Version_wMinorVersionHi},
        Field<Version, std::int16_t>{"minor_version_lo", &Version::wMinorVersionLo, docs::Version_wMinorVersionLo})
        .def("__str__", &Version::ToString, docs::Version_ToString)
        .def("to_string", &Version::ToString, docs::Version_ToString)
        .attr("EMPTY") = Version::Empty;

    define_record(module, "VersionInfo", docs::VersionInfo,
                  Field<VersionInfo, Version>{"api_version", &VersionInfo::APIVersion, docs::VersionInfo_APIVersion},
                  Field<VersionInfo, Version>{"hardware_version", &VersionInfo::HardwareVersion,
                                              docs::VersionInfo_HardwareVersion},
                  Field<VersionInfo, Version>{"firmware_version", &VersionInfo::FirmwareVersion,
                                              docs::VersionInfo_FirmwareVersion})
        .attr("EMPTY") = VersionInfo::Empty;

    define_record(module, "DeviceInfo", docs::DeviceInfo,
                  Field<DeviceInfo, std::uint8_t>{"device_compatibility", &DeviceInfo::DeviceCompatibility,
                                                  docs::DeviceInfo_DeviceCompatibility},
                  Field<DeviceInfo, Size>{"image_size", &DeviceInfo::imageSize, docs::DeviceInfo_imageSize})
        .attr("EMPTY") = DeviceInfo::Empty;
}

} // namespace volarin_python
