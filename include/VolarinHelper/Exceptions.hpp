// The exceptions VolarinHelper throws. Every one derives from Exception, which carries a message.
#pragma once

#include <VolarinHelper/Export.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace VolarinHelper {

/// @brief The common base of every exception VolarinHelper throws; it carries a message.
///
/// Copies share the message, so copying an exception never throws. A move is a copy too: a
/// moved-from exception keeps its message, and every member stays readable. One handler for
/// Exception catches everything VolarinHelper throws but std::bad_alloc.
class VOLARINHELPER_API Exception : public std::exception {
public:
    /// @brief An exception with this message.
    /// @param message The text that what() and get_Message() return.
    explicit Exception(std::string message);
    /// @brief A copy, sharing the texts; moving copies too.
    Exception(const Exception&) = default;
    /// @brief Takes the other's texts, shared; moving copies too.
    /// @return This exception.
    Exception& operator=(const Exception&) = default;
    ~Exception() override = default;

    /// @brief The message.
    /// @return The same text as get_Message(), valid as long as this exception or a copy lives.
    [[nodiscard]] const char* what() const noexcept override;
    /// @brief The message.
    /// @return The text given at construction, or the type's default message.
    [[nodiscard]] const std::string& get_Message() const noexcept;

private:
    std::shared_ptr<const std::string> m_message;
};

/// @brief The object is in a state that does not allow the call: no device open, or one already
///        open. Also thrown when the scanner library reports a negative image size.
class VOLARINHELPER_API InvalidOperationException : public Exception {
public:
    /// @brief With the default message, which says that the object's state does not allow the call.
    InvalidOperationException();
    /// @brief With this message.
    /// @param message The message text.
    explicit InvalidOperationException(std::string message);
};

/// @brief The object has been disposed.
class VOLARINHELPER_API ObjectDisposedException : public InvalidOperationException {
public:
    /// @brief With a default message that names the object.
    /// @param objectName The disposed object's full type name.
    explicit ObjectDisposedException(const std::string& objectName);
    /// @brief With this message.
    /// @param objectName The disposed object's full type name.
    /// @param message The message text.
    ObjectDisposedException(std::string objectName, std::string message);
    /// @brief A copy, sharing the texts; moving copies too.
    ObjectDisposedException(const ObjectDisposedException&) = default;
    /// @brief Takes the other's texts, shared; moving copies too.
    /// @return This exception.
    ObjectDisposedException& operator=(const ObjectDisposedException&) = default;
    ~ObjectDisposedException() override = default;

    /// @brief The disposed object's full type name.
    /// @return Its parts joined by ".": "VolarinHelper.Device" for a Device, "app.Scanner" for a
    ///         class `app::Scanner` derived from it.
    [[nodiscard]] const std::string& get_ObjectName() const noexcept;

private:
    std::shared_ptr<const std::string> m_objectName;
};

/// @brief An argument is not acceptable: of the wrong length or sign.
///
/// Device throws it with the argument's name as the whole message ("buffer", "offset") and no
/// parameter name; its two derived kinds carry the name as parameter name beside a message.
class VOLARINHELPER_API ArgumentException : public Exception {
public:
    /// @brief With the default message and no parameter name.
    ArgumentException();
    /// @brief With this message and no parameter name.
    /// @param message The message text.
    explicit ArgumentException(std::string message);
    /// @brief With this message and parameter name.
    /// @param message The message text.
    /// @param paramName The offending parameter's name.
    ArgumentException(std::string message, std::string paramName);
    /// @brief A copy, sharing the texts; moving copies too.
    ArgumentException(const ArgumentException&) = default;
    /// @brief Takes the other's texts, shared; moving copies too.
    /// @return This exception.
    ArgumentException& operator=(const ArgumentException&) = default;
    ~ArgumentException() override = default;

    /// @brief The offending parameter's name.
    /// @return The name, or "" when none was given.
    [[nodiscard]] const std::string& get_ParamName() const noexcept;

private:
    std::shared_ptr<const std::string> m_paramName;
};

/// @brief An array argument is absent (`std::nullopt`).
class VOLARINHELPER_API ArgumentNullException : public ArgumentException {
public:
    /// @brief With a default message that names the parameter.
    /// @param paramName The absent parameter's name.
    explicit ArgumentNullException(const std::string& paramName);
    /// @brief With this message.
    /// @param paramName The absent parameter's name.
    /// @param message The message text.
    ArgumentNullException(std::string paramName, std::string message);
};

/// @brief A number lies outside its range.
class VOLARINHELPER_API ArgumentOutOfRangeException : public ArgumentException {
public:
    /// @brief With the default message and no parameter name, as for a range that no single
    ///        parameter exceeds (an offset and a count together).
    ArgumentOutOfRangeException();
    /// @brief With a default message that names the parameter.
    /// @param paramName The offending parameter's name.
    explicit ArgumentOutOfRangeException(const std::string& paramName);
    /// @brief With this message.
    /// @param paramName The offending parameter's name.
    /// @param message The message text.
    ArgumentOutOfRangeException(std::string paramName, std::string message);
};

/// @brief The scanner library could not be loaded, or lacks a function; the message names the
///        file and the loader's reason. Thrown by the first call that needs the library.
class VOLARINHELPER_API ScannerLibraryException : public Exception {
public:
    /// @brief With this message.
    /// @param message The message text.
    explicit ScannerLibraryException(std::string message);
};

/// @brief A call into the scanner library failed.
///
/// The error code is the operating system's last-error value that the failed call left
/// (`GetLastError` on Windows, `errno` elsewhere), its 32 bits kept as they are.
class VOLARINHELPER_API VolarinException : public Exception {
public:
    /// @brief With a message that gives the code in decimal and hexadecimal and, where the
    ///        operating system has one, its description.
    /// @param errorCode The last-error value.
    explicit VolarinException(std::int32_t errorCode);
    /// @brief With this message.
    /// @param errorCode The last-error value.
    /// @param message The message text.
    VolarinException(std::int32_t errorCode, std::string message);

    /// @brief The scanner library's error code.
    /// @return The code given at construction; a value with its top bit set reads negative.
    [[nodiscard]] std::int32_t get_ErrorCode() const noexcept;

protected:
    /// The code given at construction.
    std::int32_t m_ErrorCode;
};

} // namespace VolarinHelper
