#include "platform.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <string>

namespace vlxsim::platform {

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& path)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring result(length > 0 ? static_cast<std::size_t>(length) : 1U, L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, result.data(), length);
    }
    result.resize(result.size() - 1);
    return result;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

void set_last_error(std::uint32_t code) noexcept
{
    SetLastError(code);
}

std::uint32_t last_error() noexcept
{
    return GetLastError();
}

FileLock::FileLock(const std::string& path, bool exclusive)
{
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_error = GetLastError();
        return;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, MAXDWORD, MAXDWORD, &whole)) {
        m_error = GetLastError();
        CloseHandle(file);
        return;
    }
    m_file = reinterpret_cast<std::intptr_t>(file);
}

FileLock::~FileLock()
{
    if (m_error == 0) {
        HANDLE file = reinterpret_cast<HANDLE>(m_file);
        OVERLAPPED whole{};
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
        CloseHandle(file);
    }
}

FileContents read_file(const std::string& path)
{
    FileContents contents;
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            contents.error = error;
        }
        return contents;
    }
    contents.exists = true;
    std::uint8_t chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            contents.error = GetLastError();
            break;
        }
        if (got == 0) {
            break;
        }
        contents.bytes.insert(contents.bytes.end(), chunk, chunk + got);
    }
    CloseHandle(file);
    return contents;
}

std::uint32_t replace_file(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::wstring target = wide(path);
    const std::wstring temporary = target + L".tmp." + std::to_wstring(GetCurrentProcessId());
    HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    DWORD written = 0;
    const bool stored = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                        written == bytes.size() && FlushFileBuffers(file);
    const DWORD error = stored ? 0 : GetLastError();
    CloseHandle(file);
    if (error != 0 ||
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD reason = error != 0 ? error : GetLastError();
        DeleteFileW(temporary.c_str());
        return reason;
    }
    return 0;
}

#else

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

#endif

} // namespace vlxsim::platform
