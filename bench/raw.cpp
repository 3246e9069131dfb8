// The raw side of every row: the same scanner-library calls that the Device makes, through the
// very pointer table it uses, written as a careful C caller would, checking every status. Where
// the Device returns a new array, the raw side makes the same one, so that a row compares the
// wrapper's own cost and nothing else.
#include "allocation_counter.hpp"
#include "session.hpp"

#include "scanner/binding.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace volarin_bench {

namespace {

using VolarinHelper::detail::ScannerFunctions;

// Prints errno as the code. It is read while the arguments are evaluated, before fprintf runs, so
// nothing may come between a failing library call and this one that could change errno. The abort
// ends the whole benchmark process, so callers need no path for going on after a failure.
[[noreturn]] [[gnu::cold]] void fail(const char* what)
{
    std::fprintf(stderr, "%s failed with code %d\n", what, errno);
    std::abort();
}

// Zero is the failure value here and anything else counts as success, the reverse of the usual C
// convention. `what` names the call in the message.
inline void require(std::int32_t status, const char* what)
{
    if (status == 0) [[unlikely]] {
        fail(what);
    }
}

// Runs `call(functions, handle)` in the benchmark loop on a scanner opened before it.
template <typename Call>
void on_open_handle(benchmark::State& state, Call call)
{
    // The table lookup and the open come before measure(), so neither enters the row's time or its
    // allocation count. The one handle serves the warm-up call and every iteration.
    const ScannerFunctions& functions = VolarinHelper::detail::scanner();
    void* const handle = functions.vlxScanOpenDevice();
    if (handle == nullptr) {
        fail("vlxScanOpenDevice");
    }
    measure(state, [&] { call(functions, handle); });
    // Reached only when every call succeeded, since a failed one aborts inside `call`.
    functions.vlxScanCloseDevice(handle);
}

// The body runs long after register_rows() has returned, so it holds `call` and `image` by value.
// The simulator is set up before the handle is opened, so the scanner is opened with the row's
// image size already in place.
template <typename Call>
void add_handle_row(std::string_view operation, Call call, ImageGeometry image = scanner_image)
{
    add_row(operation, Side::raw, [call, image](benchmark::State& state) {
        start_fast_simulator(image);
        on_open_handle(state, call);
    });
}

// A size query, a zero-filled array of the reported size, and the capture into it.
template <typename CaptureInto>
auto capture(CaptureInto capture_into)
{
    // The size query and the zero-filled vector are inside the returned lambda, so each iteration
    // pays for both again. `capture_into` supplies the one library call in which the image, dark
    // image and frame rows differ.
    return [capture_into](const ScannerFunctions& functions, void* handle) {
        __VLXSCAN_IMAGE_SIZE size{};
        require(functions.vlxScanGetImageSize(handle, &size), "vlxScanGetImageSize");
        std::vector<std::uint8_t> image(static_cast<std::size_t>(size.nImageSize));
        require(capture_into(functions, handle, image.data()), "capture");
        benchmark::DoNotOptimize(image);
    };
}

// The extended memory's size, queried before every transfer so that it is known to fit.
void require_fits(const ScannerFunctions& functions, void* handle, std::int32_t count)
{
    // The transfers all start at offset 0, so comparing the count alone covers the range: with a
    // reported size of 4096, a count of 4096 passes and 4097 aborts.
    std::int32_t size = 0;
    require(functions.vlxScanGetExtMemorySize(handle, &size), "vlxScanGetExtMemorySize");
    if (count > size) {
        fail("extended memory range");
    }
}

bool register_rows()
{
    // This row does not use add_handle_row(), because opening and closing are themselves what it
    // measures.
    add_row("open and close", Side::raw, [](benchmark::State& state) {
        start_fast_simulator();
        const ScannerFunctions& functions = VolarinHelper::detail::scanner();
        measure(state, [&] {
            void* const handle = functions.vlxScanOpenDevice();
            if (handle == nullptr) {
                fail("vlxScanOpenDevice");
            }
            // Closing in the same iteration means no handles pile up, however many iterations the
            // library chooses to run.
            functions.vlxScanCloseDevice(handle);
        });
    });

    // The operation text must match the Device side letter for letter, because the name pairs the
    // two: the first pass gives "image 320 x 480/raw" beside "image 320 x 480/wrapper".
    for (const ImageGeometry& image : image_sizes) {
        add_handle_row(std::string("image ") + image.label,
                       capture([](const ScannerFunctions& functions, void* handle, std::uint8_t* buffer) {
                           // The 4 is the same argument that the Device side gives GetImage, so
                           // both sides ask for the same capture.
                           return functions.vlxScanGetImage2(handle, 4, buffer);
                       }),
                       image);
    }
    add_handle_row(std::string("dark image ") + scanner_image.label,
                   capture([](const ScannerFunctions& functions, void* handle, std::uint8_t* buffer) {
                       return functions.vlxScanGetDarkImage(handle, buffer);
                   }));
    add_handle_row(std::string("frame ") + scanner_image.label,
                   capture([](const ScannerFunctions& functions, void* handle, std::uint8_t* buffer) {
                       return functions.vlxScanGetFrame(handle, buffer, nullptr);
                   }));

    add_handle_row("option read", [](const ScannerFunctions& functions, void* handle) {
        std::uint32_t options = 0;
        require(functions.vlxScanGetOptions(handle, &options), "vlxScanGetOptions");
        // Only the lowest bit counts: options of 5 give true, options of 4 give false.
        benchmark::DoNotOptimize((options & 1U) != 0);
    });
    add_handle_row("option write", [](const ScannerFunctions& functions, void* handle) {
        // Both arguments have just bit 0 set, the bit that the option read row tests.
        require(functions.vlxScanSetOptions(handle, 1U, 1U), "vlxScanSetOptions");
    });
    add_handle_row("version read", [](const ScannerFunctions& functions, void* handle) {
        __VLXSCAN_VERSION_INFO version{};
        // The structure states its own size, which has to be filled in before the call; its other
        // fields start at zero.
        version.dwVersionInfoSize = sizeof version;
        require(functions.vlxScanGetVersion(handle, &version), "vlxScanGetVersion");
        benchmark::DoNotOptimize(version);
    });
    add_handle_row("diode read", [](const ScannerFunctions& functions, void* handle) {
        std::int32_t green = 0;
        std::int32_t red = 0;
        require(functions.vlxScanGetDiodesStatus(handle, &green, &red), "vlxScanGetDiodesStatus");
        // The call delivers both diodes at once. Only green is kept, to match the Device getter on
        // the other side.
        benchmark::DoNotOptimize(green != 0);
    });

    add_handle_row("7-byte area write", [](const ScannerFunctions& functions, void* handle) {
        require(functions.vlxScanSave7Bytes(handle, area_bytes.data()), "vlxScanSave7Bytes");
    });
    add_handle_row("7-byte area read", [](const ScannerFunctions& functions, void* handle) {
        // Made anew in each iteration, with the seven bytes of the area that the write row saves.
        std::vector<std::uint8_t> area(area_bytes.size());
        require(functions.vlxScanRestore7Bytes(handle, area.data()), "vlxScanRestore7Bytes");
        benchmark::DoNotOptimize(area);
    });

    for (const MemoryBlock& block : memory_blocks) {
        // Copied so that the lambdas hold the number itself; they run after this loop has ended.
        const std::int32_t count = block.bytes;
        add_handle_row(std::string("extended memory read ") + block.label, [count](const ScannerFunctions& functions,
                                                                                   void* handle) {
            require_fits(functions, handle, count);
            std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
            require(functions.vlxScanRestoreExtMemory(handle, data.data(), 0, count), "vlxScanRestoreExtMemory");
            benchmark::DoNotOptimize(data);
        });
        add_handle_row(std::string("extended memory write ") + block.label, [count](const ScannerFunctions& functions,
                                                                                    void* handle) {
            require_fits(functions, handle, count);
            // The source holds 4096 bytes, the largest entry of memory_blocks. A larger block
            // added there needs memory_bytes to grow too, or this call would read past its end.
            require(functions.vlxScanSaveExtMemory(handle, memory_bytes.data(), 0, count), "vlxScanSaveExtMemory");
        });
    }

    // The list is asked of the library and not of an opened scanner, so no handle is involved.
    add_row("interface list", Side::raw, [](benchmark::State& state) {
        start_fast_simulator();
        const ScannerFunctions& functions = VolarinHelper::detail::scanner();
        measure(state, [&] {
            __VLXSCAN_INTERFACES_LIST list{};
            require(functions.vlxScanGetInterfaces(&list), "vlxScanGetInterfaces");
            // Copies the whole fixed array of statuses into a new vector, one heap allocation per
            // iteration.
            std::vector<std::int32_t> statuses(std::begin(list.InterfaceStatus), std::end(list.InterfaceStatus));
            benchmark::DoNotOptimize(statuses);
        });
    });
    return true;
}

// The initializer is what registers the rows, during static initialization. register_rows()
// returns a bool only so that it can stand here, and nothing reads the value.
[[maybe_unused]] const bool registered = register_rows();

} // namespace

} // namespace volarin_bench
