// The steps of the ridge analysis and of minutiae detection, in the order extraction runs them.
#pragma once

#include "minutiae/analysis.hpp"

#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <vector>

namespace VolarinHelper::Toolkit::detail {

// Orientation, coherence, the foreground and the ridge frequency of every block (analysis.cpp).
void analyse_blocks(RidgeAnalysis& analysis);

// The ridge filter along the orientation and frequency of each block, the blocks' clarity and
// reliability (enhance.cpp).
void enhance_ridges(RidgeAnalysis& analysis);

// The enhanced ridges binarised and thinned to one pixel (skeleton.cpp).
void thin_ridges(RidgeAnalysis& analysis);

// The skeleton's endings and bifurcations that survive the checks for false ones, at the
// analysis resolution (detect.cpp).
std::vector<Minutia> detect_minutiae(const RidgeAnalysis& analysis);

} // namespace VolarinHelper::Toolkit::detail
