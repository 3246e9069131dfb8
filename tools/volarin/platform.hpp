// What the tool does differently on POSIX and on Windows, behind one header; CMake builds
// platform/posix.cpp or platform/windows.cpp. The terminal's part is declared in terminal.hpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace volarin::platform {

// The command line as UTF-8: on Windows read again from the wide command line, since `argv`
// there is in the ANSI code page and loses what it cannot spell; there "/?" asks for the help
// as "--help" does.
[[nodiscard]] std::vector<std::string> command_line_arguments(int argc, char** argv);

// A file name given as UTF-8 (the command line), and a path as UTF-8 to show; on POSIX the bytes
// as they are.
[[nodiscard]] std::filesystem::path path_of(const std::string& name);
[[nodiscard]] std::string text_of(const std::filesystem::path& path);

// std::fopen for any file name (on Windows a wide one).
[[nodiscard]] std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Flushes the stream and then the operating system's buffers to the disk.
[[nodiscard]] bool flush_to_disk(std::FILE* file);

// Standard output carries bytes as they are (Windows would turn 0x0a into 0x0d 0x0a).
void use_binary_standard_output();

// A device or a pipe, which takes bytes in place and cannot be replaced: a character or block
// device, a FIFO or a socket on POSIX; NUL, CON, COM1 and named pipes on Windows, which
// std::filesystem cannot tell apart from a missing file there.
[[nodiscard]] bool is_device_or_pipe(const std::filesystem::path& path);

// How many names the file has (1 but for hard links); std::filesystem on Windows always says 1.
[[nodiscard]] std::uintmax_t link_count(const std::filesystem::path& path, std::error_code& error);

// Where per-user state lives ($XDG_STATE_HOME, else ~/.local/state; %LOCALAPPDATA% on
// Windows), or empty when the environment names none.
[[nodiscard]] std::filesystem::path user_state_home();

// A folder only its owner can enter, made if missing.
void create_private_directory(const std::filesystem::path& path);

// While it lives, a Windows console shows the tool's UTF-8 output as UTF-8 (its own code page
// would garble non-ASCII file names); the console's code page comes back after. Elsewhere the
// terminal takes UTF-8 already.
class Utf8Console {
public:
    Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
    // Trivial only on POSIX: Windows restores the console's code page.
    ~Utf8Console(); // NOLINT(performance-trivially-destructible)

private:
    [[maybe_unused]] unsigned m_saved_code_page = 0; // Windows only
};

// Where to put the maker's scanner library for the tool to find it, ending in "; ", or "" where
// the library's own message says it all.
[[nodiscard]] std::string maker_library_advice();

[[nodiscard]] bool has_environment(const char* name);
void set_environment(const char* name, const std::string& value);

} // namespace volarin::platform
