// Quality from an extraction already made, for callers inside the toolkit that keep its analysis.
#pragma once

#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include "minutiae/analysis.hpp"

#include <vector>

namespace VolarinHelper::Toolkit::detail {

// AssessQuality of an image whose ridges and minutiae are those given.
Quality assess_quality(const Image& image, const RidgeAnalysis& analysis, const Template& minutiae);

// The measures AssessQuality estimates the score from, in the order of its model's table; none
// where the image shows no finger. Exported for toolkit-assess, through which
// scripts/fingerprint-quality fits the model.
VOLARINHELPER_TOOLKIT_API std::vector<double> quality_features(const Image& image);

// The places in quality_features of those a cut can only lower, which the fit holds the score
// rising with.
VOLARINHELPER_TOOLKIT_API std::vector<std::size_t> rising_quality_features();

} // namespace VolarinHelper::Toolkit::detail
