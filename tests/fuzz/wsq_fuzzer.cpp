// Feeds the WSQ decoder any bytes after a start-of-image marker: it must read them or refuse them
// with InvalidDataException, never crash, overrun or allocate past its size limit.
#include <VolarinHelper/Toolkit/Formats.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VolarinHelper::ByteArray file{0xFF, 0xA0};
    file.insert(file.end(), data, data + size);
    try {
        static_cast<void>(VolarinHelper::Toolkit::DecodeImage(file));
    } catch (const VolarinHelper::Toolkit::InvalidDataException&) {
        // Refused: what damaged input must come to.
    }
    return 0;
}
