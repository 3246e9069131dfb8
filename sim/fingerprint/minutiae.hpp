// A finger's true minutiae: the ridge endings and bifurcations of its clean master ridge field,
// found once per finger and then carried into each capture by that capture's placement.
#pragma once

#include "field.hpp"
#include "print.hpp"

#include <vector>

namespace vlxsim::print {

// In master pixel coordinates; `direction` in radians, y downwards, the way ISO/IEC 19794-2
// points it: an ending back along its ridge, a bifurcation along the valley between its branches.
struct MasterMinutia {
    double x = 0.0;
    double y = 0.0;
    double direction = 0.0;
    MinutiaKind kind = MinutiaKind::ending;
};

// The skeleton of the ridges (the field above 0), its crossing numbers, with spurs, short
// islands and close pairs (holes, bridges) left out, and nothing near the field's border.
std::vector<MasterMinutia> find_minutiae(const Field& ridges);

} // namespace vlxsim::print
