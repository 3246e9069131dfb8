// The Device side of every row: each operation as an application calls it.
#include <VolarinHelper/VolarinHelper.hpp>

#include "allocation_counter.hpp"
#include "session.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace volarin_bench {

namespace {

using VolarinHelper::Device;

// Runs `call(device)` in the benchmark loop on a device opened before it.
template <typename Call>
void on_open_device(benchmark::State& state, Call call)
{
    // Opened ahead of measure() and alive until this function returns, so neither its opening nor
    // its destruction is timed.
    Device device;
    device.Open();
    measure(state, [&] { call(device); });
}

using OptionalBytes = std::optional<std::span<const std::uint8_t>>;

// `side` only goes into the row's name; the body is the same for both wrapper variants. `call` and
// `image` are copied into it because it runs after registration is over.
template <typename Call>
void add_device_row(std::string_view operation, Call call, ImageGeometry image = scanner_image,
                    Side side = Side::wrapper)
{
    add_row(operation, side, [call, image](benchmark::State& state) {
        start_fast_simulator(image);
        on_open_device(state, call);
    });
}

bool register_rows()
{
    add_row("open and close", Side::wrapper, [](benchmark::State& state) {
        start_fast_simulator();
        // One Device is reused by all iterations, so the row shows Open and Close without the cost
        // of constructing the object.
        Device device;
        measure(state, [&] {
            device.Open();
            device.Close();
        });
    });

    // These operation names must stay equal to those of the raw side, or the two sides of a row no
    // longer pair up.
    for (const ImageGeometry& image : image_sizes) {
        add_device_row(
            std::string("image ") + image.label, [](Device& device) { benchmark::DoNotOptimize(device.GetImage(4)); },
            image);
    }
    add_device_row(std::string("dark image ") + scanner_image.label,
                   [](Device& device) { benchmark::DoNotOptimize(device.GetDarkImage()); });
    add_device_row(std::string("frame ") + scanner_image.label,
                   [](Device& device) { benchmark::DoNotOptimize(device.GetFrame()); });

    add_device_row("option read", [](Device& device) { benchmark::DoNotOptimize(device.get_DetectFakeFinger()); });
    add_device_row("option write", [](Device& device) { device.set_DetectFakeFinger(true); });
    add_device_row("version read", [](Device& device) { benchmark::DoNotOptimize(device.get_VersionInformation()); });
    add_device_row("diode read", [](Device& device) { benchmark::DoNotOptimize(device.get_GreenDiodesStatus()); });

    // The writes' arguments are held, as the raw side holds its pointers; a second run of each
    // builds the argument at the call, which is the caller's own code.
    add_device_row("7-byte area write",
                   [area = OptionalBytes(std::span(area_bytes))](Device& device) { device.SaveBytes(area); });
    // The same operation under another side, so it is named "7-byte area write/wrapper building
    // its argument". Here the span, and whatever the parameter makes of it, is built in every
    // iteration, while the row above builds its optional once at registration.
    add_device_row(
        "7-byte area write", [](Device& device) { device.SaveBytes(std::span(area_bytes)); }, scanner_image,
        Side::wrapper_building_argument);
    add_device_row("7-byte area read", [](Device& device) { benchmark::DoNotOptimize(device.RestoreBytes()); });

    for (const MemoryBlock& block : memory_blocks) {
        const std::int32_t count = block.bytes;
        add_device_row(std::string("extended memory read ") + block.label,
                       [count](Device& device) { benchmark::DoNotOptimize(device.RestoreMemory(0, count)); });
        // Shared by the two registrations below, so that both land in the same row.
        const std::string write = std::string("extended memory write ") + block.label;
        // The held span covers all 4096 bytes even in the 64 B row; the offset 0 and the count are
        // passed separately, as in the raw call.
        add_device_row(write, [data = OptionalBytes(std::span(memory_bytes)), count](Device& device) {
            device.SaveMemory(data, 0, count);
        });
        add_device_row(
            write, [count](Device& device) { device.SaveMemory(std::span(memory_bytes), 0, count); }, scanner_image,
            Side::wrapper_building_argument);
    }

    // GetInterfaces is static, so this row neither creates nor opens a Device.
    add_row("interface list", Side::wrapper, [](benchmark::State& state) {
        start_fast_simulator();
        measure(state, [] { benchmark::DoNotOptimize(Device::GetInterfaces()); });
    });
    return true;
}

// Registers this side during static initialization. The raw side uses the same two names, which do
// not clash because each pair sits in an unnamed namespace.
[[maybe_unused]] const bool registered = register_rows();

} // namespace

} // namespace volarin_bench
