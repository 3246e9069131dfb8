// Drives up to three Device objects, one of a derived class, through any sequence of operations
// with any arguments, while the simulated scanner answers with any sizes and fails any call with
// any code. After every step a model of each object (Closed, Open, Disposed) and the simulator's
// call record must agree with what happened; any disagreement aborts with a message.
#include "session.hpp"
#include "support/linked_simulator.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    volarin_test::use_linked_simulator();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    api_fuzz::Session session(provider);
    session.run_steps();
    session.finish();
    return 0;
}
