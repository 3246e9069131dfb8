// The main of every suite on the simulator: its scanner library is chosen before any test runs.
#include "support/linked_simulator.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    volarin_test::use_linked_simulator();
    return RUN_ALL_TESTS();
}
