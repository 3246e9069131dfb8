// What each toolkit function costs on a 320 x 480 capture, on one core, with the heap it needs:
// a replaced operator new counts the allocations of a call and the most bytes live at once.
#include <VolarinHelper/Toolkit.hpp>

#include <benchmark/benchmark.h>
#include <vlxsim.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

thread_local std::uint64_t allocations = 0;
thread_local std::int64_t live_bytes = 0;
thread_local std::int64_t peak_bytes = 0;

// Each block remembers its size in front of it, so that delete can take it off the live count.
constexpr std::size_t header = alignof(std::max_align_t);

void* allocate(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + header));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    ++allocations;
    live_bytes += static_cast<std::int64_t>(size);
    peak_bytes = std::max(peak_bytes, live_bytes);
    return block + header;
}

void release(void* memory) noexcept
{
    if (memory == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(memory) - header;
    live_bytes -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

// Runs the loop over `call`, reporting its allocations and its peak heap per call.
template <typename Call>
void measure(benchmark::State& state, Call&& call)
{
    call();
    const std::uint64_t before = allocations;
    std::int64_t peak = 0;
    for (auto _ : state) {
        const std::int64_t base = live_bytes;
        peak_bytes = base;
        call();
        peak = std::max(peak, peak_bytes - base);
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocations - before), benchmark::Counter::kAvgIterations);
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

using namespace VolarinHelper;
using namespace VolarinHelper::Toolkit;

// One opened scanner for the whole run, on a normal finger.
Device& scanner()
{
    static Device* const device = [] {
        vlxsimReset();
        auto* opened = new Device();
        opened->Open();
        return opened;
    }();
    return *device;
}

const Image& capture()
{
    static const Image image = CaptureImage(scanner(), 4);
    return image;
}

void assess_quality(benchmark::State& state, bool finger)
{
    vlxsimSetFingerPresent(finger ? 1 : 0);
    const Image image = CaptureImage(scanner(), 4);
    vlxsimSetFingerPresent(1);
    measure(state, [&] { benchmark::DoNotOptimize(AssessQuality(image)); });
}
BENCHMARK_CAPTURE(assess_quality, finger, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assess_quality, no_finger, false)->Unit(benchmark::kMillisecond);

// With the minutiae already extracted, as an auto-capture has them.
void assess_quality_of_template(benchmark::State& state)
{
    const Image image = capture();
    const Template minutiae = ExtractMinutiae(image);
    measure(state, [&] { benchmark::DoNotOptimize(AssessQuality(image, minutiae)); });
}
BENCHMARK(assess_quality_of_template)->Unit(benchmark::kMillisecond);

void quality_map(benchmark::State& state)
{
    const Quality quality = AssessQuality(capture());
    measure(state, [&] { benchmark::DoNotOptimize(QualityMap(quality, 320, 480)); });
}
BENCHMARK(quality_map)->Unit(benchmark::kMicrosecond);

void extract_minutiae(benchmark::State& state)
{
    measure(state, [] { benchmark::DoNotOptimize(ExtractMinutiae(capture())); });
}
BENCHMARK(extract_minutiae)->Unit(benchmark::kMillisecond);

// The capture's template, written and read in both layouts.
void encode_template(benchmark::State& state, TemplateFormat format)
{
    const Template found = ExtractMinutiae(capture());
    state.counters["bytes"] = static_cast<double>(EncodeTemplate(found, format).size());
    measure(state, [&] { benchmark::DoNotOptimize(EncodeTemplate(found, format)); });
}
BENCHMARK_CAPTURE(encode_template, iso, TemplateFormat::Iso19794_2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode_template, ansi, TemplateFormat::Ansi378)->Unit(benchmark::kMicrosecond);

void decode_template(benchmark::State& state, TemplateFormat format)
{
    const ByteArray record = EncodeTemplate(ExtractMinutiae(capture()), format);
    measure(state, [&] { benchmark::DoNotOptimize(DecodeTemplate(record)); });
}
BENCHMARK_CAPTURE(decode_template, iso, TemplateFormat::Iso19794_2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_template, ansi, TemplateFormat::Ansi378)->Unit(benchmark::kMicrosecond);

// Templates of the simulator's first fingers, for the matching rows.
const std::vector<Template>& fingers()
{
    static const std::vector<Template> templates = [] {
        std::vector<Template> extracted;
        for (std::uint32_t identity = 1; identity <= 8; ++identity) {
            vlxsimSetFingerIdentity(identity);
            extracted.push_back(ExtractMinutiae(CaptureImage(scanner(), 4)));
        }
        vlxsimSetFingerIdentity(1);
        return extracted;
    }();
    return templates;
}

// One comparison with the descriptors of both templates built, as Compare() does.
void compare(benchmark::State& state)
{
    measure(state, [] { benchmark::DoNotOptimize(Compare(fingers()[0], fingers()[1])); });
}
BENCHMARK(compare)->Unit(benchmark::kMicrosecond);

// A view added to a gallery: its record written and read back and its descriptors built.
void gallery_add(benchmark::State& state)
{
    Gallery gallery;
    std::size_t name = 0;
    measure(state, [&] {
        gallery.Add(std::to_string(name), fingers()[name % fingers().size()]);
        ++name;
    });
}
BENCHMARK(gallery_add)->Unit(benchmark::kMicrosecond);

// The i-th view of a large gallery: one of the fingers less one of its minutiae, so that views of
// one finger differ.
Template variant(std::size_t i)
{
    Template view = fingers()[i % fingers().size()];
    const std::size_t dropped = i / fingers().size() % view.Minutiae.size();
    view.Minutiae.erase(view.Minutiae.begin() + static_cast<std::ptrdiff_t>(dropped));
    return view;
}

// A search of a gallery of N templates, on the cores the process may use: wall time and the CPU
// time of all threads, the comparisons per second and the memory per template. The gallery of
// 100,000 takes about two minutes to build and 1.4 GB; the smoke test leaves it out.
void identify(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    static Gallery gallery;
    for (std::size_t i = gallery.Count(); i < size; ++i) {
        gallery.Add(std::to_string(i), variant(i));
    }
    const Template probe = ExtractMinutiae(CaptureImage(scanner(), 4));
    measure(state, [&] { benchmark::DoNotOptimize(gallery.Identify(probe)); });
    state.counters["bytes_per_template"] = static_cast<double>(gallery.MemoryUsage()) / static_cast<double>(size);
    state.counters["comparisons"] = benchmark::Counter(
        static_cast<double>(size) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(identify)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void encode_png(benchmark::State& state)
{
    measure(state, [] { benchmark::DoNotOptimize(EncodePng(capture())); });
}
BENCHMARK(encode_png)->Unit(benchmark::kMillisecond);

void encode_pgm(benchmark::State& state)
{
    measure(state, [] { benchmark::DoNotOptimize(EncodePgm(capture())); });
}
BENCHMARK(encode_pgm)->Unit(benchmark::kMicrosecond);

void encode_wsq(benchmark::State& state, double bit_rate)
{
    measure(state, [&] { benchmark::DoNotOptimize(EncodeWsq(capture(), WsqOptions{bit_rate, {}})); });
}
BENCHMARK_CAPTURE(encode_wsq, rate_0_75, 0.75)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_wsq, rate_2_25, 2.25)->Unit(benchmark::kMillisecond);

void encode_iso(benchmark::State& state, IsoCompression compression)
{
    IsoRecordOptions options;
    options.Compression = compression;
    options.Quality = 80; // the record alone, without the assessment
    measure(state, [&] { benchmark::DoNotOptimize(EncodeIso19794_4(capture(), options)); });
}
BENCHMARK_CAPTURE(encode_iso, uncompressed, IsoCompression::Uncompressed)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode_iso, png, IsoCompression::Png)->Unit(benchmark::kMillisecond);

void decode(benchmark::State& state, int format)
{
    const ByteArray file = format == 0   ? EncodePng(capture())
                           : format == 1 ? EncodePgm(capture())
                           : format == 2 ? EncodeIso19794_4(capture(), IsoRecordOptions{.Quality = 80})
                                         : EncodeWsq(capture());
    measure(state, [&] { benchmark::DoNotOptimize(DecodeImage(file)); });
}
BENCHMARK_CAPTURE(decode, png, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, pgm, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode, iso, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode, wsq, 3)->Unit(benchmark::kMillisecond);

// An auto-capture that takes its first attempt, beside the plain capture it makes: the
// difference is the toolkit's overhead (one finger query and the assessment).
void capture_image(benchmark::State& state)
{
    measure(state, [] { benchmark::DoNotOptimize(CaptureImage(scanner(), 4)); });
}
BENCHMARK(capture_image)->Unit(benchmark::kMillisecond);

void auto_capture(benchmark::State& state)
{
    AutoCaptureOptions options;
    options.MinQuality = 0;
    measure(state, [&] { benchmark::DoNotOptimize(AutoCapture(scanner(), options)); });
}
BENCHMARK(auto_capture)->Unit(benchmark::kMillisecond);

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* memory) noexcept
{
    release(memory);
}

void operator delete[](void* memory) noexcept
{
    release(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    release(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    release(memory);
}
