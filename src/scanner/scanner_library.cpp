/*
 * Passes the public choice and query of the scanner library on to the binding, which does the
 * loading, after refusing an empty file name with ArgumentException.
 */
#include <VolarinHelper/ScannerLibrary.hpp>

#include <VolarinHelper/Exceptions.hpp>

#include "scanner/binding.hpp"

namespace VolarinHelper {

void ScannerLibrary::UseSimulator()
{
    detail::choose_scanner(detail::installed_simulator());
}

void ScannerLibrary::Use(const std::filesystem::path& file)
{
    if (file.empty()) {
        throw ArgumentException("The scanner library's file name is empty.", "file");
    }
    detail::choose_scanner(file);
}

ScannerLibraryInfo ScannerLibrary::get_Loaded()
{
    return detail::loaded_scanner_info();
}

} // namespace VolarinHelper
