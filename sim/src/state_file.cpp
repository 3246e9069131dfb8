/*
 * Turns a PersistentState into one checksummed block of bytes and back. encode writes the payload
 * first, because the header in front of it carries the payload's length and CRC-32, and a second
 * Writer then joins the two. decode works from the outside in: magic, version, length and
 * checksum, and only then the fields, through a Reader whose view shrinks as it is consumed.
 * Nothing in the bytes names a field, so the order of writes in encode must stay the same as the
 * order of reads in decode and read_scanner.
 */
#include "state_file.hpp"

#include "environment.hpp"

#include <algorithm>
#include <cstring>

namespace vlxsim {

namespace {

constexpr std::array<std::uint8_t, 8> magic = {'V', 'L', 'X', 'S', 'I', 'M', 'S', 'T'};
constexpr std::uint32_t format_version = 1;
// 8 + 3 * 4 = 20 bytes, so the payload starts at offset 20.
constexpr std::size_t header_size = magic.size() + 3 * sizeof(std::uint32_t);

// The common reflected CRC-32, worked bit by bit without a table. Empty input gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // 0U - (crc & 1U) is all ones when the low bit is set and 0 otherwise, so the
            // polynomial is mixed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

class Writer {
public:
    void u8(std::uint8_t value) { m_bytes.push_back(value); }
    void u32(std::uint32_t value)
    {
        // Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
        for (int shift = 0; shift < 32; shift += 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void bytes(std::span<const std::uint8_t> data) { m_bytes.insert(m_bytes.end(), data.begin(), data.end()); }
    [[nodiscard]] std::vector<std::uint8_t>& result() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Reads fields until the data runs out, after which every read fails.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool u8(std::uint8_t& value) { return take(1, &value); }
    bool u32(std::uint32_t& value)
    {
        std::uint8_t raw[4];
        if (!take(4, raw)) {
            return false;
        }
        value = static_cast<std::uint32_t>(raw[0]) | static_cast<std::uint32_t>(raw[1]) << 8 |
                static_cast<std::uint32_t>(raw[2]) << 16 | static_cast<std::uint32_t>(raw[3]) << 24;
        return true;
    }
    bool i32(std::int32_t& value)
    {
        std::uint32_t raw = 0;
        if (!u32(raw)) {
            return false;
        }
        value = static_cast<std::int32_t>(raw);
        return true;
    }
    bool bytes(std::uint8_t* out, std::size_t count) { return take(count, out); }
    [[nodiscard]] std::size_t remaining() const { return m_bytes.size(); }

private:
    // All or nothing: a refused read consumes no bytes and leaves the output alone. With 2 bytes
    // left a u32 fails but a u8 after it would still succeed, so callers chain reads with && and
    // stop at the first failure.
    bool take(std::size_t count, std::uint8_t* out)
    {
        if (m_bytes.size() < count) {
            return false;
        }
        std::memcpy(out, m_bytes.data(), count);
        m_bytes = m_bytes.subspan(count);
        return true;
    }

    std::span<const std::uint8_t> m_bytes;
};

// On failure the outputs may be partly filled; decode then drops the whole state.
bool read_scanner(Reader& reader, std::int32_t& interface_number, ScannerState& scanner)
{
    std::uint32_t memory_size = 0;
    if (!reader.i32(interface_number) || !reader.u32(scanner.options) || !reader.u8(scanner.green) ||
        !reader.u8(scanner.red) || !reader.bytes(scanner.plain.data(), scanner.plain.size()) ||
        !reader.bytes(scanner.secret.data(), scanner.secret.size()) ||
        !reader.bytes(scanner.code.data(), scanner.code.size()) || !reader.u32(memory_size) ||
        memory_size > reader.remaining()) {
        return false;
    }
    // The size was compared with the bytes still left before this point, so a huge stated size
    // cannot cause a huge allocation.
    scanner.memory.resize(memory_size);
    return reader.bytes(scanner.memory.data(), memory_size);
}

} // namespace

std::vector<std::uint8_t> encode(const PersistentState& state)
{
    Writer payload;
    payload.i32(state.base_interface);
    payload.u32(static_cast<std::uint32_t>(state.scanners.size()));
    // The map iterates in ascending interface number, so equal states encode to equal bytes.
    for (const auto& [interface_number, scanner] : state.scanners) {
        payload.i32(interface_number);
        payload.u32(scanner.options);
        payload.u8(scanner.green);
        payload.u8(scanner.red);
        payload.bytes(scanner.plain);
        payload.bytes(scanner.secret);
        payload.bytes(scanner.code);
        payload.u32(static_cast<std::uint32_t>(scanner.memory.size()));
        payload.bytes(scanner.memory);
    }
    Writer file;
    file.bytes(magic);
    file.u32(format_version);
    file.u32(static_cast<std::uint32_t>(payload.result().size()));
    file.u32(crc32(payload.result()));
    file.bytes(payload.result());
    // result() returns a reference, so without the move the whole vector would be copied.
    return std::move(file.result());
}

std::optional<PersistentState> decode(std::span<const std::uint8_t> bytes, std::string& reason)
{
    if (bytes.size() < header_size || !std::equal(magic.begin(), magic.end(), bytes.begin())) {
        reason = "it is not a simulator state file";
        return std::nullopt;
    }
    // The size check above guarantees these 12 bytes, so the three reads below cannot fail and
    // their result is discarded.
    Reader header(bytes.subspan(magic.size(), header_size - magic.size()));
    std::uint32_t version = 0;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
    (void)(header.u32(version) && header.u32(length) && header.u32(checksum));
    // Tested before length and checksum, so that a file of another version is reported as that and
    // not as damaged.
    if (version != format_version) {
        reason = "its format version " + std::to_string(version) + " is not " + std::to_string(format_version);
        return std::nullopt;
    }
    const std::span<const std::uint8_t> payload = bytes.subspan(header_size);
    // The length must match exactly: a cut-off file and one with extra bytes at the end are both
    // refused.
    if (payload.size() != length || crc32(payload) != checksum) {
        reason = "it is damaged (length or checksum mismatch)";
        return std::nullopt;
    }
    Reader reader(payload);
    PersistentState state;
    std::uint32_t count = 0;
    bool valid = reader.i32(state.base_interface) && reader.u32(count) && count <= interface_count;
    for (std::uint32_t index = 0; valid && index < count; ++index) {
        std::int32_t interface_number = 0;
        ScannerState scanner;
        // emplace reports false for a key already present, so a repeated interface number makes
        // the file invalid instead of being dropped silently.
        valid = read_scanner(reader, interface_number, scanner) && is_interface(interface_number) &&
                state.scanners.emplace(interface_number, std::move(scanner)).second;
    }
    // Bytes left over after the last scanner mean that the count and the contents disagree.
    if (!valid || reader.remaining() != 0) {
        reason = "its contents are inconsistent";
        return std::nullopt;
    }
    return state;
}

} // namespace vlxsim
