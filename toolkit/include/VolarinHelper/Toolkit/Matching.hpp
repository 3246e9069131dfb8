// Whether two fingerprint templates come from the same finger.
#pragma once

#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>

namespace VolarinHelper::Toolkit {

/// The false-match rate that decides a match unless the caller chooses another: one impostor in
/// ten thousand accepted.
inline constexpr double DefaultFalseMatchRate = 0.0001;
/// The lowest false-match rate ThresholdForFalseMatchRate() takes.
inline constexpr double LeastFalseMatchRate = 0.0001;
/// The highest false-match rate ThresholdForFalseMatchRate() takes.
inline constexpr double GreatestFalseMatchRate = 0.01;

/// @brief How alike two templates' minutiae are.
///
/// Minutia Cylinder-Code (Cappelli, Ferrara and Maltoni, 2010) in its bit variant: each minutia
/// is described by the directions and places of its neighbours within 70 pixels (at 500 ppi), in
/// its own frame of reference, which makes the description independent of the finger's turn
/// and place on the sensor and tolerant of the skin's stretch; the best-matching descriptors of
/// the two templates are then relaxed against each other (LSS-R), so that only pairs whose
/// relative distances and directions agree keep their similarity. Minutiae are scaled by each
/// template's ResolutionPpi, so templates of different resolutions compare.
/// @param probe One template.
/// @param candidate The other.
/// @return 0 (nothing in common) to 1 (the same minutiae); the same whichever order the templates
///         come in up to rounding. A template with too few minutiae to describe (an empty one
///         included) scores 0 against anything. Compare the score with
///         ThresholdForFalseMatchRate().
[[nodiscard]] VOLARINHELPER_TOOLKIT_API double Compare(const Template& probe, const Template& candidate);

/// @brief The score from which Compare() calls two templates a match, for a false-match rate.
///
/// Measured on impostor comparisons of simulated fingers (toolkit/README.md gives the set, the
/// command and the figures) at 1 %, 0.1 % and 0.01 %; rates between are interpolated on a
/// logarithmic scale.
/// @param falseMatchRate The share of comparisons of different fingers that may be accepted,
///        #LeastFalseMatchRate to #GreatestFalseMatchRate (0.001 is 0.1 %).
/// @return The threshold: a score at or above it is a match.
/// @throws ArgumentOutOfRangeException the rate lies outside that range (parameter name
///         "falseMatchRate").
[[nodiscard]] VOLARINHELPER_TOOLKIT_API double ThresholdForFalseMatchRate(double falseMatchRate);

} // namespace VolarinHelper::Toolkit
