#include "report.hpp"

#include <array>
#include <cstdio>

namespace volarin {

namespace {

std::string label(std::string_view key)
{
    std::string text(key);
    for (char& c : text) {
        c = c == '_' ? ' ' : c;
    }
    return text;
}

} // namespace

Report::Report(Format format) : m_format(format)
{
    if (is_json()) {
        m_json = nlohmann::ordered_json::object();
        m_open.push_back(&m_json);
    }
}

void Report::json_member(std::string_view key, nlohmann::ordered_json value)
{
    (*m_open.back())[std::string(key)] = std::move(value);
}

std::string Report::indent() const
{
    return std::string(static_cast<std::size_t>(m_depth) * 2, ' ');
}

void Report::scalar(std::string_view key, const std::string& text_value)
{
    if (m_in_item) {
        m_text += (m_item_empty ? "" : ", ") + label(key) + ": " + text_value;
        m_item_empty = false;
    } else {
        m_text += indent() + label(key) + ": " + text_value + "\n";
    }
}

void Report::text(std::string_view key, std::string_view value)
{
    if (is_json()) {
        json_member(key, std::string(value));
    } else {
        scalar(key, std::string(value));
    }
}

void Report::number(std::string_view key, std::int64_t value)
{
    if (is_json()) {
        json_member(key, value);
    } else {
        scalar(key, std::to_string(value));
    }
}

void Report::decimal(std::string_view key, double value)
{
    if (is_json()) {
        json_member(key, value);
    } else {
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%.3g", value);
        scalar(key, text.data());
    }
}

void Report::flag(std::string_view key, bool value, std::string_view yes, std::string_view no)
{
    if (is_json()) {
        json_member(key, value);
    } else {
        scalar(key, std::string(value ? yes : no));
    }
}

void Report::begin_object(std::string_view key)
{
    if (is_json()) {
        nlohmann::ordered_json& child = (*m_open.back())[std::string(key)] = nlohmann::ordered_json::object();
        m_open.push_back(&child);
    } else {
        m_text += indent() + label(key) + ":\n";
        ++m_depth;
    }
}

void Report::end_object()
{
    if (is_json()) {
        m_open.pop_back();
    } else {
        --m_depth;
    }
}

void Report::begin_array(std::string_view key)
{
    if (is_json()) {
        nlohmann::ordered_json& child = (*m_open.back())[std::string(key)] = nlohmann::ordered_json::array();
        m_open.push_back(&child);
    } else {
        m_text += indent() + label(key) + ":\n";
        ++m_depth;
        m_array_empty.push_back(true);
    }
}

void Report::end_array()
{
    if (is_json()) {
        m_open.pop_back();
    } else {
        if (m_array_empty.back()) {
            m_text += indent() + "(none)\n";
        }
        m_array_empty.pop_back();
        --m_depth;
    }
}

void Report::begin_item()
{
    if (is_json()) {
        m_open.back()->push_back(nlohmann::ordered_json::object());
        m_open.push_back(&m_open.back()->back());
    } else {
        m_text += indent() + "- ";
        m_array_empty.back() = false;
        m_in_item = true;
        m_item_empty = true;
    }
}

void Report::end_item()
{
    if (is_json()) {
        m_open.pop_back();
    } else {
        m_text += "\n";
        m_in_item = false;
    }
}

void Report::error(std::string_view message)
{
    if (is_json()) {
        json_member("error", nlohmann::ordered_json{{"message", std::string(message)}});
    } else {
        scalar("error", std::string(message));
    }
}

void Report::append_text(std::string_view text)
{
    if (!is_json()) {
        m_text += text;
    }
}

void Report::write(std::ostream& out)
{
    if (is_json()) {
        // Bytes that are not valid UTF-8, as a message or a file name may hold, become U+FFFD, so
        // that the output stays valid JSON.
        out << m_json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    } else {
        out << m_text;
    }
    out.flush();
}

} // namespace volarin
