// The records the scanner reports: Size, Version, VersionInfo and DeviceInfo.
#include "bindings.hpp"
#include "record.hpp"

#include <VolarinHelper/Types.hpp>

namespace volarin_python {

using VolarinHelper::DeviceInfo;
using VolarinHelper::Size;
using VolarinHelper::Version;
using VolarinHelper::VersionInfo;

void bind_records(py::module_& module)
{
    define_record(module, "Size", "A width and a height.",
                  Field<Size, std::int32_t>{"width", &Size::Width, "The width."},
                  Field<Size, std::int32_t>{"height", &Size::Height, "The height."});

    // The C++ fields' type hint `w` is dropped: wMajorVersionHi is major_version_hi.
    define_record(module, "Version",
                  "One version in four parts; a part of -1 is absent, and so is every part after it.",
                  Field<Version, std::int16_t>{"major_version_hi", &Version::wMajorVersionHi, "The first part."},
                  Field<Version, std::int16_t>{"major_version_lo", &Version::wMajorVersionLo, "The second part."},
                  Field<Version, std::int16_t>{"minor_version_hi", &Version::wMinorVersionHi, "The third part."},
                  Field<Version, std::int16_t>{"minor_version_lo", &Version::wMinorVersionLo, "The fourth part."})
        .def("__str__", &Version::ToString,
             "The dotted form (\"1.2.0.7\"), ending before the first absent part; \"\" when the first is absent.")
        .def("to_string", &Version::ToString,
             "The dotted form (\"1.2.0.7\"), ending before the first absent part; \"\" when the first is absent.")
        .attr("EMPTY") = Version::Empty;

    define_record(
        module, "VersionInfo", "The versions of the scanner library, the hardware and the firmware.",
        Field<VersionInfo, Version>{"api_version", &VersionInfo::APIVersion, "The scanner library's version."},
        Field<VersionInfo, Version>{"hardware_version", &VersionInfo::HardwareVersion, "The hardware's version."},
        Field<VersionInfo, Version>{"firmware_version", &VersionInfo::FirmwareVersion, "The firmware's version."})
        .attr("EMPTY") = VersionInfo::Empty;

    define_record(module, "DeviceInfo", "What the scanner tells of itself: its compatibility and its image size.",
                  Field<DeviceInfo, std::uint8_t>{"device_compatibility", &DeviceInfo::DeviceCompatibility,
                                                  "The device compatibility number."},
                  Field<DeviceInfo, Size>{"image_size", &DeviceInfo::imageSize, "The image size in pixels."})
        .attr("EMPTY") = DeviceInfo::Empty;
}

} // namespace volarin_python
