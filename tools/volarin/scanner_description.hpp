// What the tool tells of a scanner, written once: `volarin info`, `options` and `diodes` print it,
// and serve's page gets the same fields from its API.
#pragma once

#include "report.hpp"

#include <VolarinHelper/VolarinHelper.hpp>

#include <string_view>

namespace volarin {

// "key": {"width", "height"}.
void report_size(Report& report, std::string_view key, VolarinHelper::Size size);

// "options": the three scan options.
void report_options(Report& report, VolarinHelper::Device& device);

// "diodes": whether each is lit.
void report_diodes(Report& report, VolarinHelper::Device& device);

// The scanner library that answers, then the scanner: versions, device information, image size,
// serial number, options, diodes and memory size. A failure names the step that failed.
void describe_scanner(Report& report, VolarinHelper::Device& device);

} // namespace volarin
