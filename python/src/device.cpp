// Device: life cycle, captures, detection and options, identity, diodes, the library-wide
// functions and the memory areas. Every call into the library runs without the GIL.
#include "bindings.hpp"
#include "convert.hpp"
#include "docstrings.hpp"
#include "serial_device.hpp"

#include <VolarinHelper/Device.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace volarin_python {

namespace {

using VolarinHelper::Device;

using DeviceClass = py::class_<SerialDevice>;

// A capture with the size the scanner reports for it, asked right after it, in one locked call.
template <typename Capture>
Picture picture(SerialDevice& device, Capture capture)
{
    return device.serial([&] {
        VolarinHelper::ByteArray pixels = capture();
        return Picture{std::move(pixels), device.get_ImageSize()};
    });
}

// A property whose accessors run without the GIL.
template <typename Getter>
void read_only(DeviceClass& type, const char* name, Getter getter, const char* doc)
{
    type.def_property_readonly(name, py::cpp_function(getter, release_gil()), doc);
}

// The setter takes a bool as Python has it: True or False, not None or 0.
template <typename Getter>
void read_write(DeviceClass& type, const char* name, Getter getter, void (Device::*setter)(bool), const char* doc)
{
    type.def_property(
        name, py::cpp_function(serialised(getter), release_gil()),
        py::cpp_function(serialised(setter), py::arg("self"), py::arg("value").noconvert(), release_gil()), doc);
}

// A log file name: None, a str (as UTF-8) or a path, bytes going unchanged.
std::optional<std::string> file_name(const py::object& name)
{
    if (name.is_none()) {
        return std::nullopt;
    }
    return py::module_::import("os").attr("fspath")(name).cast<std::string>();
}

constexpr const char* picture_note =
    "a NumPy array of shape (height, width), dtype uint8, the size being image_size read right after the "
    "capture. When the bytes do not fill it, the array has as many whole rows as they make, or is one row of all "
    "of them. The array owns the very buffer the scanner library wrote, with no copy.";

constexpr const char* buffer_note =
    "any bytes-like object (bytes, bytearray, memoryview, array.array, a C-contiguous NumPy array: its raw "
    "bytes); None is the absent array, b\"\" an empty one. Results are bytes.";

} // namespace

void bind_device(py::module_& module)
{
    DeviceClass device(module, "Device",
                       python_doc(docs::Device,
                                  "a context manager: with Device() as device: disposes it at the end of the block. A "
                                  "device that is collected undisposed closes its scanner.")
                           .c_str());

    device.def(py::init<>(), docs::Device_Device);
    device.def(
        "__enter__", [](py::object self) { return self; }, "Returns the device itself.");
    device.def(
        "__exit__", [](SerialDevice& self, const py::args&) { self.serial([&] { self.Dispose(); }); },
        "Disposes the device at the end of a with block.", release_gil());

    // Life cycle.
    device.def(
        "open",
        [](SerialDevice& self, std::optional<std::int32_t> interfaceNumber) {
            self.serial([&] {
                if (interfaceNumber) {
                    self.Open(*interfaceNumber);
                } else {
                    self.Open();
                }
            });
        },
        py::arg("interface_number") = py::none(),
        python_doc(docs::Device_Open, "open() opens the default scanner, open(n) the one on interface n.").c_str(),
        release_gil());
    device.def("close", serialised(&Device::Close), docs::Device_Close, release_gil());
    device.def(
        "dispose", [](SerialDevice& self) { self.serial([&] { self.Dispose(); }); }, docs::Device_Dispose,
        release_gil());
    read_only(device, "last_error_code", serialised(&Device::get_LastErrorCode), docs::Device_get_LastErrorCode);

    // Image capture.
    device.def(
        "get_image",
        [](SerialDevice& self, std::int32_t dose) { return picture(self, [&] { return self.GetImage(dose); }); },
        py::arg("dose"), python_doc(docs::Device_GetImage, picture_note).c_str(), release_gil());
    device.def(
        "get_dark_image", [](SerialDevice& self) { return picture(self, [&] { return self.GetDarkImage(); }); },
        python_doc(docs::Device_GetDarkImage, picture_note).c_str(), release_gil());
    device.def(
        "get_frame", [](SerialDevice& self) { return picture(self, [&] { return self.GetFrame(); }); },
        python_doc(docs::Device_GetFrame, picture_note).c_str(), release_gil());

    // Finger detection and scan options.
    read_only(device, "is_finger_present", serialised(&Device::get_IsFingerPresent), docs::Device_get_IsFingerPresent);
    read_write(device, "detect_fake_finger", &Device::get_DetectFakeFinger, &Device::set_DetectFakeFinger,
               property_doc(docs::Device_get_DetectFakeFinger, docs::Device_set_DetectFakeFinger).c_str());
    read_write(device, "fast_finger_detect_method", &Device::get_FastFingerDetectMethod,
               &Device::set_FastFingerDetectMethod,
               property_doc(docs::Device_get_FastFingerDetectMethod, docs::Device_set_FastFingerDetectMethod).c_str());
    read_write(device, "receive_long_image", &Device::get_ReceiveLongImage, &Device::set_ReceiveLongImage,
               property_doc(docs::Device_get_ReceiveLongImage, docs::Device_set_ReceiveLongImage).c_str());

    // Identity and geometry.
    read_only(device, "version_information", serialised(&Device::get_VersionInformation),
              docs::Device_get_VersionInformation);
    read_only(device, "information", serialised(&Device::get_Information), docs::Device_get_Information);
    read_only(device, "image_size", serialised(&Device::get_ImageSize), docs::Device_get_ImageSize);
    read_only(
        device, "serial_number",
        [](SerialDevice& self) { return self.serial([&] { return Bytes{self.get_SerialNumber()}; }); },
        python_doc(docs::Device_get_SerialNumber, "bytes.").c_str());

    // Indicator diodes.
    device.def("set_diodes_status", serialised(&Device::SetDiodesStatus), py::arg("green"), py::arg("red"),
               python_doc(docs::Device_SetDiodesStatus, "DiodesStatus members or plain ints 0 to 255.").c_str(),
               release_gil());
    read_only(device, "green_diodes_status", serialised(&Device::get_GreenDiodesStatus),
              docs::Device_get_GreenDiodesStatus);
    read_only(device, "red_diodes_status", serialised(&Device::get_RedDiodesStatus), docs::Device_get_RedDiodesStatus);

    // Library-wide functions; they need no Device.
    device.def_static("get_interfaces", &Device::GetInterfaces,
                      python_doc(docs::Device_GetInterfaces,
                                 "a list of VLXSCAN_INTERFACE_STATUS members, and plain ints for other values.")
                          .c_str(),
                      release_gil());
    // A static property keeps no docstring of its own (pybind11's static property type has no
    // place for it), so its getter carries it.
    const std::string base_interface_doc = property_doc(docs::Device_get_BaseInterface, docs::Device_set_BaseInterface,
                                                        "read and set on the class: Device.base_interface = 3.");
    device.def_property_static(
        "base_interface",
        py::cpp_function([](py::handle) { return Device::get_BaseInterface(); }, release_gil(),
                         base_interface_doc.c_str()),
        py::cpp_function([](py::handle, std::int32_t value) { Device::set_BaseInterface(value); }, release_gil()));
    device.def_static(
        "set_logging_facility_level",
        [](VolarinHelper::LogMask mask, VolarinHelper::LogLevel level, const py::object& fileName) {
            const std::optional<std::string> name = file_name(fileName);
            const py::gil_scoped_release released;
            return Device::SetLoggingFacilityLevel(mask, level,
                                                   name ? std::optional<std::string_view>(*name) : std::nullopt);
        },
        py::arg("mask"), py::arg("level"), py::arg("file_name") = py::none(),
        python_doc(docs::Device_SetLoggingFacilityLevel,
                   "file_name is a str (passed as UTF-8), bytes (passed unchanged), a path, or None for no file name.")
            .c_str());

    // Memory areas.
    read_only(device, "memory_size", serialised(&Device::get_MemorySize), docs::Device_get_MemorySize);
    device.def(
        "save_bytes",
        [](SerialDevice& self, const BytesArgument& buffer) { self.serial([&] { self.SaveBytes(buffer.view()); }); },
        py::arg("buffer"), python_doc(docs::Device_SaveBytes, buffer_note).c_str(), release_gil());
    device.def(
        "restore_bytes", [](SerialDevice& self) { return self.serial([&] { return Bytes{self.RestoreBytes()}; }); },
        python_doc(docs::Device_RestoreBytes, "bytes.").c_str(), release_gil());
    device.def(
        "set_authorization_code",
        [](SerialDevice& self, const BytesArgument& buffer) {
            self.serial([&] { self.SetAuthorizationCode(buffer.view()); });
        },
        py::arg("buffer"), python_doc(docs::Device_SetAuthorizationCode, buffer_note).c_str(), release_gil());
    device.def(
        "save_secret_bytes",
        [](SerialDevice& self, const BytesArgument& code, const BytesArgument& buffer) {
            self.serial([&] { self.SaveSecretBytes(code.view(), buffer.view()); });
        },
        py::arg("code"), py::arg("buffer"), python_doc(docs::Device_SaveSecretBytes, buffer_note).c_str(),
        release_gil());
    device.def(
        "restore_secret_bytes",
        [](SerialDevice& self, const BytesArgument& code) {
            return self.serial([&] { return Bytes{self.RestoreSecretBytes(code.view())}; });
        },
        py::arg("code"), python_doc(docs::Device_RestoreSecretBytes, buffer_note).c_str(), release_gil());
    device.def(
        "save_memory",
        [](SerialDevice& self, const BytesArgument& data, std::int32_t offset, std::int32_t count) {
            self.serial([&] { self.SaveMemory(data.view(), offset, count); });
        },
        py::arg("data"), py::arg("offset"), py::arg("count"), python_doc(docs::Device_SaveMemory, buffer_note).c_str(),
        release_gil());
    device.def(
        "restore_memory",
        [](SerialDevice& self, std::int32_t offset, std::int32_t count) {
            return self.serial([&] { return Bytes{self.RestoreMemory(offset, count)}; });
        },
        py::arg("offset"), py::arg("count"), python_doc(docs::Device_RestoreMemory, "bytes.").c_str(), release_gil());
}

} // namespace volarin_python
