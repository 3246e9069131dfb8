// Device: life cycle, captures, detection and options, identity, diodes, the library-wide
// functions and the memory areas. Every call into the library runs without the GIL.
#include "bindings.hpp"
#include "convert.hpp"

#include <VolarinHelper/Device.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace volarin_python {

namespace {

using VolarinHelper::Device;

// A capture with the size the scanner reports for it, asked right after it.
template <typename Capture>
Picture picture(Device& device, Capture capture)
{
    VolarinHelper::ByteArray pixels = capture();
    return Picture{std::move(pixels), device.get_ImageSize()};
}

// A property whose accessors run without the GIL.
template <typename Getter>
void read_only(py::class_<Device>& type, const char* name, Getter getter, const char* doc)
{
    type.def_property_readonly(name, py::cpp_function(getter, release_gil()), doc);
}

template <typename Getter, typename Setter>
void read_write(py::class_<Device>& type, const char* name, Getter getter, Setter setter, const char* doc)
{
    type.def_property(name, py::cpp_function(getter, release_gil()), py::cpp_function(setter, release_gil()), doc);
}

// A log file name: None, a str (as UTF-8) or a path, bytes going unchanged.
std::optional<std::string> file_name(const py::object& name)
{
    if (name.is_none()) {
        return std::nullopt;
    }
    return py::module_::import("os").attr("fspath")(name).cast<std::string>();
}

} // namespace

void bind_device(py::module_& module)
{
    py::class_<Device> device(module, "Device",
                              R"(One open fingerprint scanner, and the scanner library's device-less functions.

Owns the scanner handle from a successful open() until close(), dispose() or collection, and
releases it exactly once. Use it from one thread at a time. As a context manager it disposes
itself at the end of the with block.)");

    device.def(py::init<>(), "A device with no scanner open.");
    device.def(
        "__enter__", [](py::object self) { return self; }, "Returns the device itself.");
    device.def(
        "__exit__", [](Device& self, const py::args&) { self.Dispose(); }, "Disposes the device.", release_gil());

    // Life cycle.
    device.def(
        "open",
        [](Device& self, std::optional<std::int32_t> interfaceNumber) {
            if (interfaceNumber) {
                self.Open(*interfaceNumber);
            } else {
                self.Open();
            }
        },
        py::arg("interface_number") = py::none(),
        "Opens the scanner on the base interface or, given a number 0 to 127, on that interface.", release_gil());
    device.def("close", &Device::Close, "Releases the scanner; the device can be opened again.", release_gil());
    device.def(
        "dispose", [](Device& self) { self.Dispose(); },
        "Releases the scanner for good; every later call raises ObjectDisposedError.", release_gil());
    read_only(device, "last_error_code", &Device::get_LastErrorCode,
              "The error code of the last operation that reached the scanner library; 0 after a success.");

    // Image capture.
    device.def(
        "get_image", [](Device& self, std::int32_t dose) { return picture(self, [&] { return self.GetImage(dose); }); },
        py::arg("dose"), "A fingerprint image at a dose from 1 to 7, as a (height, width) uint8 array.", release_gil());
    device.def(
        "get_dark_image", [](Device& self) { return picture(self, [&] { return self.GetDarkImage(); }); },
        "A dark image, as a (height, width) uint8 array.", release_gil());
    device.def(
        "get_frame", [](Device& self) { return picture(self, [&] { return self.GetFrame(); }); },
        "A frame, as a (height, width) uint8 array.", release_gil());

    // Finger detection and scan options.
    read_only(device, "is_finger_present", &Device::get_IsFingerPresent,
              "Whether a finger lies on the scanner; False also when the query fails (see last_error_code).");
    read_write(device, "detect_fake_finger", &Device::get_DetectFakeFinger, &Device::set_DetectFakeFinger,
               "Whether the scanner refuses fake fingers.");
    read_write(device, "fast_finger_detect_method", &Device::get_FastFingerDetectMethod,
               &Device::set_FastFingerDetectMethod, "Whether the scanner detects fingers the fast way.");
    read_write(device, "receive_long_image", &Device::get_ReceiveLongImage, &Device::set_ReceiveLongImage,
               "Whether the scanner captures long images.");

    // Identity and geometry.
    read_only(device, "version_information", &Device::get_VersionInformation,
              "The versions of the scanner library, the hardware and the firmware.");
    read_only(device, "information", &Device::get_Information, "The device information.");
    read_only(device, "image_size", &Device::get_ImageSize, "The size of the images the scanner captures.");
    read_only(
        device, "serial_number", [](Device& self) { return Bytes{self.get_SerialNumber()}; },
        "The 8-byte serial number.");

    // Indicator diodes.
    device.def("set_diodes_status", &Device::SetDiodesStatus, py::arg("green"), py::arg("red"),
               "Switches the green and the red indicator diode.", release_gil());
    read_only(device, "green_diodes_status", &Device::get_GreenDiodesStatus, "Whether the green diode is on.");
    read_only(device, "red_diodes_status", &Device::get_RedDiodesStatus, "Whether the red diode is on.");

    // Library-wide functions; they need no Device.
    device.def_static("get_interfaces", &Device::GetInterfaces,
                      "The connection status of each of the 128 interfaces, in interface order.", release_gil());
    device.def_property_static(
        "base_interface", py::cpp_function([](py::handle) { return Device::get_BaseInterface(); }, release_gil()),
        py::cpp_function([](py::handle, std::int32_t value) { Device::set_BaseInterface(value); }, release_gil()),
        "The interface that open() without a number uses, 0 to 127; settable on the class.");
    device.def_static(
        "set_logging_facility_level",
        [](VolarinHelper::LogMask mask, VolarinHelper::LogLevel level, const py::object& fileName) {
            const std::optional<std::string> name = file_name(fileName);
            const py::gil_scoped_release released;
            return Device::SetLoggingFacilityLevel(mask, level,
                                                   name ? std::optional<std::string_view>(*name) : std::nullopt);
        },
        py::arg("mask"), py::arg("level"), py::arg("file_name") = py::none(),
        "Configures the scanner library's own logging; False when the library refuses.");

    // Memory areas.
    read_only(device, "memory_size", &Device::get_MemorySize, "The size of the extended memory in bytes.");
    device.def(
        "save_bytes", [](Device& self, const BytesArgument& buffer) { self.SaveBytes(buffer.view()); },
        py::arg("buffer"), "Writes the 7 bytes of the plain area.", release_gil());
    device.def(
        "restore_bytes", [](Device& self) { return Bytes{self.RestoreBytes()}; },
        "Reads the 7 bytes of the plain area.", release_gil());
    device.def(
        "set_authorization_code",
        [](Device& self, const BytesArgument& buffer) { self.SetAuthorizationCode(buffer.view()); }, py::arg("buffer"),
        "Sets the 7-byte authorization code of the protected area.", release_gil());
    device.def(
        "save_secret_bytes",
        [](Device& self, const BytesArgument& code, const BytesArgument& buffer) {
            self.SaveSecretBytes(code.view(), buffer.view());
        },
        py::arg("code"), py::arg("buffer"), "Writes the 7 bytes of the protected area, given its authorization code.",
        release_gil());
    device.def(
        "restore_secret_bytes",
        [](Device& self, const BytesArgument& code) { return Bytes{self.RestoreSecretBytes(code.view())}; },
        py::arg("code"), "Reads the 7 bytes of the protected area, given its authorization code.", release_gil());
    device.def(
        "save_memory",
        [](Device& self, const BytesArgument& data, std::int32_t offset, std::int32_t count) {
            self.SaveMemory(data.view(), offset, count);
        },
        py::arg("data"), py::arg("offset"), py::arg("count"),
        "Writes the first count bytes of data into the extended memory at offset.", release_gil());
    device.def(
        "restore_memory",
        [](Device& self, std::int32_t offset, std::int32_t count) { return Bytes{self.RestoreMemory(offset, count)}; },
        py::arg("offset"), py::arg("count"), "Reads count bytes of the extended memory from offset.", release_gil());
}

} // namespace volarin_python
