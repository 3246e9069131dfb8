#include "files.hpp"

#include "errors.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace volarin {

namespace {

std::string reason(int error)
{
    return std::generic_category().message(error);
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

bool flush_to_disk(std::FILE* file)
{
    if (std::fflush(file) != 0) {
        return false;
    }
#if defined(_WIN32)
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// A name beside `path` that no other writer uses; opened exclusively, so never an existing file.
std::filesystem::path temporary_name(const std::filesystem::path& path)
{
    std::random_device random;
    const auto suffix = std::to_string(std::uniform_int_distribution<std::uint32_t>()(random));
    return path.parent_path() / ("." + path.filename().string() + ".tmp-" + suffix);
}

} // namespace

std::vector<std::uint8_t> read_input_file(const std::filesystem::path& path)
{
    const UniqueFile file(std::fopen(path.string().c_str(), "rb"));
    if (!file) {
        throw usage_error("cannot read " + path.string() + ": " + reason(errno));
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 4096> chunk{};
    std::size_t count = 0;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
    }
    if (std::ferror(file.get()) != 0) {
        throw usage_error("cannot read " + path.string() + ": " + reason(errno));
    }
    return bytes;
}

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    const std::filesystem::path temporary = temporary_name(path);
    UniqueFile file(std::fopen(temporary.string().c_str(), "wbx"));
    if (!file) {
        throw ToolError(ExitCode::failure, "cannot write " + path.string() + ": " + reason(errno));
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() && flush_to_disk(file.get());
    int error = written ? 0 : errno;
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    std::error_code renamed;
    if (written) {
        std::filesystem::rename(temporary, path, renamed);
        if (!renamed) {
            return;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw ToolError(ExitCode::failure,
                    "cannot write " + path.string() + ": " + (renamed ? renamed.message() : reason(error)));
}

} // namespace volarin
