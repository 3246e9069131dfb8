// The steps of the ridge analysis and of minutiae detection, in the order extraction runs them.
#pragma once

#include "minutiae/analysis.hpp"

#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <cstdint>
#include <vector>

namespace VolarinHelper::Toolkit::detail {

// Orientation, coherence, the foreground and the ridge frequency of every block (analysis.cpp).
void analyse_blocks(RidgeAnalysis& analysis);

// The ridge filter along the orientation and frequency of each block, the blocks' clarity and
// reliability, and the ridges binarised into the skeleton's plane (enhance.cpp).
void enhance_ridges(RidgeAnalysis& analysis);

// The binarised ridges in the skeleton's plane thinned to one pixel (skeleton.cpp).
void thin_ridges(RidgeAnalysis& analysis);

// What became of a candidate minutia: kept, or the first check that found it false.
enum class CandidateFate : std::uint8_t {
    Kept,
    Lone,       // an ending of a single pixel
    Crossing,   // four branches or more: ridges crossing
    Spur,       // a short branch ending free, and its fork
    Fleck,      // a short ridge with two free ends
    Bridge,     // two close forks on one ridge: a bridge or a lake
    Break,      // two endings facing each other across a short gap
    Pair,       // an ending right by a fork
    Edge,       // too near the finger's edge
    Unreliable, // in a block whose ridges cannot be trusted
    Astray,     // a fork pointing across the ridges round it
    RunsOff,    // an ending whose ridge runs off the finger
    Cluster,    // too many minutiae too close together
};

// A candidate with what became of it, at the analysis resolution.
struct DetectedCandidate {
    Minutia minutia;
    CandidateFate fate = CandidateFate::Kept;
};

// Every ending and bifurcation of the skeleton with its fate, for the scripts that measure
// which checks cost true minutiae (detect.cpp).
std::vector<DetectedCandidate> detect_candidates(const RidgeAnalysis& analysis);

// The skeleton's endings and bifurcations that survive the checks for false ones, at the
// analysis resolution (detect.cpp).
std::vector<Minutia> detect_minutiae(const RidgeAnalysis& analysis);

// A minutia found at the analysis resolution placed on the image's own pixels (extract.cpp).
Minutia place_on_image(Minutia minutia, const RidgeAnalysis& analysis, const Image& image);

} // namespace VolarinHelper::Toolkit::detail
