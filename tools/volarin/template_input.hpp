// Templates from the files the recognition commands read: a finger minutiae record as it is, or
// an image whose minutiae are found.
#pragma once

#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace volarin {

// A file that begins as a finger minutiae record does.
[[nodiscard]] bool is_template_record(std::span<const std::uint8_t> bytes);

// Every view of the record in `file`, or the one template of the image in it, at the resolution
// that resolution_for() gives it with --ppi `ppi`; a file that cannot be read is bad input.
[[nodiscard]] std::vector<VolarinHelper::Toolkit::Template>
read_templates(const std::string& file, std::optional<std::int32_t> ppi, std::ostream& err);

} // namespace volarin
