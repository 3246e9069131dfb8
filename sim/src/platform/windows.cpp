#include "platform.hpp"

#include <windows.h>

#include <cstring>
#include <string>

namespace vlxsim::platform {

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

std::vector<std::string> environment_names()
{
    std::vector<std::string> names;
    char* block = GetEnvironmentStringsA();
    if (block == nullptr) {
        return names;
    }
    // NAME=value entries one after another, each ended by a NUL, the block by an empty one.
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
        const char* equals = std::strchr(entry + 1, '=');
        names.emplace_back(entry, equals != nullptr ? static_cast<std::size_t>(equals - entry) : std::strlen(entry));
    }
    FreeEnvironmentStringsA(block);
    return names;
}

} // namespace vlxsim::platform
