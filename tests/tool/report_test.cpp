#include "report.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// The same fields, nested and in a list, as every command builds them.
std::string render(volarin::Format format, int items)
{
    volarin::Report report(format);
    report.text("serial_number", "0102");
    report.begin_object("image_size");
    report.number("width", 320);
    report.number("height", 480);
    report.end_object();
    report.begin_array("interfaces");
    for (int item = 0; item < items; ++item) {
        report.begin_item();
        report.number("interface", item);
        report.flag("connected", item == 0);
        report.end_item();
    }
    report.end_array();
    report.flag("finger_present", true);
    report.append_text("text only\n");
    std::ostringstream out;
    report.write(out);
    return out.str();
}

TEST(Report, RendersLabelledLinesForPeople)
{
    EXPECT_EQ(render(volarin::Format::text, 2), "serial number: 0102\n"
                                                "image size:\n"
                                                "  width: 320\n"
                                                "  height: 480\n"
                                                "interfaces:\n"
                                                "  - interface: 0, connected: yes\n"
                                                "  - interface: 1, connected: no\n"
                                                "finger present: yes\n"
                                                "text only\n");
    EXPECT_NE(render(volarin::Format::text, 0).find("interfaces:\n  (none)\nfinger present: yes\n"), std::string::npos);
}

TEST(Report, RendersOneJsonObjectWithTheSameFields)
{
    EXPECT_EQ(render(volarin::Format::json, 2),
              R"({"serial_number":"0102","image_size":{"width":320,"height":480},)"
              R"("interfaces":[{"interface":0,"connected":true},{"interface":1,"connected":false}],)"
              R"("finger_present":true})"
              "\n");
    EXPECT_EQ(render(volarin::Format::json, 0),
              R"({"serial_number":"0102","image_size":{"width":320,"height":480},"interfaces":[],)"
              R"("finger_present":true})"
              "\n");
}

} // namespace
