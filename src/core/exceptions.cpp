/*
 * Builds the library's exceptions and their texts. The shorter constructors delegate to those
 * taking a finished message, filling in a default text, a parameter name or an error description
 * on the way, and share stores each text as an immutable shared string. A failed scanner call
 * arrives through detail::throw_library_failure, which wraps the code in a VolarinException whose
 * message comes from describe_library_error.
 */
#include <VolarinHelper/Exceptions.hpp>

#include "core/call.hpp"
#include "platform/platform.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace VolarinHelper {

namespace {

// Copying the returned pointer only raises a count and cannot throw, unlike copying a string,
// which suits objects that are copied while being thrown.
std::shared_ptr<const std::string> share(std::string text)
{
    return std::make_shared<const std::string>(std::move(text));
}

// For "buffer" the result ends in " (Parameter 'buffer')"; an empty name leaves the message as it
// is.
std::string with_parameter(std::string message, const std::string& paramName)
{
    if (!paramName.empty()) {
        message += " (Parameter '" + paramName + "')";
    }
    return message;
}

// "... error 5 (0x00000005): Access denied", the description only where the system has one.
std::string describe_library_error(std::int32_t errorCode)
{
    // Unsigned, so that the hex part shows the bit pattern: -1 is reported as error -1
    // (0xFFFFFFFF).
    const auto code = static_cast<std::uint32_t>(errorCode);
    // The prefix, eight digits and the terminator take 11 of the 16 characters.
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%08" PRIX32, code);
    std::string message = "The scanner library reported error " + std::to_string(errorCode) + " (" + hex.data() + ")";
    const std::string description = detail::platform::describe_error(code);
    if (!description.empty()) {
        message += ": " + description;
    }
    return message;
}

} // namespace

Exception::Exception(std::string message) : m_message(share(std::move(message))) {}

const char* Exception::what() const noexcept
{
    return m_message->c_str();
}

const std::string& Exception::get_Message() const noexcept
{
    return *m_message;
}

InvalidOperationException::InvalidOperationException()
    : InvalidOperationException("Operation is not valid due to the current state of the object.")
{
}

InvalidOperationException::InvalidOperationException(std::string message) : Exception(std::move(message)) {}

// The name is used twice, alone and inside the message. It is copied, not moved, because the order
// in which arguments are evaluated is unspecified and a move could empty it before the message is
// built.
ObjectDisposedException::ObjectDisposedException(const std::string& objectName)
    : ObjectDisposedException(objectName, "Cannot access a disposed object. Object name: '" + objectName + "'.")
{
}

ObjectDisposedException::ObjectDisposedException(std::string objectName, std::string message)
    : InvalidOperationException(std::move(message)), m_objectName(share(std::move(objectName)))
{
}

const std::string& ObjectDisposedException::get_ObjectName() const noexcept
{
    return *m_objectName;
}

ArgumentException::ArgumentException() : ArgumentException("Value does not fall within the expected range.") {}

// A single string is the message here and the parameter name stays empty. In ArgumentNullException
// and ArgumentOutOfRangeException a single string is the parameter name.
ArgumentException::ArgumentException(std::string message) : ArgumentException(std::move(message), std::string()) {}

ArgumentException::ArgumentException(std::string message, std::string paramName)
    : Exception(std::move(message)), m_paramName(share(std::move(paramName)))
{
}

const std::string& ArgumentException::get_ParamName() const noexcept
{
    return *m_paramName;
}

ArgumentNullException::ArgumentNullException(const std::string& paramName)
    : ArgumentNullException(paramName, with_parameter("Value cannot be null.", paramName))
{
}

ArgumentNullException::ArgumentNullException(std::string paramName, std::string message)
    : ArgumentException(std::move(message), std::move(paramName))
{
}

// The empty name makes with_parameter leave out the suffix.
ArgumentOutOfRangeException::ArgumentOutOfRangeException() : ArgumentOutOfRangeException(std::string()) {}

ArgumentOutOfRangeException::ArgumentOutOfRangeException(const std::string& paramName)
    : ArgumentOutOfRangeException(paramName,
                                  with_parameter("Specified argument was out of the range of valid values.", paramName))
{
}

ArgumentOutOfRangeException::ArgumentOutOfRangeException(std::string paramName, std::string message)
    : ArgumentException(std::move(message), std::move(paramName))
{
}

ScannerLibraryException::ScannerLibraryException(std::string message) : Exception(std::move(message)) {}

VolarinException::VolarinException(std::int32_t errorCode)
    : VolarinException(errorCode, describe_library_error(errorCode))
{
}

VolarinException::VolarinException(std::int32_t errorCode, std::string message)
    : Exception(std::move(message)), m_ErrorCode(errorCode)
{
}

std::int32_t VolarinException::get_ErrorCode() const noexcept
{
    return m_ErrorCode;
}

// The cast keeps the bits, and describe_library_error casts back before it looks up the
// description, so codes above 0x7FFFFFFF survive the trip as negative numbers.
void detail::throw_library_failure(std::uint32_t code)
{
    throw VolarinException(static_cast<std::int32_t>(code));
}

} // namespace VolarinHelper
