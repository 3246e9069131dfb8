// The scanner's memory: a plain 7-byte area, a code-protected 7-byte area and the extended memory.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Limits.hpp>

#include "core/call.hpp"

namespace VolarinHelper {

using detail::Call;
using detail::ScannerFunctions;

namespace {

using OptionalBytes = std::optional<std::span<const std::uint8_t>>;

// A missing value and a wrong size are told apart: an empty span that is present fails the size
// test, not the null test. Only exactly AreaSize bytes pass, because the library calls receive a
// bare pointer without a length.
void require_area(const OptionalBytes& bytes, const char* name)
{
    if (!bytes) {
        throw ArgumentNullException(name);
    }
    if (bytes->size() != AreaSize) {
        throw ArgumentException(name);
    }
}

inline void require_not_negative(std::int32_t value, const char* name)
{
    if (value < 0) {
        throw ArgumentException(name);
    }
}

// In 64 bits, so that the sum cannot wrap.
void require_within(std::int32_t offset, std::int32_t count, std::int32_t memorySize)
{
    // The end may equal memorySize: with 64 bytes, offset 60 and count 4 pass, count 5 does not.
    if (static_cast<std::int64_t>(offset) + count > memorySize) {
        throw ArgumentOutOfRangeException();
    }
}

// The whole MemorySize operation, which the transfers run among their checks.
inline std::int32_t memory_size(Device& device)
{
    Call call(device);
    std::int32_t size = 0;
    call(&ScannerFunctions::vlxScanGetExtMemorySize, &size);
    return size;
}

} // namespace

std::int32_t Device::get_MemorySize()
{
    return memory_size(*this);
}

void Device::SaveBytes(OptionalBytes buffer)
{
    // The check runs inside the constructor, so buffer is known to hold a value when it is
    // dereferenced below.
    Call call(*this, [&buffer] { require_area(buffer, "buffer"); });
    call(&ScannerFunctions::vlxScanSave7Bytes, buffer->data());
}

ByteArray Device::RestoreBytes()
{
    Call call(*this);
    ByteArray bytes(AreaSize);
    call(&ScannerFunctions::vlxScanRestore7Bytes, bytes.data());
    return bytes;
}

void Device::SetAuthorizationCode(OptionalBytes buffer)
{
    Call call(*this, [&buffer] { require_area(buffer, "buffer"); });
    call(&ScannerFunctions::vlxScanSetNewAuthorizationCode, buffer->data());
}

void Device::SaveSecretBytes(OptionalBytes code, OptionalBytes buffer)
{
    // code is checked first, so if both are bad the exception concerns code.
    Call call(*this, [&code, &buffer] {
        require_area(code, "code");
        require_area(buffer, "buffer");
    });
    call(&ScannerFunctions::vlxScanSaveSecret7Bytes, code->data(), buffer->data());
}

ByteArray Device::RestoreSecretBytes(OptionalBytes code)
{
    Call call(*this, [&code] { require_area(code, "code"); });
    ByteArray bytes(AreaSize);
    call(&ScannerFunctions::vlxScanRestoreSecret7Bytes, code->data(), bytes.data());
    return bytes;
}

void Device::SaveMemory(OptionalBytes data, std::int32_t offset, std::int32_t count)
{
    Call call(*this, [this, &data, offset, count] {
        if (!data) {
            throw ArgumentNullException("data");
        }
        // A negative count passes this comparison and is refused by require_not_negative below.
        if (static_cast<std::int64_t>(data->size()) < count) {
            throw ArgumentOutOfRangeException("count");
        }
        require_not_negative(offset, "offset");
        require_not_negative(count, "count");
        // Last, because it asks the scanner: bad arguments are refused without a library call. If
        // the size query fails, its exception leaves from here and the transfer is never tried; if
        // it succeeds, the outer Call then resets the error code again.
        require_within(offset, count, memory_size(*this));
    });
    // An empty array has no first element to hand over; its count is 0, so nothing is lost.
    if (data->empty()) {
        return;
    }
    // A count of 0 with a non-empty array still reaches the library, whereas RestoreMemory makes
    // no transfer call for 0 bytes.
    call(&ScannerFunctions::vlxScanSaveExtMemory, data->data(), offset, count);
}

ByteArray Device::RestoreMemory(std::int32_t offset, std::int32_t count)
{
    Call call(*this, [this, offset, count] {
        require_not_negative(offset, "offset");
        require_not_negative(count, "count");
        require_within(offset, count, memory_size(*this));
    });
    // count is known to be non-negative and within the memory here; a negative one would turn into
    // a huge size in this cast.
    ByteArray bytes(static_cast<std::size_t>(count));
    if (!bytes.empty()) {
        call(&ScannerFunctions::vlxScanRestoreExtMemory, bytes.data(), offset, count);
    }
    return bytes;
}

} // namespace VolarinHelper
