// Captures until the picture is good enough, showing each attempt as it comes, then writes the
// best one as PNG and as an ISO/IEC 19794-4 record, and its quality map.
//
//   auto_capture [OUTPUT_FOLDER]
//
// On the simulated scanner: VOLARINHELPER_SCANNER_LIBRARY=simulator VLXSIM_CONDITION=cycle auto_capture
#include <VolarinHelper/Toolkit.hpp>
#include <VolarinHelper/VolarinHelper.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// Replaces a file that already exists. A failed open leaves the stream in a failed state that the
// write does not clear, so the one check after it reports that too.
void write_file(const std::string& path, const VolarinHelper::ByteArray& bytes)
{
    // Binary mode keeps the platform from translating bytes that look like line ends.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace VolarinHelper;
    using namespace VolarinHelper::Toolkit;
    // "out" becomes "out/", and no argument leaves the prefix empty, which means the current
    // folder. The folder must already exist, as opening a file does not create it.
    const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : std::string();
    try {
        Device device;
        device.Open();
        AutoCaptureOptions options;
        options.MaxAttempts = 8;
        // Holds `folder` by reference, so these options must not be used after `folder` is gone.
        options.Progress = [&folder](const CaptureAttempt& attempt) {
            std::printf("attempt %d, dose %d: score %d, %s\n", attempt.Attempt, attempt.Dose, attempt.Quality.Score,
                        DescribeFeedback(attempt.Quality.Feedback).c_str());
            write_file(folder + "attempt-" + std::to_string(attempt.Attempt) + ".png", EncodePng(attempt.Image));
        };
        std::printf("place a finger on the scanner\n");
        const CaptureResult result = AutoCapture(device, options);
        std::printf("%s after %d attempts: score %d at dose %d\n", result.Accepted ? "accepted" : "best kept",
                    result.Attempts, result.Quality.Score, result.Dose);
        write_file(folder + "capture.png", EncodePng(result.Image));
        IsoRecordOptions record;
        // Passes on the score already found, so that the record can be written without another
        // assessment.
        record.Quality = result.Quality.Score;
        write_file(folder + "capture.iso", EncodeIso19794_4(result.Image, record));
        write_file(folder + "quality-map.png",
                   EncodePng(QualityMap(result.Quality, result.Image.Width, result.Image.Height)));
        // The files are written in both cases; the exit code tells them apart: 0 for an accepted
        // picture, 2 for the best of the rejected ones, and 1 below for an exception.
        return result.Accepted ? 0 : 2;
    } catch (const TimeoutException&) {
        std::fprintf(stderr, "no finger came\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
