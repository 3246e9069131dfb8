// What differs between POSIX and Windows in the simulator: the thread's last-error value and
// the file operations that keep the persistent state safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vlxsim::platform {

// Sets errno (POSIX) or SetLastError (Windows).
void set_last_error(std::uint32_t code) noexcept;

// Reads errno (POSIX) or GetLastError (Windows).
[[nodiscard]] std::uint32_t last_error() noexcept;

// A lock on a file beside the state file, held for one read-modify-write, serialising
// processes. Shared for readers, exclusive for writers.
class FileLock {
public:
    FileLock(const std::string& path, bool exclusive);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // 0 when the lock is held, else the system's error code.
    [[nodiscard]] std::uint32_t error() const noexcept { return m_error; }

private:
    std::intptr_t m_file = -1;
    std::uint32_t m_error = 0;
};

struct FileContents {
    bool exists = false;
    std::vector<std::uint8_t> bytes;
    std::uint32_t error = 0; // 0, or why an existing file could not be read
};

[[nodiscard]] FileContents read_file(const std::string& path);

// The names of the process's environment variables.
[[nodiscard]] std::vector<std::string> environment_names();

// Writes a temporary file in the same folder, flushes it to disk and renames it over `path`,
// so that a reader sees the old contents or the new ones, never a mixture. 0 or the error.
[[nodiscard]] std::uint32_t replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace vlxsim::platform
