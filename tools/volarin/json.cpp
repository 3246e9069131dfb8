#include "json.hpp"

#include <array>
#include <cstdio>

namespace volarin {

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0. Overlong forms, surrogates
// and code points above U+10FFFF are not valid.
std::size_t utf8_sequence_length(std::string_view text)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t at = 2; at < length; ++at) {
        if (byte(at) < 0x80 || byte(at) > 0xbf) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string json_quote(std::string_view text)
{
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(text.substr(at));
            if (length == 0) {
                quoted += "\\ufffd";
                ++at;
            } else {
                quoted += text.substr(at, length);
                at += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\b':
            quoted += "\\b";
            break;
        case '\f':
            quoted += "\\f";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                std::array<char, 8> escape{};
                std::snprintf(escape.data(), escape.size(), "\\u%04x", c);
                quoted += escape.data();
            } else {
                quoted += static_cast<char>(c);
            }
        }
        ++at;
    }
    return quoted + "\"";
}

void JsonWriter::before_value()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (!m_empty.empty()) {
        if (!m_empty.back()) {
            m_text += ',';
        }
        m_empty.back() = false;
    }
}

void JsonWriter::begin_object()
{
    before_value();
    m_text += '{';
    m_empty.push_back(true);
}

void JsonWriter::end_object()
{
    m_empty.pop_back();
    m_text += '}';
}

void JsonWriter::begin_array()
{
    before_value();
    m_text += '[';
    m_empty.push_back(true);
}

void JsonWriter::end_array()
{
    m_empty.pop_back();
    m_text += ']';
}

void JsonWriter::key(std::string_view name)
{
    before_value();
    m_text += json_quote(name);
    m_text += ':';
    m_after_key = true;
}

void JsonWriter::string(std::string_view text)
{
    before_value();
    m_text += json_quote(text);
}

void JsonWriter::number(std::int64_t value)
{
    before_value();
    m_text += std::to_string(value);
}

void JsonWriter::boolean(bool value)
{
    before_value();
    m_text += value ? "true" : "false";
}

void JsonWriter::null()
{
    before_value();
    m_text += "null";
}

} // namespace volarin
