// Captures paired with the reported size, and the check that the bytes fill it.
#include "toolkit_test.hpp"

#include <VolarinHelper/Toolkit/Image.hpp>

#include <support/exceptions.hpp>

#include <functional>
#include <string>

namespace {

using VolarinHelper::Device;
using VolarinHelper::Toolkit::Image;

using ImageCapture = toolkit_test::ToolkitTest;

struct CaptureKind {
    const char* name;
    std::function<Image(Device&)> capture;
};

const CaptureKind kinds[] = {
    {"image", [](Device& device) { return VolarinHelper::Toolkit::CaptureImage(device, 4); }},
    {"dark image", [](Device& device) { return VolarinHelper::Toolkit::CaptureDarkImage(device); }},
    {"frame", [](Device& device) { return VolarinHelper::Toolkit::CaptureFrame(device); }},
};

TEST_F(ImageCapture, CarriesTheReportedSizeAndNominalResolution)
{
    vlxsimSetImageSize(200, 300, 60000);
    for (const CaptureKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Image image = kind.capture(device);
        EXPECT_EQ(image.Width, 200);
        EXPECT_EQ(image.Height, 300);
        EXPECT_EQ(image.ResolutionPpi, 500);
        EXPECT_EQ(image.Pixels.size(), 60000U);
    }
}

TEST_F(ImageCapture, ByteCountOtherThanWidthTimesHeightNamesBoth)
{
    for (const int byte_count : {1000, 153601}) {
        vlxsimSetImageSize(320, 480, byte_count);
        for (const CaptureKind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(byte_count) + " bytes");
            const auto error =
                volarin_test::catch_exactly<VolarinHelper::InvalidOperationException>([&] { kind.capture(device); });
            ASSERT_TRUE(error);
            const std::string message = error->what();
            EXPECT_NE(message.find(std::to_string(byte_count)), std::string::npos) << message;
            EXPECT_NE(message.find("320 x 480"), std::string::npos) << message;
            EXPECT_NE(message.find("153600"), std::string::npos) << message;
        }
    }
}

TEST_F(ImageCapture, MakeImageChecksTheSameWay)
{
    EXPECT_EQ(VolarinHelper::Toolkit::MakeImage({2, 3}, VolarinHelper::ByteArray(6, 7)),
              (Image{2, 3, 500, VolarinHelper::ByteArray(6, 7)}));
    EXPECT_EQ(VolarinHelper::Toolkit::MakeImage({0, 0}, {}).Pixels.size(), 0U);
    for (const VolarinHelper::Size size : {VolarinHelper::Size{2, 2}, VolarinHelper::Size{-2, -3}}) {
        volarin_test::catch_exactly<VolarinHelper::InvalidOperationException>(
            [&] { static_cast<void>(VolarinHelper::Toolkit::MakeImage(size, VolarinHelper::ByteArray(6))); });
    }
}

TEST_F(ImageCapture, DeviceFailureComesThroughUnchanged)
{
    volarin_test::fail_next("vlxScanGetImage2", 31);
    const auto error = volarin_test::catch_exactly<VolarinHelper::VolarinException>(
        [&] { static_cast<void>(VolarinHelper::Toolkit::CaptureImage(device, 4)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_ErrorCode(), 31);
}

} // namespace
