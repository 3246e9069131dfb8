#include "report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

namespace {

// A one-field JSON report of `value`, as the tool prints it.
std::string json_of_text(const std::string& value)
{
    volarin::Report report(volarin::Format::json);
    report.text("t", value);
    std::ostringstream out;
    report.write(out);
    return out.str();
}

const std::string replacement = "\xef\xbf\xbd";

TEST(JsonText, EscapesWhatJsonRequires)
{
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {R"(C:\path)", R"("C:\\path")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
        {"/", R"("/")"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(json_of_text(entry.text), "{\"t\":" + entry.quoted + "}\n") << entry.text;
    }
}

TEST(JsonText, KeepsValidUtf8AndReplacesInvalidSequencesWithU_FFFD)
{
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"caf\xc3\xa9", "caf\xc3\xa9"},           // two bytes
        {"\xe2\x82\xac", "\xe2\x82\xac"},         // three bytes, the euro sign
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}, // four bytes
        {"\xff", replacement},                    // never a lead byte
        {"\x80"
         "a",
         replacement + "a"},                                                         // a lone continuation byte
        {"\xc0\x80", replacement + replacement},                                     // an overlong NUL
        {"\xed\xa0\x80", replacement + replacement + replacement},                   // a surrogate
        {"\xf4\x90\x80\x80", replacement + replacement + replacement + replacement}, // above U+10FFFF
        {"\xe2\x82", replacement},                                                   // cut short at the end
        {"\xe2\x82"
         "a",
         replacement + "a"}, // cut short by ASCII
    };
    for (const auto& entry : cases) {
        const std::string printed = json_of_text(entry.text);
        // Whatever went in, what comes out parses, and holds the text with U+FFFD for what was not UTF-8.
        EXPECT_EQ(nlohmann::json::parse(printed).at("t").get<std::string>(), entry.decoded) << printed;
    }
}

TEST(JsonReport, NestsObjectsAndArraysCompactlyInTheOrderAdded)
{
    volarin::Report report(volarin::Format::json);
    report.number("number", -2147483648LL);
    report.begin_array("list");
    report.begin_item();
    report.end_item();
    report.begin_item();
    report.flag("z", true);
    report.number("a", 1);
    report.end_item();
    report.end_array();
    report.begin_object("inner");
    report.flag("a\"b", false);
    report.begin_array("empty");
    report.end_array();
    report.number("c", 0);
    report.end_object();
    report.text("last", "x");
    std::ostringstream out;
    report.write(out);
    EXPECT_EQ(
        out.str(),
        R"({"number":-2147483648,"list":[{},{"z":true,"a":1}],"inner":{"a\"b":false,"empty":[],"c":0},"last":"x"})"
        "\n");
}

} // namespace
