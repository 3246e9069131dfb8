#include "template_input.hpp"

#include "errors.hpp"
#include "files.hpp"
#include "image.hpp"
#include "resolution.hpp"

#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Templates.hpp>

#include <algorithm>
#include <array>

namespace volarin {

bool is_template_record(std::span<const std::uint8_t> bytes)
{
    constexpr std::array<std::uint8_t, 4> identifier{'F', 'M', 'R', 0};
    return bytes.size() >= identifier.size() && std::equal(identifier.begin(), identifier.end(), bytes.begin());
}

std::vector<VolarinHelper::Toolkit::Template> read_templates(const std::string& file, std::optional<std::int32_t> ppi,
                                                             std::ostream& err)
{
    namespace Toolkit = VolarinHelper::Toolkit;
    const std::vector<std::uint8_t> bytes = read_image_file(file);
    if (!is_template_record(bytes)) {
        return {Toolkit::ExtractMinutiae(read_image(file, ppi, err))};
    }
    std::vector<Toolkit::Template> views;
    try {
        views = Toolkit::DecodeTemplate(bytes);
    } catch (const Toolkit::InvalidDataException& error) {
        throw usage_error("cannot read " + file + " as a template: " + error.what());
    }
    for (Toolkit::Template& view : views) {
        view.ResolutionPpi = resolution_for(file, view.ResolutionPpi, ppi, err);
    }
    return views;
}

} // namespace volarin
