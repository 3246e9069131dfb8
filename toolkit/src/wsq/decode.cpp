// The WSQ decoder: tables as the file gives them, wherever between the blocks they come.
#include "checks.hpp"
#include "wsq/number.hpp"
#include "wsq/wsq.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace VolarinHelper::Toolkit::detail {

namespace {

[[noreturn]] void truncated()
{
    throw InvalidDataException("The WSQ file is truncated.");
}

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::uint8_t u8()
    {
        if (m_at >= m_data.size()) {
            truncated();
        }
        return m_data[m_at++];
    }

    std::uint16_t u16()
    {
        const std::uint8_t high = u8();
        return static_cast<std::uint16_t>((high << 8) | u8());
    }

    ScaledNumber scaled16()
    {
        ScaledNumber number;
        number.scale = u8();
        number.value = u16();
        return number;
    }

    // The body of the segment whose length field comes next.
    Reader segment()
    {
        const std::uint16_t length = u16();
        if (length < 2) {
            throw InvalidDataException("A WSQ segment's length is malformed.");
        }
        if (length - 2U > m_data.size() - m_at) {
            truncated();
        }
        Reader body(m_data.subspan(m_at, length - 2U));
        m_at += length - 2U;
        return body;
    }

    [[nodiscard]] std::size_t remaining() const { return m_data.size() - m_at; }
    [[nodiscard]] std::size_t position() const { return m_at; }
    void seek(std::size_t at) { m_at = at; }
    [[nodiscard]] std::span<const std::uint8_t> data() const { return m_data; }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0;
};

// A Huffman table ready for decoding (ITU-T T.81 F.2.2.3): per code length the largest code,
// the smallest, and where its symbols begin.
struct DecodingTable {
    std::array<std::int32_t, 17> max_code{};
    std::array<std::int32_t, 17> min_code{};
    std::array<std::int32_t, 17> first_symbol{};
    std::vector<std::uint8_t> symbols;
};

DecodingTable decoding_table(const WsqHuffmanTable& table)
{
    DecodingTable decoding;
    decoding.symbols = table.symbols;
    std::int32_t code = 0;
    std::int32_t index = 0;
    for (std::size_t length = 1; length <= 16; ++length) {
        const std::int32_t count = table.counts[length - 1];
        decoding.first_symbol[length] = index;
        decoding.min_code[length] = code;
        decoding.max_code[length] = count == 0 ? -1 : code + count - 1;
        code += count;
        index += count;
        if (code > (1 << length)) {
            throw InvalidDataException("A WSQ Huffman table does not fit its code lengths.");
        }
        code <<= 1;
    }
    return decoding;
}

// The entropy-coded bits of a block, ending at the first marker other than a restart.
class BitReader {
public:
    enum : int { marker = -1, restart = -2 };

    explicit BitReader(Reader& reader) : m_reader(reader) {}

    // 0 or 1; `marker` where the block ends (the reader is left on the marker); `restart` after
    // a restart marker, whose byte-aligned data begins afresh.
    int bit()
    {
        if (m_left == 0) {
            const std::size_t at = m_reader.position();
            const std::uint8_t byte = m_reader.u8();
            if (byte == 0xFF) {
                const std::uint8_t next = m_reader.u8();
                if (next >= wsq_first_restart && next <= wsq_last_restart) {
                    return restart;
                }
                if (next != 0) {
                    m_reader.seek(at);
                    return marker;
                }
            }
            m_byte = byte;
            m_left = 8;
        }
        --m_left;
        return (m_byte >> m_left) & 1;
    }

    // A symbol, or `marker`: a code cut short by a marker is the padding that ends a block.
    int symbol(const DecodingTable& table)
    {
        for (;;) {
            std::int32_t code = 0;
            bool restarted = false;
            for (std::size_t length = 1; length <= 16; ++length) {
                const int b = bit();
                if (b == marker) {
                    return marker;
                }
                if (b == restart) {
                    restarted = true;
                    break;
                }
                code = (code << 1) | b;
                if (code <= table.max_code[length]) {
                    const auto index = table.first_symbol[length] + code - table.min_code[length];
                    return table.symbols[static_cast<std::size_t>(index)];
                }
            }
            if (!restarted) {
                throw InvalidDataException("The WSQ file holds a code its Huffman table does not have.");
            }
        }
    }

    // The raw bits after an escape.
    std::uint32_t bits(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const int b = bit();
            if (b < 0) {
                throw InvalidDataException("A WSQ block ends inside a coded value.");
            }
            value = (value << 1) | static_cast<std::uint32_t>(b);
        }
        return value;
    }

private:
    Reader& m_reader;
    std::uint8_t m_byte = 0;
    int m_left = 0;
};

struct Frame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double shift = 0;
    double scale = 0;
};

struct Quantization {
    double bin_centre = 0;
    std::array<double, wsq_subbands> bin{};
    std::array<double, wsq_subbands> zero{};
};

Frame read_frame(Reader body, const DecodeOptions& options)
{
    if (body.remaining() != 15) {
        throw InvalidDataException("The WSQ frame header is malformed.");
    }
    body.u8(); // black
    body.u8(); // white
    Frame frame;
    frame.height = body.u16();
    frame.width = body.u16();
    frame.shift = value_of(body.scaled16());
    frame.scale = value_of(body.scaled16());
    if (frame.width == 0 || frame.height == 0) {
        throw InvalidDataException("The WSQ frame declares no pixels.");
    }
    check_decodable("The WSQ image", static_cast<std::uint64_t>(frame.width), static_cast<std::uint64_t>(frame.height),
                    options);
    return frame;
}

WsqFilters read_filters(Reader body)
{
    const std::uint8_t low_length = body.u8();
    const std::uint8_t high_length = body.u8();
    if (low_length % 2 == 0 || high_length % 2 == 0) {
        throw InvalidDataException("WSQ files with even-length wavelet filters are not read.");
    }
    WsqFilters filters;
    filters.lowpass.resize(low_length / 2U + 1);
    filters.highpass.resize(high_length / 2U + 1);
    if (body.remaining() != 6 * (filters.lowpass.size() + filters.highpass.size())) {
        throw InvalidDataException("The WSQ transform table does not fit its filters.");
    }
    for (auto* half : {&filters.lowpass, &filters.highpass}) {
        for (double& tap : *half) {
            ScaledNumber32 number;
            number.negative = body.u8() != 0;
            number.scale = body.u8();
            const std::uint32_t high = body.u16();
            number.value = (high << 16) | body.u16();
            tap = value_of(number);
        }
    }
    return filters;
}

Quantization read_quantization(Reader body)
{
    if (body.remaining() != 3 + 6 * wsq_subbands) {
        throw InvalidDataException("The WSQ quantization table is malformed.");
    }
    Quantization q;
    q.bin_centre = value_of(body.scaled16());
    for (std::size_t k = 0; k < wsq_subbands; ++k) {
        q.bin[k] = value_of(body.scaled16());
        q.zero[k] = value_of(body.scaled16());
    }
    return q;
}

// One or more tables in a segment.
void read_huffman(Reader body, std::array<std::optional<DecodingTable>, wsq_huffman_tables>& tables)
{
    do {
        const std::uint8_t id = body.u8();
        if (id >= wsq_huffman_tables) {
            throw InvalidDataException("A WSQ Huffman table has the id " + std::to_string(id) + ", over 7.");
        }
        WsqHuffmanTable table;
        std::size_t count = 0;
        for (auto& length_count : table.counts) {
            length_count = body.u8();
            count += length_count;
        }
        if (count > 256 || count > body.remaining()) {
            throw InvalidDataException("A WSQ Huffman table does not fit its segment.");
        }
        for (std::size_t i = 0; i < count; ++i) {
            table.symbols.push_back(body.u8());
        }
        tables[id] = decoding_table(table);
    } while (body.remaining() > 0);
}

// The resolution from a NISTCOM comment's PPI line, where it gives one.
std::optional<std::int32_t> nist_resolution(Reader body)
{
    const auto bytes = body.data();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.substr(0, 8) != "NIST_COM") {
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.substr(0, 4) == "PPI ") {
            std::int32_t ppi = 0;
            const auto [rest, error] = std::from_chars(line.data() + 4, line.data() + line.size(), ppi);
            if (error == std::errc{} && ppi > 0) {
                return ppi;
            }
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Appends one block's values, as many as its symbols give.
void read_block(Reader& reader, const DecodingTable& table, std::vector<std::int32_t>& values, std::size_t total)
{
    BitReader bits(reader);
    const auto add_zeros = [&](std::uint32_t run) {
        if (run > total - values.size()) {
            throw InvalidDataException("The WSQ blocks hold more values than the subbands.");
        }
        values.insert(values.end(), run, 0);
    };
    const auto add = [&](std::int32_t value) {
        if (values.size() == total) {
            throw InvalidDataException("The WSQ blocks hold more values than the subbands.");
        }
        values.push_back(value);
    };
    for (;;) {
        const int symbol = bits.symbol(table);
        if (symbol == BitReader::marker) {
            return;
        }
        if (symbol >= 1 && symbol <= wsq_max_zero_run) {
            add_zeros(static_cast<std::uint32_t>(symbol));
        } else if (symbol == wsq_escape_positive_8 || symbol == wsq_escape_negative_8) {
            const auto magnitude = static_cast<std::int32_t>(bits.bits(8));
            add(symbol == wsq_escape_positive_8 ? magnitude : -magnitude);
        } else if (symbol == wsq_escape_positive_16 || symbol == wsq_escape_negative_16) {
            const auto magnitude = static_cast<std::int32_t>(bits.bits(16));
            add(symbol == wsq_escape_positive_16 ? magnitude : -magnitude);
        } else if (symbol == wsq_escape_zero_run_8) {
            add_zeros(bits.bits(8));
        } else if (symbol == wsq_escape_zero_run_16) {
            add_zeros(bits.bits(16));
        } else if (symbol > wsq_escape_zero_run_16 && symbol < 255) {
            add(symbol - wsq_coefficient_offset);
        } else {
            throw InvalidDataException("The WSQ file holds the undefined symbol " + std::to_string(symbol) + ".");
        }
    }
}

std::size_t coded_values(const WsqLayout& layout, const Quantization& q)
{
    std::size_t total = 0;
    for (std::size_t k = 0; k < wsq_coded_subbands; ++k) {
        if (q.bin[k] != 0) {
            total += static_cast<std::size_t>(layout.subbands[k].width) *
                     static_cast<std::size_t>(layout.subbands[k].height);
        }
    }
    return total;
}

} // namespace

WsqPicture decode_wsq(std::span<const std::uint8_t> data, const DecodeOptions& options)
{
    Reader reader(data);
    if (reader.u8() != 0xFF || reader.u8() != static_cast<std::uint8_t>(WsqMarker::StartOfImage)) {
        throw InvalidDataException("The data is no WSQ file.");
    }
    std::optional<Frame> frame;
    std::optional<WsqFilters> filters;
    std::optional<Quantization> quantization;
    std::array<std::optional<DecodingTable>, wsq_huffman_tables> tables;
    std::optional<std::int32_t> resolution;
    WsqLayout layout;
    std::size_t total = 0;
    std::vector<std::int32_t> values;
    bool in_blocks = false;
    for (bool ended = false; !ended;) {
        if (reader.u8() != 0xFF) {
            throw InvalidDataException("The WSQ file has data where a marker belongs.");
        }
        const std::uint8_t marker = reader.u8();
        switch (static_cast<WsqMarker>(marker)) {
        case WsqMarker::EndOfImage:
            ended = true;
            break;
        case WsqMarker::StartOfFrame:
            if (frame) {
                throw InvalidDataException("The WSQ file has a second frame header.");
            }
            frame = read_frame(reader.segment(), options);
            break;
        case WsqMarker::TransformTable:
            filters = read_filters(reader.segment());
            break;
        case WsqMarker::QuantizationTable:
            if (in_blocks) {
                throw InvalidDataException("The WSQ file changes its quantization table between blocks.");
            }
            quantization = read_quantization(reader.segment());
            break;
        case WsqMarker::HuffmanTable:
            read_huffman(reader.segment(), tables);
            break;
        case WsqMarker::RestartInterval:
            if (reader.segment().remaining() != 2) {
                throw InvalidDataException("The WSQ restart interval is malformed.");
            }
            break;
        case WsqMarker::Comment:
            if (const auto ppi = nist_resolution(reader.segment()); ppi && !resolution) {
                resolution = ppi;
            }
            break;
        case WsqMarker::StartOfBlock: {
            Reader header = reader.segment();
            if (header.remaining() != 1) {
                throw InvalidDataException("The WSQ block header is malformed.");
            }
            const std::uint8_t id = header.u8();
            if (!frame || !quantization) {
                throw InvalidDataException("A WSQ block comes before its frame header or quantization table.");
            }
            if (id >= wsq_huffman_tables || !tables[id]) {
                throw InvalidDataException("A WSQ block names a Huffman table the file has not given.");
            }
            if (!in_blocks) {
                // Allocated only now that the frame has been checked against the limit.
                in_blocks = true;
                layout = wsq_layout(frame->width, frame->height);
                total = coded_values(layout, *quantization);
                values.reserve(total);
            }
            read_block(reader, *tables[id], values, total);
            break;
        }
        default:
            throw InvalidDataException("The WSQ file holds the unknown marker FF " + std::to_string(marker) + ".");
        }
    }
    if (!frame || !filters || !quantization) {
        throw InvalidDataException("The WSQ file lacks its frame header, transform or quantization table.");
    }
    if (!in_blocks) {
        layout = wsq_layout(frame->width, frame->height);
        total = coded_values(layout, *quantization);
    }
    if (values.size() != total) {
        throw InvalidDataException("The WSQ blocks hold fewer values than the subbands.");
    }

    const auto width = static_cast<std::size_t>(frame->width);
    std::vector<float> samples(width * static_cast<std::size_t>(frame->height));
    std::size_t next = 0;
    const Quantization& q = *quantization;
    for (std::size_t k = 0; k < wsq_coded_subbands; ++k) {
        if (q.bin[k] == 0) {
            continue;
        }
        const WsqRegion& band = layout.subbands[k];
        for (std::int32_t y = band.y; y < band.y + band.height; ++y) {
            float* row = samples.data() + static_cast<std::size_t>(y) * width;
            for (std::int32_t x = band.x; x < band.x + band.width; ++x) {
                const std::int32_t p = values[next++];
                // Decoders put a value C of a bin inside its outer edge, past the dead zone; the same
                // on both sides of 0, so computed on the magnitude, without a branch on the sign.
                const double magnitude = q.bin[k] * (std::abs(p) - q.bin_centre) + q.zero[k] / 2;
                const double value = p < 0 ? -magnitude : magnitude;
                row[x] = p == 0 ? 0.0F : static_cast<float>(value);
            }
        }
    }
    wsq_synthesise(samples, frame->width, layout, *filters);

    Image image{frame->width, frame->height, resolution.value_or(NominalResolutionPpi), ByteArray(samples.size())};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Clamped first, the value's truncation is its floor: the nearest grey level.
        const double pixel = samples[i] * frame->scale + frame->shift + 0.5;
        image.Pixels[i] = static_cast<std::uint8_t>(std::min(std::max(0.0, pixel), 255.0));
    }
    return WsqPicture{std::move(image), resolution};
}

} // namespace VolarinHelper::Toolkit::detail
