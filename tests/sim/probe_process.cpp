#include "probe_process.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace vlxsim_test {

namespace {

std::string read_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

ProbeLine parse(std::string line)
{
    // The probe's standard output is in text mode: on Windows its lines end in CR LF.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::istringstream fields(line);
    ProbeLine parsed;
    fields >> parsed.operation >> parsed.status >> parsed.error;
    std::getline(fields >> std::ws, parsed.result);
    return parsed;
}

#if defined(_WIN32)

std::wstring wide(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

// One argument as the C runtime's command-line parser reads it back: quoted, with the
// backslashes before a quote (and before the closing quote) doubled.
void append_argument(std::wstring& command_line, const std::wstring& argument)
{
    if (!command_line.empty()) {
        command_line += L' ';
    }
    command_line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        command_line.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        command_line += character;
    }
    command_line.append(2 * backslashes, L'\\');
    command_line += L'"';
}

// The name part of "NAME=VALUE", upper-cased; entries such as "=C:=C:\\" have a name starting with '='.
std::wstring sort_key(const std::wstring& entry)
{
    std::wstring name = entry.substr(0, entry.find(L'=', 1));
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t character) { return std::towupper(character); });
    return name;
}

// Whether the probe inherits this entry of our environment (names compare case-insensitively).
bool inherited(const std::wstring& entry, const Variables& variables)
{
    const std::wstring name = sort_key(entry);
    if (name.starts_with(L"VLXSIM_") || name == L"VOLARINHELPER_SCANNER_LIBRARY") {
        return false;
    }
    return std::none_of(variables.begin(), variables.end(),
                        [&](const auto& variable) { return sort_key(wide(variable.first)) == name; });
}

// This process's environment as the probe inherits it, with `variables` added, as a block of
// NUL-terminated entries sorted by name, case-insensitively, as Windows expects it.
std::wstring environment_block(const Variables& variables)
{
    std::vector<std::wstring> entries;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            if (inherited(entry, variables)) {
                entries.emplace_back(entry);
            }
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : variables) {
        entries.push_back(wide(name + "=" + value));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& left, const std::wstring& right) {
        return sort_key(left) < sort_key(right);
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// A file the probe inherits as a standard handle.
HANDLE inheritable_output(const std::string& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

#else

// Whether the probe inherits this entry of our environment.
bool inherited(std::string_view entry, const Variables& variables)
{
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name.starts_with("VLXSIM_") || name == "VOLARINHELPER_SCANNER_LIBRARY") {
        return false;
    }
    return std::none_of(variables.begin(), variables.end(),
                        [&](const auto& variable) { return variable.first == name; });
}

#endif

} // namespace

TemporaryFolder::TemporaryFolder()
{
#if defined(_WIN32)
    // No mkdtemp: a name of this process and a counter, taken only if the folder is new.
    static std::atomic<unsigned> made{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    const std::string stem = "vlxsim-test-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const std::filesystem::path candidate = base / (stem + std::to_string(made++));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            m_path = candidate.string();
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot make a temporary folder: error " << GetLastError();
            return;
        }
    }
    if (m_path.empty()) {
        ADD_FAILURE() << "cannot make a temporary folder: every name is taken";
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "vlxsim-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder: " << std::strerror(errno);
    }
    m_path = pattern;
#endif
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TemporaryFolder::entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

Probe::Probe(std::string program, const TemporaryFolder& folder, const Variables& variables,
             const std::vector<std::string>& operations)
    : m_program(std::move(program))
{
    static std::atomic<int> started{0};
    const std::string stem = folder.file("probe-" + std::to_string(started++));
    m_output = stem + ".out";
    m_errors = stem + ".err";
    start(variables, operations);
}

Probe::~Probe()
{
    if (running()) {
        wait();
    }
}

ProbeResult Probe::wait()
{
    ProbeResult result;
    if (!running()) {
        return result;
    }
    result.exit_code = finish();
    std::istringstream output(read_text(m_output));
    for (std::string line; std::getline(output, line);) {
        result.lines.push_back(parse(line));
    }
    result.errors = read_text(m_errors);
    std::filesystem::remove(m_output);
    std::filesystem::remove(m_errors);
    return result;
}

#if defined(_WIN32)

void Probe::start(const Variables& variables, const std::vector<std::string>& operations)
{
    const std::wstring program = wide(m_program);
    std::wstring command_line;
    append_argument(command_line, program);
    for (const std::string& operation : operations) {
        append_argument(command_line, wide(operation));
    }
    std::wstring environment = environment_block(variables);

    HANDLE output = inheritable_output(m_output);
    HANDLE errors = inheritable_output(m_errors);
    if (output == INVALID_HANDLE_VALUE || errors == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot create the probe's output files: error " << GetLastError();
    } else {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = errors;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           environment.data(), nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            m_process = process.hProcess;
        } else {
            ADD_FAILURE() << "cannot start " << m_program << ": error " << GetLastError();
        }
    }
    // The probe has its own copies; ours would keep the files open.
    for (HANDLE file : {output, errors}) {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
}

bool Probe::running() const
{
    return m_process != nullptr;
}

int Probe::finish()
{
    HANDLE process = m_process;
    m_process = nullptr;
    DWORD code = 0;
    const bool exited = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return exited ? static_cast<int>(code) : -1;
}

#else

void Probe::start(const Variables& variables, const std::vector<std::string>& operations)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (inherited(*entry, variables)) {
            environment.emplace_back(*entry);
        }
    }
    for (const auto& [name, value] : variables) {
        environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> arguments = {m_program};
    arguments.insert(arguments.end(), operations.begin(), operations.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t process = -1;
    const int error = posix_spawn(&process, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
        return;
    }
    m_process = process;
}

bool Probe::running() const
{
    return m_process > 0;
}

int Probe::finish()
{
    int status = 0;
    while (::waitpid(m_process, &status, 0) < 0 && errno == EINTR) {
    }
    m_process = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

ProbeResult run_probe(const std::string& program, const TemporaryFolder& folder, const Variables& variables,
                      const std::vector<std::string>& operations)
{
    return Probe(program, folder, variables, operations).wait();
}

std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace vlxsim_test
