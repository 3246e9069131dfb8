/*
 * Puts the simulator into the state that a benchmark row starts from, and picks the smallest of a
 * row's repeated times.
 */
#include "session.hpp"

#include "support/linked_simulator.hpp"

#include <vlxsim.h>

#include <algorithm>

namespace volarin_bench {

void start_fast_simulator(const ImageGeometry& image)
{
    volarin_test::use_linked_simulator();
    // The reset comes first, as it would undo the two settings below.
    vlxsimReset();
    vlxsimSetFastMode(1);
    vlxsimSetImageSize(image.width, image.height, image.width * image.height);
}

double fastest(const std::vector<double>& repetitions)
{
    return repetitions.empty() ? 0.0 : *std::min_element(repetitions.begin(), repetitions.end());
}

} // namespace volarin_bench
