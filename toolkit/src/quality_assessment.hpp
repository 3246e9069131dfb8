// Quality from an extraction already made, for callers inside the toolkit that keep its analysis.
#pragma once

#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include "minutiae/analysis.hpp"

namespace VolarinHelper::Toolkit::detail {

// AssessQuality of an image whose ridges and minutiae are those given.
Quality assess_quality(const Image& image, const RidgeAnalysis& analysis, const Template& minutiae);

} // namespace VolarinHelper::Toolkit::detail
