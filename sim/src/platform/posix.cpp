#include "platform.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vlxsim::platform {

namespace {

// Owner-only: the state holds the authorization code and the protected area.
constexpr mode_t private_file = 0600;

bool write_all(int file, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename itself is only durable once the folder's entry is on disk.
void flush_folder(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int handle = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
}

} // namespace

void set_last_error(std::uint32_t code) noexcept
{
    errno = static_cast<int>(code);
}

std::uint32_t last_error() noexcept
{
    return static_cast<std::uint32_t>(errno);
}

FileLock::FileLock(const std::string& path, bool exclusive)
{
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, private_file);
    if (file < 0) {
        m_error = last_error();
        return;
    }
    int status = 0;
    do {
        status = ::flock(file, exclusive ? LOCK_EX : LOCK_SH);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        m_error = last_error();
        ::close(file);
        return;
    }
    m_file = file;
}

FileLock::~FileLock()
{
    if (m_error == 0) {
        // Closing the descriptor releases the lock.
        ::close(static_cast<int>(m_file));
    }
}

FileContents read_file(const std::string& path)
{
    FileContents contents;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        if (errno != ENOENT) {
            contents.error = last_error();
        }
        return contents;
    }
    contents.exists = true;
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t got = ::read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            contents.error = last_error();
        }
        if (got <= 0) {
            break;
        }
        contents.bytes.insert(contents.bytes.end(), chunk, chunk + got);
    }
    ::close(file);
    return contents;
}

std::uint32_t replace_file(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, private_file);
    if (file < 0) {
        return last_error();
    }
    const bool stored = write_all(file, bytes) && ::fsync(file) == 0;
    std::uint32_t error = stored ? 0 : last_error();
    if (::close(file) != 0 && error == 0) {
        error = last_error();
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = last_error();
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    flush_folder(path);
    return 0;
}

std::vector<std::string> environment_names()
{
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        names.emplace_back(*entry, equals != nullptr ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry));
    }
    return names;
}

} // namespace vlxsim::platform
