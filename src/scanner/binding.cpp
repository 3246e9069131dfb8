#include "scanner/binding.hpp"

#include "platform/platform.hpp"

namespace VolarinHelper::detail {

namespace {

class LoadedScanner {
public:
    LoadedScanner() : m_library(platform::load_library(platform::scanner_library_name))
    {
#define VLXVOLARIN_RESOLVE(returnType, name, parameters)                                                               \
    m_functions.name = reinterpret_cast<decltype(m_functions.name)>(                                                   \
        platform::find_function(m_library, platform::scanner_library_name, #name));
        VLXVOLARIN_FUNCTIONS(VLXVOLARIN_RESOLVE)
#undef VLXVOLARIN_RESOLVE
    }

    [[nodiscard]] const ScannerFunctions& functions() const noexcept
    {
        return m_functions;
    }

private:
    platform::UniqueLibrary m_library;
    ScannerFunctions m_functions;
};

} // namespace

std::atomic<const ScannerFunctions*> loaded_scanner{nullptr};

const ScannerFunctions& load_scanner()
{
    // Never unloaded: a Device destroyed late in the process's exit still closes its handle.
    static const LoadedScanner* const loaded = new LoadedScanner();
    loaded_scanner.store(&loaded->functions(), std::memory_order_release);
    return loaded->functions();
}

} // namespace VolarinHelper::detail
