// The result of a command, as "label: value" lines for people or as one JSON object for
// scripts, built through one interface so that both forms carry the same fields.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace volarin {

enum class Format { text, json };

class Report {
public:
    explicit Report(Format format);
    // The JSON form points into itself.
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    [[nodiscard]] bool is_json() const noexcept { return m_format == Format::json; }

    void text(std::string_view key, std::string_view value);
    void number(std::string_view key, std::int64_t value);
    // Three significant digits in text.
    void decimal(std::string_view key, double value);
    // `yes` or `no` in text.
    void flag(std::string_view key, bool value, std::string_view yes = "yes", std::string_view no = "no");

    void begin_object(std::string_view key);
    void end_object();
    // An array of objects; in text each item is one line, "- key: value, key: value".
    void begin_array(std::string_view key);
    void end_array();
    void begin_item();
    void end_item();

    // A failure in the place of a result: {"error": {"message": ...}} in JSON, "error: ..." in text.
    void error(std::string_view message);

    // Text-only output, such as a hexdump; ignored in JSON.
    void append_text(std::string_view text);

    // The whole report, written once at the end, so that a command failing midway prints no
    // partial result.
    void write(std::ostream& out);

private:
    void scalar(std::string_view key, const std::string& text_value);
    void json_member(std::string_view key, nlohmann::ordered_json value);
    [[nodiscard]] std::string indent() const;

    Format m_format;
    // Keys stay in the order the command adds them.
    nlohmann::ordered_json m_json;
    // The object or array being filled, innermost last.
    std::vector<nlohmann::ordered_json*> m_open;
    std::string m_text;
    int m_depth = 0;
    bool m_in_item = false;
    bool m_item_empty = true;
    std::vector<bool> m_array_empty;
};

} // namespace volarin
