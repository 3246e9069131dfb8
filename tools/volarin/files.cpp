#include "files.hpp"

#include "errors.hpp"
#include "platform.hpp"
#include "terminal.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace volarin {

namespace {

namespace fs = std::filesystem;

std::string reason(int error)
{
    return std::generic_category().message(error);
}

ToolError cannot_write(const std::string& name, const std::string& why)
{
    return ToolError(ExitCode::failure, "cannot write " + name + ": " + why);
}

// Writes and closes `file`; the errno of the first failure, or 0.
int write_and_close(UniqueFile file, std::span<const std::uint8_t> bytes, bool to_disk)
{
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                   (to_disk ? platform::flush_to_disk(file.get()) : std::fflush(file.get()) == 0);
    int error = written ? 0 : errno;
    if (std::fclose(file.release()) != 0 && written) {
        error = errno;
    }
    return error;
}

// A name beside `path` that no other writer uses; opened exclusively, so never an existing file.
fs::path temporary_name(const fs::path& path)
{
    std::random_device random;
    const auto suffix = std::to_string(std::uniform_int_distribution<std::uint32_t>()(random));
    fs::path temporary = path.parent_path() / ".";
    temporary += path.filename().native();
    temporary += ".tmp-" + suffix;
    return temporary;
}

// The file that a chain of symbolic links ends at, which need not exist yet.
fs::path follow_links(const fs::path& path, const std::string& shown)
{
    // As many links as the Linux kernel follows.
    constexpr int most_links = 40;
    fs::path resolved = path;
    for (int link = 0; link <= most_links; ++link) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(resolved, error))) {
            return resolved;
        }
        const fs::path target = fs::read_symlink(resolved, error);
        if (error) {
            throw cannot_write(shown, error.message());
        }
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    throw cannot_write(shown, "too many levels of symbolic links");
}

void replace(const std::string& shown, const fs::path& target, std::span<const std::uint8_t> bytes,
             std::optional<fs::perms> permissions)
{
    const fs::path temporary = temporary_name(target);
    UniqueFile file(platform::open_file(temporary, "wbx"));
    if (!file) {
        throw cannot_write(shown, reason(errno));
    }
    std::error_code failed;
    if (permissions) {
        fs::permissions(temporary, *permissions, fs::perm_options::replace, failed);
    }
    if (const int error = write_and_close(std::move(file), bytes, true); error != 0 && !failed) {
        failed = std::error_code(error, std::generic_category());
    }
    if (!failed) {
        fs::rename(temporary, target, failed);
        if (!failed) {
            return;
        }
    }
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw cannot_write(shown, failed.message());
}

void write_in_place(const std::string& shown, const fs::path& target, std::span<const std::uint8_t> bytes, bool regular)
{
    UniqueFile file(platform::open_file(target, "wb"));
    if (!file) {
        throw cannot_write(shown, reason(errno));
    }
    // Devices and FIFOs have no disk to flush to.
    if (const int error = write_and_close(std::move(file), bytes, regular); error != 0) {
        throw cannot_write(shown, reason(error));
    }
}

// A folder is said to be one: Windows refuses to open it with "Permission denied", POSIX only
// fails the first read.
UniqueFile open_input(const std::string& name)
{
    const fs::path path = platform::path_of(name);
    std::error_code error;
    if (fs::is_directory(path, error)) {
        throw usage_error("cannot read " + name + ": it is a folder");
    }
    UniqueFile file(platform::open_file(path, "rb"));
    if (!file) {
        throw usage_error("cannot read " + name + ": " + reason(errno));
    }
    return file;
}

} // namespace

void check_output_target(const std::string& name)
{
    if (is_standard_output(name)) {
        if (stdout_is_terminal()) {
            throw usage_error(
                "standard output is a terminal, which binary data would garble: redirect it or give a file");
        }
        return;
    }
    std::error_code error;
    if (fs::is_directory(platform::path_of(name), error)) {
        throw cannot_write(name, "it is a folder");
    }
}

InputFile::InputFile(const std::string& name) : m_name(name), m_file(open_input(name)) {}

std::vector<std::uint8_t> InputFile::read(std::size_t limit, std::string_view limited_by)
{
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> chunk{};
    std::size_t count = 0;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), m_file.get())) > 0) {
        if (count > limit - bytes.size()) {
            throw usage_error("cannot read " + m_name + ": it holds more than " + std::to_string(limit) + " bytes, " +
                              std::string(limited_by));
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
    }
    if (std::ferror(m_file.get()) != 0) {
        throw usage_error("cannot read " + m_name + ": " + reason(errno));
    }
    return bytes;
}

std::vector<std::uint8_t> read_input_file(const std::string& name, std::size_t limit, std::string_view limited_by)
{
    return InputFile(name).read(limit, limited_by);
}

void write_output(const std::string& name, std::span<const std::uint8_t> bytes, std::ostream& standard_output)
{
    if (is_standard_output(name)) {
        platform::use_binary_standard_output();
        standard_output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!standard_output.flush()) {
            throw ToolError(ExitCode::failure, "cannot write the output to standard output");
        }
        return;
    }
    const fs::path target = follow_links(platform::path_of(name), name);
    if (platform::is_device_or_pipe(target)) {
        write_in_place(name, target, bytes, false);
        return;
    }
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    switch (status.type()) {
    case fs::file_type::not_found:
        replace(name, target, bytes, std::nullopt);
        return;
    case fs::file_type::regular:
        if (const std::uintmax_t names = platform::link_count(target, error); !error && names > 1) {
            write_in_place(name, target, bytes, true);
        } else {
            replace(name, target, bytes, status.permissions());
        }
        return;
    case fs::file_type::directory:
        throw cannot_write(name, "it is a folder");
    default:
        throw cannot_write(name, error ? error.message() : "it is neither a file nor a device");
    }
}

} // namespace volarin
