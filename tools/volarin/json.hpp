// A small streaming JSON writer: one document, compact, always valid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace volarin {

// `text` as a JSON string literal with its quotes. Bytes that are not valid UTF-8 become
// U+FFFD, so that the output stays valid JSON whatever a message or file name holds.
[[nodiscard]] std::string json_quote(std::string_view text);

class JsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Inside an object, every value follows its key.
    void key(std::string_view name);
    void string(std::string_view text);
    void number(std::int64_t value);
    void boolean(bool value);
    void null();

    [[nodiscard]] const std::string& text() const noexcept { return m_text; }

private:
    void before_value();

    std::string m_text;
    // One entry per open object or array: whether it has no member yet.
    std::vector<bool> m_empty;
    bool m_after_key = false;
};

} // namespace volarin
