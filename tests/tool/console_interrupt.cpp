// console_interrupt TRIGGER PROGRAM [ARGUMENT...]: runs PROGRAM in this console and, once the file
// TRIGGER exists, presses Ctrl-C in it the Windows way (a CTRL_C_EVENT to the console's
// processes); exits with PROGRAM's exit code. Windows only: there Ctrl-C is no signal a test can
// send from outside the console.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument in the quoting that CommandLineToArgvW and the C runtime undo.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += character;
    }
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

// This helper stays; only the program under test is interrupted.
BOOL WINAPI keep_running(DWORD /*event*/)
{
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fputs("usage: console_interrupt TRIGGER PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    std::wstring command_line;
    for (int at = 2; at < argc; ++at) {
        command_line += (at > 2 ? L" " : L"") + quoted(argv[at]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) ==
        0) {
        std::fprintf(stderr, "console_interrupt: cannot start the program (error %lu)\n", GetLastError());
        return 2;
    }
    SetConsoleCtrlHandler(keep_running, TRUE);
    while (GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES &&
           WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
        std::fprintf(stderr, "console_interrupt: no console to press Ctrl-C in (error %lu)\n", GetLastError());
        TerminateProcess(process.hProcess, 2);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
