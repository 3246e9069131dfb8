#include "support/simulator.hpp"

namespace volarin_test {

std::vector<RecordedCall> recorded_calls()
{
    std::vector<RecordedCall> calls;
    const std::size_t count = vlxsimCallCount();
    calls.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        vlxsimCall raw{};
        if (vlxsimGetCall(index, &raw) == 0) {
            break;
        }
        RecordedCall call;
        call.function = raw.function;
        call.handle = raw.handle;
        call.numbers.assign(raw.numbers, raw.numbers + raw.numberCount);
        call.pointers.assign(raw.pointers, raw.pointers + raw.pointerCount);
        if (raw.input != nullptr) {
            call.input.assign(raw.input, raw.input + raw.inputSize);
        }
        call.has_text = raw.text != nullptr;
        if (call.has_text) {
            call.text = raw.text;
        }
        call.result = raw.result;
        call.opened_handle = raw.openedHandle;
        call.last_error = raw.lastError;
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<RecordedCall> recorded_calls_of(const std::string& function)
{
    std::vector<RecordedCall> calls = recorded_calls();
    std::erase_if(calls, [&function](const RecordedCall& call) { return call.function != function; });
    return calls;
}

void fail_next(const char* function, std::uint32_t code, std::int32_t times)
{
    ASSERT_EQ(vlxsimFail(function, code, times), 1) << "the simulator has no function " << function;
}

void OpenDeviceTest::SetUp()
{
    SimulatorTest::SetUp();
    device.Open();
    const std::vector<RecordedCall> calls = recorded_calls();
    ASSERT_EQ(calls.size(), 1U);
    handle = calls.front().opened_handle;
    ASSERT_NE(handle, nullptr);
    vlxsimClearCalls();
}

void OpenDeviceTest::TearDown()
{
    device.Dispose();
    SimulatorTest::TearDown();
}

std::vector<std::string> recorded_functions()
{
    std::vector<std::string> names;
    for (const RecordedCall& call : recorded_calls()) {
        names.push_back(call.function);
    }
    return names;
}

} // namespace volarin_test
