#include "session.hpp"

#include <vlxsim.h>

namespace volarin_bench {

void start_fast_simulator(const ImageGeometry& image)
{
    vlxsimReset();
    vlxsimSetFastMode(1);
    vlxsimSetImageSize(image.width, image.height, image.width * image.height);
}

} // namespace volarin_bench
