// What match, identify, gallery, enrol and verify share: the false-match rate, the gallery's
// folder and the search of a print captured on the scanner.
#pragma once

#include "command.hpp"

#include <VolarinHelper/Toolkit/Enrolment.hpp>
#include <VolarinHelper/Toolkit/Gallery.hpp>

#include <string>

namespace volarin {

// --fmr: a share (0.001) or a percentage (0.1%), within the rates the thresholds are published
// for; empty is the default rate.
[[nodiscard]] double parse_false_match_rate(const std::string& text);

// The gallery in `folder`; a missing folder is an empty gallery only when `missing_is_empty`.
// A folder that is none, or a record that cannot be read, is bad input (exit 2).
[[nodiscard]] VolarinHelper::Toolkit::Gallery load_gallery(const std::string& folder, bool missing_is_empty);

// Why an identification on the scanner is refused before any capture when the gallery is empty:
// nobody is asked for a finger that no name could match.
inline constexpr const char* empty_gallery_refusal = "the gallery holds no names yet: enrol one first";

// The scanner on `device`'s interface captures a print until it is good, `timeout` being
// --timeout's text (empty waits on), and the gallery is searched for it (enrolment_commands.cpp).
// An empty gallery is bad input (exit 2), refused before the device is opened.
[[nodiscard]] VolarinHelper::Toolkit::Identification identify_on_scanner(const DeviceOptions& device,
                                                                         const std::string& timeout,
                                                                         const VolarinHelper::Toolkit::Gallery& gallery,
                                                                         double false_match_rate, Session& session);

// What the person is told at a stage of an enrolment, one line: the terminal's live lines and
// the page's log say the same (enrolment_commands.cpp).
[[nodiscard]] std::string enrolment_stage_line(const VolarinHelper::Toolkit::EnrolProgress& progress);

} // namespace volarin
