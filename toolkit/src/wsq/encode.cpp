// The WSQ encoder: normalise, transform, quantize to the asked rate, Huffman-code.
#include <VolarinHelper/Toolkit/Wsq.hpp>

#include "checks.hpp"
#include "wsq/number.hpp"
#include "wsq/wsq.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

namespace VolarinHelper::Toolkit {

namespace {

using detail::WsqMarker;

constexpr double max_bit_rate = 8.0;
// The quantizer's dead zone is 1.2 bins wide, and decoders put a bin's value 0.44 of a bin inside
// its outer edge: the FBI's settings.
constexpr double zero_bin_ratio = 1.2;
constexpr double bin_centre = 0.44;
// Subbands of less variance carry nothing worth coding.
constexpr double min_variance = 1.01;
// The rate control stops within 2 % of the asked size.
constexpr double rate_tolerance = 0.02;
// Quantized values fit the code's 16-bit escapes.
constexpr double max_index = 65535.0;

class Writer {
public:
    void marker(WsqMarker marker)
    {
        m_bytes.push_back(0xFF);
        m_bytes.push_back(static_cast<std::uint8_t>(marker));
    }

    // A marker with a segment whose length field the body's size gives.
    void segment(WsqMarker marker, const ByteArray& body)
    {
        this->marker(marker);
        u16(body.size() + 2);
        m_bytes.insert(m_bytes.end(), body.begin(), body.end());
    }

    void u16(std::uint64_t value)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        m_bytes.push_back(static_cast<std::uint8_t>(value));
    }

    ByteArray& bytes() { return m_bytes; }

private:
    ByteArray m_bytes;
};

void put_u16(ByteArray& out, std::uint64_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_scaled16(ByteArray& out, const detail::ScaledNumber& number)
{
    out.push_back(number.scale);
    put_u16(out, number.value);
}

// The entropy-coded bits of one block, with a 0 after every 0xFF byte so that no marker shows.
class BitWriter {
public:
    explicit BitWriter(ByteArray& out) : m_out(out) {}

    // At most 32 bits at a time.
    void put(std::uint32_t bits, int count)
    {
        m_bits = (m_bits << count) | bits;
        m_count += count;
        while (m_count >= 8) {
            m_count -= 8;
            const auto byte = static_cast<std::uint8_t>(m_bits >> m_count);
            m_out.push_back(byte);
            if (byte == 0xFF) {
                m_out.push_back(0);
            }
        }
    }

    // The last byte filled with one-bits, which no code ends in.
    void finish()
    {
        if (m_count != 0) {
            put((1U << (8 - m_count)) - 1, 8 - m_count);
        }
    }

private:
    ByteArray& m_out;
    std::uint64_t m_bits = 0; // the low m_count bits are still to go out
    int m_count = 0;
};

// The count of raw bits that follow each symbol of the coefficient code.
constexpr std::array<int, 256> extra_bits = [] {
    std::array<int, 256> bits{};
    bits[detail::wsq_escape_positive_8] = bits[detail::wsq_escape_negative_8] = 8;
    bits[detail::wsq_escape_zero_run_8] = 8;
    bits[detail::wsq_escape_positive_16] = bits[detail::wsq_escape_negative_16] = 16;
    bits[detail::wsq_escape_zero_run_16] = 16;
    return bits;
}();

// A block's symbols of the coefficient code, each with the raw bits that follow it.
struct Symbols {
    std::vector<std::uint8_t> symbol;
    std::vector<std::uint16_t> extra;
    std::size_t count = 0;

    // Room for every value and a run before each, and the runs split at 65535.
    void make_room_for(std::size_t values)
    {
        const std::size_t most = 2 * values + values / 65535 + 1;
        symbol.resize(most);
        extra.resize(most);
        count = 0;
    }

    // Written unconditionally and kept where `keep` holds: no branch for the processor to
    // mispredict on the mixture of values and runs.
    void put(std::uint8_t code, std::uint16_t raw, bool keep)
    {
        symbol[count] = code;
        extra[count] = raw;
        count += keep ? 1 : 0;
    }

    void zero_run(std::uint64_t run)
    {
        for (; run > 65535; run -= 65535) {
            put(detail::wsq_escape_zero_run_16, 65535, true);
        }
        const int escape = run <= 255 ? detail::wsq_escape_zero_run_8 : detail::wsq_escape_zero_run_16;
        const bool direct = run <= detail::wsq_max_zero_run;
        put(static_cast<std::uint8_t>(direct ? static_cast<int>(run) : escape),
            static_cast<std::uint16_t>(direct ? 0 : run), run > 0);
    }

    void value(std::int32_t value)
    {
        const auto magnitude = static_cast<std::uint16_t>(std::abs(value));
        const bool direct = value >= detail::wsq_min_direct && value <= detail::wsq_max_direct;
        const int escape =
            (value > 0 ? detail::wsq_escape_positive_8 : detail::wsq_escape_negative_8) + (magnitude > 255 ? 2 : 0);
        put(static_cast<std::uint8_t>(direct ? detail::wsq_coefficient_offset + value : escape),
            static_cast<std::uint16_t>(direct ? 0 : magnitude), true);
    }
};

// The symbols of a block's quantized values: runs of zeros and the values between them. The
// values not 0 are found 64 at a time from a mask, so that long runs cost little.
void symbols_of(std::span<const std::int32_t> values, Symbols& out)
{
    out.make_room_for(values.size());
    std::uint64_t run = 0;
    for (std::size_t base = 0; base < values.size(); base += 64) {
        const std::size_t count = std::min<std::size_t>(64, values.size() - base);
        std::uint64_t nonzero = 0;
        for (std::size_t i = 0; i < count; ++i) {
            nonzero |= std::uint64_t{values[base + i] != 0} << i;
        }
        std::size_t next = base; // the first value not yet coded
        for (; nonzero != 0; nonzero &= nonzero - 1) {
            const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(nonzero));
            out.zero_run(run + at - next);
            run = 0;
            out.value(values[at]);
            next = at + 1;
        }
        run += base + count - next;
    }
    out.zero_run(run);
}

// The transformed image and what quantizing it needs.
struct Analysis {
    detail::WsqLayout layout;
    std::vector<float> coefficients;
    std::array<double, detail::wsq_subbands> variance{};
    std::array<double, detail::wsq_subbands> peak{};
};

// Variance over the subband's central part, away from the edges the symmetric extension shapes.
double subband_variance(const std::vector<float>& c, std::int32_t width, const detail::WsqRegion& band)
{
    detail::WsqRegion window{band.x + band.width / 8, band.y + 9 * band.height / 32, 3 * band.width / 4,
                             7 * band.height / 16};
    if (window.width < 2 || window.height < 2) {
        window = band;
    }
    const auto n = static_cast<double>(window.width) * window.height;
    if (n < 2) {
        return 0;
    }
    double sum = 0;
    double squares = 0;
    for (std::int32_t y = window.y; y < window.y + window.height; ++y) {
        for (std::int32_t x = window.x; x < window.x + window.width; ++x) {
            const double v =
                c[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            sum += v;
            squares += v * v;
        }
    }
    return (squares - sum * sum / n) / (n - 1);
}

// The FBI's relative bin widths: 1 for the four lowest subbands, 10 / (A ln variance) for the
// others, A weighting the finest bands; 0 leaves a subband out.
std::array<double, detail::wsq_subbands> relative_bins(const Analysis& analysis)
{
    std::array<double, detail::wsq_subbands> bins{};
    for (std::size_t k = 0; k < detail::wsq_coded_subbands; ++k) {
        if (analysis.variance[k] < min_variance) {
            continue;
        }
        double weight = 1.0;
        switch (k) {
        case 52:
        case 56:
            weight = 1.32;
            break;
        case 53:
        case 55:
        case 58:
        case 59:
            weight = 1.08;
            break;
        case 54:
        case 57:
            weight = 1.42;
            break;
        default:
            break;
        }
        bins[k] = k < 4 ? 1.0 : 10.0 / (weight * std::log(analysis.variance[k]));
    }
    return bins;
}

struct Quantization {
    std::array<detail::ScaledNumber, detail::wsq_subbands> bin{};
    std::array<detail::ScaledNumber, detail::wsq_subbands> zero{};
};

Quantization quantization(const Analysis& analysis, const std::array<double, detail::wsq_subbands>& rel, double scale)
{
    Quantization q;
    for (std::size_t k = 0; k < detail::wsq_coded_subbands; ++k) {
        if (rel[k] == 0) {
            continue;
        }
        // No bin so narrow that the largest value overflows the code.
        const double bin = std::max(rel[k] / scale, analysis.peak[k] / (max_index - 1));
        q.bin[k] = detail::scaled16(bin);
        q.zero[k] = detail::scaled16(zero_bin_ratio * detail::value_of(q.bin[k]));
    }
    return q;
}

// The quantized values of one block's subbands, in coding order.
void quantize_block(const Analysis& analysis, std::int32_t width, const Quantization& q, std::size_t block,
                    std::vector<std::int32_t>& values)
{
    values.clear();
    for (std::size_t k = detail::wsq_block_starts[block]; k < detail::wsq_block_starts[block + 1]; ++k) {
        const double bin = detail::value_of(q.bin[k]);
        if (bin == 0) {
            continue;
        }
        const double half_zero = detail::value_of(q.zero[k]) / 2;
        const double per_bin = 1 / bin;
        const detail::WsqRegion& band = analysis.layout.subbands[k];
        for (std::int32_t y = band.y; y < band.y + band.height; ++y) {
            const float* row =
                analysis.coefficients.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (std::int32_t x = band.x; x < band.x + band.width; ++x) {
                // Without a branch on either the sign or the dead zone, which mix as good as at random.
                const double a = row[x];
                const double beyond = std::abs(a) - half_zero;
                const std::int32_t index =
                    std::min(static_cast<std::int32_t>(beyond * per_bin) + 1, 65535) * std::int32_t{beyond > 0};
                values.push_back(a < 0 ? -index : index);
            }
        }
    }
}

// Block 1 has table 0, blocks 2 and 3 share table 1.
constexpr std::array<std::size_t, 3> table_of_block{0, 1, 1};

struct CodedBlocks {
    std::array<Symbols, 3> symbols;
    std::array<detail::WsqHuffmanTable, 2> tables;
    std::uint64_t bytes = 0; // entropy-coded bytes and Huffman tables, without stuffing
};

// The blocks' symbols, their tables, and the size they code to, from the frequencies alone.
void code_blocks(const Analysis& analysis, std::int32_t width, const Quantization& q, std::vector<std::int32_t>& values,
                 CodedBlocks& coded)
{
    coded.bytes = 0;
    std::array<std::array<std::uint64_t, 256>, 3> frequency{};
    for (std::size_t block = 0; block < 3; ++block) {
        quantize_block(analysis, width, q, block, values);
        Symbols& symbols = coded.symbols[block];
        symbols_of(values, symbols);
        for (std::size_t i = 0; i < symbols.count; ++i) {
            ++frequency[block][symbols.symbol[i]];
        }
    }
    std::array<detail::WsqHuffmanCodes, 2> codes;
    for (std::size_t t = 0; t < 2; ++t) {
        std::array<std::uint64_t, 256> of_table{};
        for (std::size_t block = 0; block < 3; ++block) {
            if (table_of_block[block] == t) {
                std::transform(of_table.begin(), of_table.end(), frequency[block].begin(), of_table.begin(),
                               std::plus<>());
            }
        }
        coded.tables[t] = detail::wsq_build_huffman(of_table);
        codes[t] = detail::wsq_huffman_codes(coded.tables[t]);
        if (!coded.tables[t].symbols.empty()) {
            coded.bytes += 4 + 17 + coded.tables[t].symbols.size();
        }
    }
    for (std::size_t block = 0; block < 3; ++block) {
        std::uint64_t bits = 0;
        for (std::size_t symbol = 0; symbol < 256; ++symbol) {
            bits += frequency[block][symbol] *
                    static_cast<std::uint64_t>(codes[table_of_block[block]].length[symbol] + extra_bits[symbol]);
        }
        if (coded.symbols[block].count != 0) {
            coded.bytes += 5 + (bits + 7) / 8;
        }
    }
}

ByteArray huffman_segment(std::uint8_t id, const detail::WsqHuffmanTable& table)
{
    // Sized first: g++ 12 at -O3 misreads an insert into a one-byte vector as a copy past its end.
    ByteArray body(1 + table.counts.size());
    body[0] = id;
    std::copy(table.counts.begin(), table.counts.end(), body.begin() + 1);
    body.insert(body.end(), table.symbols.begin(), table.symbols.end());
    return body;
}

std::string nist_comment(const Image& image, double bit_rate)
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%f", bit_rate);
    return "NIST_COM 9\nPIX_WIDTH " + std::to_string(image.Width) + "\nPIX_HEIGHT " + std::to_string(image.Height) +
           "\nPIX_DEPTH 8\nPPI " + std::to_string(image.ResolutionPpi) +
           "\nLOSSY 1\nCOLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE " + rate + "\n";
}

void check_options(const Image& image, const WsqOptions& options)
{
    detail::check_encodable(image, std::numeric_limits<std::uint16_t>::max());
    if (!(options.BitRate > 0 && options.BitRate <= max_bit_rate)) {
        throw ArgumentOutOfRangeException("BitRate", "The bit rate must lie above 0 and at most 8 bits per pixel.");
    }
    for (const std::string& comment : options.Comments) {
        if (comment.size() > 65533) {
            throw ArgumentOutOfRangeException("Comments", "A comment holds at most 65533 bytes.");
        }
    }
}

} // namespace

ByteArray EncodeWsq(const Image& image, const WsqOptions& options)
{
    check_options(image, options);
    std::array<std::uint64_t, 256> histogram{};
    for (const std::uint8_t pixel : image.Pixels) {
        ++histogram[pixel];
    }
    std::uint64_t sum = 0;
    for (std::size_t value = 0; value < 256; ++value) {
        sum += value * histogram[value];
    }
    const auto used = [&](std::uint64_t count) { return count != 0; };
    const auto lowest = static_cast<double>(std::find_if(histogram.begin(), histogram.end(), used) - histogram.begin());
    const auto highest =
        static_cast<double>(255 - (std::find_if(histogram.rbegin(), histogram.rend(), used) - histogram.rbegin()));
    // The pixels shifted by their mean and scaled into about -128..128, by the values as written.
    const detail::ScaledNumber shift =
        detail::scaled16(static_cast<double>(sum) / static_cast<double>(image.Pixels.size()));
    const double m = detail::value_of(shift);
    const double spread = std::max(highest - m, m - lowest) / 128.0;
    const detail::ScaledNumber scale = detail::scaled16(spread > 0 ? spread : 1.0);
    const double r = detail::value_of(scale) > 0 ? detail::value_of(scale) : 1.0;

    std::array<float, 256> normalised{};
    for (std::size_t value = 0; value < 256; ++value) {
        normalised[value] = static_cast<float>((static_cast<double>(value) - m) / r);
    }
    Analysis analysis{detail::wsq_layout(image.Width, image.Height), std::vector<float>(image.Pixels.size()), {}, {}};
    std::transform(image.Pixels.begin(), image.Pixels.end(), analysis.coefficients.begin(),
                   [&](std::uint8_t pixel) { return normalised[pixel]; });
    const detail::WsqFilters& filters = detail::wsq_standard_filters();
    detail::wsq_analyse(analysis.coefficients, image.Width, analysis.layout, filters);
    for (std::size_t k = 0; k < detail::wsq_coded_subbands; ++k) {
        const detail::WsqRegion& band = analysis.layout.subbands[k];
        analysis.variance[k] = subband_variance(analysis.coefficients, image.Width, band);
        for (std::int32_t y = band.y; y < band.y + band.height; ++y) {
            for (std::int32_t x = band.x; x < band.x + band.width; ++x) {
                const double v = std::abs(analysis.coefficients[static_cast<std::size_t>(y) * image.Width + x]);
                analysis.peak[k] = std::max(analysis.peak[k], v);
            }
        }
    }

    // Everything but the tables and the blocks, which the rate control sizes.
    Writer out;
    out.marker(WsqMarker::StartOfImage);
    const std::string nist = nist_comment(image, options.BitRate);
    out.segment(WsqMarker::Comment, ByteArray(nist.begin(), nist.end()));
    for (const std::string& comment : options.Comments) {
        out.segment(WsqMarker::Comment, ByteArray(comment.begin(), comment.end()));
    }
    ByteArray transform{static_cast<std::uint8_t>(2 * filters.lowpass.size() - 1),
                        static_cast<std::uint8_t>(2 * filters.highpass.size() - 1)};
    for (const auto* half : {&filters.lowpass, &filters.highpass}) {
        for (const double tap : *half) {
            const detail::ScaledNumber32 number = detail::scaled32(tap);
            transform.push_back(number.negative ? 1 : 0);
            transform.push_back(number.scale);
            for (int shift_bits = 24; shift_bits >= 0; shift_bits -= 8) {
                transform.push_back(static_cast<std::uint8_t>(number.value >> shift_bits));
            }
        }
    }
    out.segment(WsqMarker::TransformTable, transform);
    const std::uint64_t fixed = out.bytes().size() + 4 + 3 + 6 * detail::wsq_subbands + 2 + 17 + 2;

    // The size grows with the bins' common scale about as a power of it: secant steps on the
    // logarithms, kept within the bracket found so far, settle in a few rounds.
    const auto rel = relative_bins(analysis);
    const double target = options.BitRate * static_cast<double>(image.Pixels.size()) / 8.0;
    double low = 1e-6;
    double high = 1e6;
    double at = 0.1; // about where captures at 0.75 bits per pixel land
    double previous_at = 0;
    double previous_error = 0;
    Quantization q;
    CodedBlocks coded;
    std::vector<std::int32_t> values;
    values.reserve(image.Pixels.size());
    for (int round = 0; round < 30; ++round) {
        q = quantization(analysis, rel, at);
        code_blocks(analysis, image.Width, q, values, coded);
        const double error = std::log(static_cast<double>(fixed + coded.bytes) / target);
        if (std::abs(error) < rate_tolerance || high / low < 1.001) {
            break;
        }
        (error > 0 ? high : low) = at;
        double next = error > 0 ? at / 4 : at * 4;
        if (round > 0 && error != previous_error) {
            next = std::exp(std::log(at) - error * (std::log(at) - std::log(previous_at)) / (error - previous_error));
        }
        if (!(next > low && next < high)) {
            next = std::sqrt(low * high);
        }
        previous_at = at;
        previous_error = error;
        at = next;
    }

    ByteArray table{};
    put_scaled16(table, detail::scaled16(bin_centre));
    for (std::size_t k = 0; k < detail::wsq_subbands; ++k) {
        put_scaled16(table, q.bin[k]);
        put_scaled16(table, q.zero[k]);
    }
    out.segment(WsqMarker::QuantizationTable, table);
    ByteArray frame{0, 255};
    put_u16(frame, static_cast<std::uint64_t>(image.Height));
    put_u16(frame, static_cast<std::uint64_t>(image.Width));
    put_scaled16(frame, shift);
    put_scaled16(frame, scale);
    frame.push_back(0); // encoder number
    put_u16(frame, 0);  // software implementation number
    out.segment(WsqMarker::StartOfFrame, frame);

    std::array<detail::WsqHuffmanCodes, 2> codes;
    std::array<bool, 2> written{};
    for (std::size_t block = 0; block < 3; ++block) {
        const std::size_t t = table_of_block[block];
        const Symbols& symbols = coded.symbols[block];
        if (symbols.count == 0) {
            continue;
        }
        if (!written[t]) {
            written[t] = true;
            out.segment(WsqMarker::HuffmanTable, huffman_segment(static_cast<std::uint8_t>(t), coded.tables[t]));
            codes[t] = detail::wsq_huffman_codes(coded.tables[t]);
        }
        out.segment(WsqMarker::StartOfBlock, ByteArray{static_cast<std::uint8_t>(t)});
        BitWriter bits(out.bytes());
        for (std::size_t i = 0; i < symbols.count; ++i) {
            const std::uint8_t symbol = symbols.symbol[i];
            const int extra_count = extra_bits[symbol];
            bits.put((static_cast<std::uint32_t>(codes[t].code[symbol]) << extra_count) | symbols.extra[i],
                     codes[t].length[symbol] + extra_count);
        }
        bits.finish();
    }
    out.marker(WsqMarker::EndOfImage);
    return std::move(out.bytes());
}

} // namespace VolarinHelper::Toolkit
