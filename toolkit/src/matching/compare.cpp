#include <VolarinHelper/Toolkit/Matching.hpp>

#include <VolarinHelper/Exceptions.hpp>

#include "matching/cylinders.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace VolarinHelper::Toolkit {

namespace {

// Measured by scripts/fingerprint-match (100 simulated fingers x 8 hard impressions in every
// condition, all 316,800 impostor pairs; toolkit/README.md): the score that only this share of
// impostors reaches.
constexpr std::array<std::pair<double, double>, 3> thresholds{{
    {0.01, 0.0144},
    {0.001, 0.0226},
    {0.0001, 0.0385},
}};

} // namespace

double Compare(const Template& probe, const Template& candidate)
{
    return detail::compare_cylinders(detail::make_cylinders(probe), detail::make_cylinders(candidate));
}

double ThresholdForFalseMatchRate(double falseMatchRate)
{
    // The constants' own rounding, so that 0.0001 and 0.01 as written are inside.
    constexpr double slack = 1e-9;
    if (!(falseMatchRate >= LeastFalseMatchRate * (1 - slack) &&
          falseMatchRate <= GreatestFalseMatchRate * (1 + slack))) {
        throw ArgumentOutOfRangeException("falseMatchRate", "The false-match rate must lie in 0.0001..0.01.");
    }
    const double rate = std::clamp(falseMatchRate, LeastFalseMatchRate, GreatestFalseMatchRate);
    std::size_t upper = 1;
    while (upper + 1 < thresholds.size() && rate < thresholds[upper].first) {
        ++upper;
    }
    const auto [higher_rate, lower_threshold] = thresholds[upper - 1];
    const auto [lower_rate, higher_threshold] = thresholds[upper];
    const double position = std::log(higher_rate / rate) / std::log(higher_rate / lower_rate);
    return lower_threshold + std::clamp(position, 0.0, 1.0) * (higher_threshold - lower_threshold);
}

} // namespace VolarinHelper::Toolkit
