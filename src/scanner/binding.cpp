#include "scanner/binding.hpp"

#include <VolarinHelper/Exceptions.hpp>

#include "platform/platform.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace VolarinHelper::detail {

namespace {

constexpr const char* choice_variable = "VOLARINHELPER_SCANNER_LIBRARY";
// The simulator answers to this control function; a maker's library lacks it.
constexpr const char* simulator_identity_function = "vlxsimIsSimulator";

constexpr std::string_view simulator_choice = "simulator";

// One pair of double quotes around the whole value goes.
std::string without_surrounding_quotes(const std::string& value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool equal_ignoring_case(std::string_view text, std::string_view lower_case_word)
{
    return std::ranges::equal(text, lower_case_word, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

std::string utf8_of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::filesystem::path path_of_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

platform::UniqueLibrary search_for_maker_library()
{
    try {
        return platform::load_library(platform::scanner_library_name);
    } catch (const ScannerLibraryException& error) {
        throw ScannerLibraryException(
            error.get_Message() + "; searched " + platform::scanner_library_search +
            ". To use the simulated scanner instead, call VolarinHelper::ScannerLibrary::UseSimulator(), set " +
            choice_variable + "=simulator, link the tests to VolarinHelper::Simulator, or run volarin --simulator");
    }
}

// The file chosen; where it is the simulator that cannot be loaded, the message says so and where
// it belongs, since no other choice would help.
platform::UniqueLibrary load_chosen_library(const std::filesystem::path& file)
{
    try {
        return platform::load_library_file(file);
    } catch (const ScannerLibraryException& error) {
        if (file != installed_simulator()) {
            throw;
        }
        throw ScannerLibraryException(error.get_Message() +
                                      "; this is the simulated scanner library, which VolarinHelper looks for in " +
                                      utf8_of(file.parent_path()) + platform::simulator_place_hint);
    }
}

class LoadedScanner {
public:
    // `chosen` is the file asked for, or nullopt for the loader's own search.
    explicit LoadedScanner(std::optional<std::filesystem::path> chosen)
        : m_chosen(std::move(chosen)), m_library(m_chosen ? load_chosen_library(*m_chosen) : search_for_maker_library())
    {
        const std::string shown = m_chosen ? utf8_of(*m_chosen) : platform::scanner_library_name;
#define VLXVOLARIN_RESOLVE(returnType, name, parameters)                                                               \
    m_functions.name =                                                                                                 \
        reinterpret_cast<decltype(m_functions.name)>(platform::find_function(m_library, shown.c_str(), #name));
        VLXVOLARIN_FUNCTIONS(VLXVOLARIN_RESOLVE)
#undef VLXVOLARIN_RESOLVE
        m_info.Path = utf8_of(platform::loaded_file(m_library));
        const auto identify =
            reinterpret_cast<int (*)()>(platform::find_optional_function(m_library, simulator_identity_function));
        m_info.IsSimulator = identify != nullptr && identify() != 0;
    }

    [[nodiscard]] const ScannerFunctions& functions() const noexcept
    {
        return m_functions;
    }
    [[nodiscard]] const ScannerLibraryInfo& info() const noexcept
    {
        return m_info;
    }

    // Whether `file` is the very file this library was chosen as.
    [[nodiscard]] bool chosen_as(const std::filesystem::path& file) const
    {
        std::error_code error;
        return m_chosen && (std::filesystem::equivalent(*m_chosen, file, error) || *m_chosen == file);
    }

private:
    std::optional<std::filesystem::path> m_chosen;
    platform::UniqueLibrary m_library;
    ScannerFunctions m_functions;
    ScannerLibraryInfo m_info;
};

// The choice the environment makes, or nullopt for the loader's own search.
std::optional<std::filesystem::path> environment_choice()
{
    const std::optional<std::string> value = platform::environment_variable(choice_variable);
    if (!value) {
        return std::nullopt;
    }
    // cmd's `set NAME="C:\Program Files\..."` keeps the quotes in the value.
    const std::string unquoted = without_surrounding_quotes(*value);
    if (equal_ignoring_case(unquoted, simulator_choice)) {
        return installed_simulator();
    }
    // A relative path would name a different file in every folder the application runs in.
    const std::filesystem::path file = path_of_utf8(unquoted);
    if (!file.is_absolute()) {
        throw ScannerLibraryException(std::string(choice_variable) + " is \"" + *value +
                                      "\": it must be \"simulator\" or the absolute path of a scanner library");
    }
    return file;
}

std::mutex loading;
// Never unloaded: a Device destroyed late in the process's exit still closes its handle.
const LoadedScanner* loaded = nullptr;

// Under `loading`.
const LoadedScanner& load(std::optional<std::filesystem::path> chosen)
{
    loaded = new LoadedScanner(std::move(chosen));
    loaded_scanner.store(&loaded->functions(), std::memory_order_release);
    return *loaded;
}

const LoadedScanner& loaded_or_load()
{
    const std::lock_guard lock(loading);
    return loaded != nullptr ? *loaded : load(environment_choice());
}

} // namespace

std::atomic<const ScannerFunctions*> loaded_scanner{nullptr};

const ScannerFunctions& load_scanner()
{
    return loaded_or_load().functions();
}

void choose_scanner(const std::filesystem::path& file)
{
    const std::filesystem::path absolute = std::filesystem::absolute(file).lexically_normal();
    const std::lock_guard lock(loading);
    if (loaded == nullptr) {
        static_cast<void>(load(absolute));
    } else if (!loaded->chosen_as(absolute)) {
        throw InvalidOperationException("the scanner library " + loaded->info().Path +
                                        " is loaded already; choose the scanner library once, before its first use");
    }
}

std::filesystem::path installed_simulator()
{
    return (platform::own_file().parent_path() / VOLARINHELPER_SIMULATOR_DIR / platform::scanner_library_name)
        .lexically_normal();
}

ScannerLibraryInfo loaded_scanner_info()
{
    return loaded_or_load().info();
}

} // namespace VolarinHelper::detail
