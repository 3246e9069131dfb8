// The exception types: their hierarchy, what they carry and the message of a library failure.
#include <VolarinHelper/Exceptions.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace {

using namespace VolarinHelper;

// One handler for Exception catches everything the library throws; the state and argument
// kinds nest as callers of the original system expect.
static_assert(std::is_base_of_v<std::exception, Exception>);
static_assert(std::is_base_of_v<Exception, InvalidOperationException>);
// A disposed object is one kind of wrong state, so a handler for InvalidOperationException catches
// it too and a more specific handler must stand first.
static_assert(std::is_base_of_v<InvalidOperationException, ObjectDisposedException>);
static_assert(std::is_base_of_v<Exception, ArgumentException>);
static_assert(std::is_base_of_v<ArgumentException, ArgumentNullException>);
static_assert(std::is_base_of_v<ArgumentException, ArgumentOutOfRangeException>);
static_assert(std::is_base_of_v<Exception, ScannerLibraryException>);
static_assert(std::is_base_of_v<Exception, VolarinException>);
// A failure reported by the scanner library is not a misuse of the object's state, so a handler
// for InvalidOperationException must let it pass.
static_assert(!std::is_base_of_v<InvalidOperationException, VolarinException>);

TEST(VolarinExceptionTest, MessageNamesTheCodeInDecimalAndHexadecimal)
{
    const VolarinException error(13);
    EXPECT_EQ(error.get_ErrorCode(), 13);
    EXPECT_NE(error.get_Message().find("13"), std::string::npos) << error.get_Message();
    // 13 is 0xD, padded to eight digits so that all 32 bits show.
    EXPECT_NE(error.get_Message().find("0x0000000D"), std::string::npos) << error.get_Message();
#if !defined(_WIN32)
    // The system's own description of EACCES; Windows' texts are checked in tests/windows.
    EXPECT_NE(error.get_Message().find(std::strerror(13)), std::string::npos) << error.get_Message();
#endif
    EXPECT_STREQ(error.what(), error.get_Message().c_str());
}

TEST(VolarinExceptionTest, AllBitsSetReadsMinusOneAndShowsEveryBit)
{
    // The 32 bits of 0xFFFFFFFF read as a signed number are -1, while the message must print them
    // unsigned, not as a minus sign and 1.
    const VolarinException error(static_cast<std::int32_t>(0xFFFFFFFFU));
    EXPECT_EQ(error.get_ErrorCode(), -1);
    EXPECT_NE(error.get_Message().find("0xFFFFFFFF"), std::string::npos) << error.get_Message();
}

TEST(VolarinExceptionTest, GivenMessageIsKept)
{
    // The two-argument form replaces the generated text entirely: the code -7 is kept but does not
    // appear in the message.
    const VolarinException error(-7, "scanner unplugged");
    EXPECT_EQ(error.get_ErrorCode(), -7);
    EXPECT_EQ(error.get_Message(), "scanner unplugged");
}

TEST(ArgumentExceptionsTest, NameIsTheMessageOrTheParameter)
{
    // ArgumentException carries the name as its whole message and no parameter name.
    const ArgumentException plain("buffer");
    EXPECT_EQ(plain.get_Message(), "buffer");
    EXPECT_EQ(plain.get_ParamName(), "");

    const ArgumentNullException absent("code");
    EXPECT_EQ(absent.get_ParamName(), "code");
    EXPECT_FALSE(absent.get_Message().empty());

    const ArgumentOutOfRangeException unnamed;
    EXPECT_EQ(unnamed.get_ParamName(), "");
    const ArgumentOutOfRangeException named("dose");
    EXPECT_EQ(named.get_ParamName(), "dose");
}

TEST(ObjectDisposedExceptionTest, CarriesTheObjectName)
{
    const ObjectDisposedException error("VolarinHelper.Device");
    EXPECT_EQ(error.get_ObjectName(), "VolarinHelper.Device");
    EXPECT_NE(error.get_Message().find("VolarinHelper.Device"), std::string::npos);
}

// A moved-from exception is still whole: a handler may move one out and still read the original.
template <typename Error>
void expect_whole_after_moves(const Error& original)
{
    // A copy to move from, since original is const and serves as the reference for every
    // comparison.
    Error source = original;
    const Error constructed(std::move(source));
    EXPECT_EQ(constructed.get_Message(), original.get_Message());
    // Reading source after the move is the point here: a move that emptied the message, as a plain
    // std::string member's may, fails these lines.
    EXPECT_EQ(source.get_Message(), original.get_Message());
    EXPECT_STREQ(source.what(), original.what());

    Error assigned = Error(original);
    assigned = std::move(source);
    EXPECT_EQ(assigned.get_Message(), original.get_Message());
    EXPECT_EQ(source.get_Message(), original.get_Message());
}

TEST(ExceptionMovesTest, MovedFromExceptionsKeepEveryMember)
{
    expect_whole_after_moves(Exception("plain"));
    expect_whole_after_moves(InvalidOperationException());
    expect_whole_after_moves(ScannerLibraryException("no library"));
    expect_whole_after_moves(VolarinException(5));

    const ObjectDisposedException disposed("VolarinHelper.Device");
    expect_whole_after_moves(disposed);
    ObjectDisposedException moved_disposed = disposed;
    // The temporary is thrown away at once; only what the move leaves behind in moved_disposed
    // matters. The object name needs its own check because the template compares just the message
    // and what().
    static_cast<void>(ObjectDisposedException(std::move(moved_disposed)));
    EXPECT_EQ(moved_disposed.get_ObjectName(), "VolarinHelper.Device");

    // The last two entries keep only the ArgumentException part of a derived exception, through
    // which the parameter name is read. Together the four cover a message alone, a message with a
    // name, and names set by derived types.
    for (const ArgumentException& argument :
         {ArgumentException("buffer"), ArgumentException("bad", "code"),
          ArgumentException(ArgumentNullException("data")), ArgumentException(ArgumentOutOfRangeException("dose"))}) {
        expect_whole_after_moves(argument);
        ArgumentException moved = argument;
        static_cast<void>(ArgumentException(std::move(moved)));
        EXPECT_EQ(moved.get_ParamName(), argument.get_ParamName());
    }
    // The loop above moves ArgumentException objects, so a derived type's own move is tried here.
    ArgumentOutOfRangeException range("dose");
    static_cast<void>(ArgumentOutOfRangeException(std::move(range)));
    EXPECT_EQ(range.get_ParamName(), "dose");
}

} // namespace
