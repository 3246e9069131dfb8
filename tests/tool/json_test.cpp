#include "json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonQuote, EscapesWhatJsonRequires)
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
        {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
        {"/", R"("/")"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(volarin::json_quote(entry.text), entry.quoted) << entry.text;
    }
}

TEST(JsonQuote, KeepsValidUtf8AndReplacesEveryInvalidByte)
{
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},           // two bytes
        {"\xe2\x82\xac", "\"\xe2\x82\xac\""},         // three bytes, the euro sign
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""}, // four bytes
        {"\xff", R"("\ufffd")"},                      // never a lead byte
        {"\x80"
         "a",
         R"("\ufffda")"},                                      // a lone continuation byte
        {"\xc0\x80", R"("\ufffd\ufffd")"},                     // an overlong NUL
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},           // a surrogate
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}, // above U+10FFFF
        {"\xe2\x82", R"("\ufffd\ufffd")"},                     // cut short at the end
        {"\xe2\x82"
         "a",
         R"("\ufffd\ufffda")"}, // cut short by ASCII
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(volarin::json_quote(entry.text), entry.quoted);
    }
}

TEST(JsonWriter, SeparatesMembersAndElementsAtEveryLevel)
{
    volarin::JsonWriter json;
    json.begin_object();
    json.key("number");
    json.number(-2147483648LL);
    json.key("list");
    json.begin_array();
    json.boolean(true);
    json.null();
    json.begin_object();
    json.end_object();
    json.begin_array();
    json.end_array();
    json.string("x");
    json.end_array();
    json.key("inner");
    json.begin_object();
    json.key("a\"b");
    json.boolean(false);
    json.key("c");
    json.number(0);
    json.end_object();
    json.end_object();
    EXPECT_EQ(json.text(), R"({"number":-2147483648,"list":[true,null,{},[],"x"],"inner":{"a\"b":false,"c":0}})");
}

} // namespace
