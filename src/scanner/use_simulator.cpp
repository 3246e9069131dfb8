// VolarinHelper::Simulator: linked into a program (an application's tests), it makes the
// simulator installed with VolarinHelper its scanner library before main runs.
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/ScannerLibrary.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

struct SimulatorChoice {
    SimulatorChoice()
    {
        try {
            VolarinHelper::ScannerLibrary::UseSimulator();
        } catch (const VolarinHelper::Exception& error) {
            // A program built to run on the simulator must not go on with no scanner library, or
            // with whichever one the loader would find.
            std::fprintf(stderr, "VolarinHelper::Simulator: %s\n", error.what());
            std::exit(EXIT_FAILURE);
        }
    }
};

const SimulatorChoice simulator_choice;

} // namespace
