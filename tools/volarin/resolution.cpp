#include "resolution.hpp"

#include "arguments.hpp"

#include <VolarinHelper/Toolkit/Image.hpp>

#include <limits>

namespace volarin {

namespace {

constexpr std::int32_t most_ppi = std::numeric_limits<std::uint16_t>::max();

} // namespace

void add_ppi_option(CLI::App& command, std::string& ppi)
{
    command
        .add_option("--ppi", ppi,
                    "Pixels per inch, " + range_text(1, most_ppi) +
                        ": the resolution of a file that states none (else " +
                        std::to_string(VolarinHelper::Toolkit::NominalResolutionPpi) + "), and over one that does")
        ->type_name("N");
}

std::optional<std::int32_t> parse_ppi(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    return parse_integer_in("ppi", text, 1, most_ppi);
}

std::int32_t resolution_for(std::string_view file, std::optional<std::int32_t> stated, std::optional<std::int32_t> ppi,
                            std::ostream& err)
{
    if (!ppi) {
        return stated.value_or(VolarinHelper::Toolkit::NominalResolutionPpi);
    }
    if (stated && *stated != *ppi) {
        err << "warning: " << file << " states " << *stated << " ppi; --ppi " << *ppi << " is used\n";
    }
    return *ppi;
}

} // namespace volarin
