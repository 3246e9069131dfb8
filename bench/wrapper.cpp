// The Device side of every row: each operation as an application calls it.
#include <VolarinHelper/VolarinHelper.hpp>

#include "allocation_counter.hpp"
#include "session.hpp"

#include <span>
#include <string>

namespace volarin_bench {

namespace {

using VolarinHelper::Device;

// Runs `call(device)` in the benchmark loop on a device opened before it.
template <typename Call>
void on_open_device(benchmark::State& state, Call call)
{
    Device device;
    device.Open();
    measure(state, [&] { call(device); });
}

template <typename Call>
void add_device_row(std::string_view operation, Call call, ImageGeometry image = scanner_image)
{
    add_row(operation, Side::wrapper, [call, image](benchmark::State& state) {
        start_fast_simulator(image);
        on_open_device(state, call);
    });
}

bool register_rows()
{
    add_row("open and close", Side::wrapper, [](benchmark::State& state) {
        start_fast_simulator();
        Device device;
        measure(state, [&] {
            device.Open();
            device.Close();
        });
    });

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

    add_device_row("7-byte area write", [](Device& device) { device.SaveBytes(std::span(area_bytes)); });
    add_device_row("7-byte area read", [](Device& device) { benchmark::DoNotOptimize(device.RestoreBytes()); });

    for (const MemoryBlock& block : memory_blocks) {
        const std::int32_t count = block.bytes;
        add_device_row(std::string("extended memory read ") + block.label,
                       [count](Device& device) { benchmark::DoNotOptimize(device.RestoreMemory(0, count)); });
        add_device_row(std::string("extended memory write ") + block.label,
                       [count](Device& device) { device.SaveMemory(std::span(memory_bytes), 0, count); });
    }

    add_row("interface list", Side::wrapper, [](benchmark::State& state) {
        start_fast_simulator();
        measure(state, [] { benchmark::DoNotOptimize(Device::GetInterfaces()); });
    });
    return true;
}

[[maybe_unused]] const bool registered = register_rows();

} // namespace

} // namespace volarin_bench
