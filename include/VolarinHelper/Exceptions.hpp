// The exceptions VolarinHelper throws. Every one derives from Exception, which carries a message.
#pragma once

#include <VolarinHelper/Export.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace VolarinHelper {

// The common base. Copies share the message, so copying an exception never throws. A move is a
// copy too: a moved-from exception keeps its message, and every member stays readable.
class VOLARINHELPER_API Exception : public std::exception {
public:
    explicit Exception(std::string message);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override = default;

    [[nodiscard]] const char* what() const noexcept override;
    [[nodiscard]] const std::string& get_Message() const noexcept;

private:
    std::shared_ptr<const std::string> m_message;
};

// The object is in a state that does not allow the call (no device open, or one already open).
class VOLARINHELPER_API InvalidOperationException : public Exception {
public:
    InvalidOperationException();
    explicit InvalidOperationException(std::string message);
};

// The object has been disposed; the object name is its full type name, such as "VolarinHelper.Device".
class VOLARINHELPER_API ObjectDisposedException : public InvalidOperationException {
public:
    explicit ObjectDisposedException(const std::string& objectName);
    ObjectDisposedException(std::string objectName, std::string message);
    ObjectDisposedException(const ObjectDisposedException&) = default;
    ObjectDisposedException& operator=(const ObjectDisposedException&) = default;
    ~ObjectDisposedException() override = default;

    [[nodiscard]] const std::string& get_ObjectName() const noexcept;

private:
    std::shared_ptr<const std::string> m_objectName;
};

// An argument is not acceptable. The parameter name is "" when none is given.
class VOLARINHELPER_API ArgumentException : public Exception {
public:
    ArgumentException();
    explicit ArgumentException(std::string message);
    ArgumentException(std::string message, std::string paramName);
    ArgumentException(const ArgumentException&) = default;
    ArgumentException& operator=(const ArgumentException&) = default;
    ~ArgumentException() override = default;

    [[nodiscard]] const std::string& get_ParamName() const noexcept;

private:
    std::shared_ptr<const std::string> m_paramName;
};

// An array argument is absent.
class VOLARINHELPER_API ArgumentNullException : public ArgumentException {
public:
    explicit ArgumentNullException(const std::string& paramName);
    ArgumentNullException(std::string paramName, std::string message);
};

// A number lies outside its range.
class VOLARINHELPER_API ArgumentOutOfRangeException : public ArgumentException {
public:
    ArgumentOutOfRangeException();
    explicit ArgumentOutOfRangeException(const std::string& paramName);
    ArgumentOutOfRangeException(std::string paramName, std::string message);
};

// The scanner library could not be loaded, or lacks a function.
class VOLARINHELPER_API ScannerLibraryException : public Exception {
public:
    explicit ScannerLibraryException(std::string message);
};

// A call into the scanner library failed; the error code is the operating system's last-error
// value left by that call, kept bit for bit.
class VOLARINHELPER_API VolarinException : public Exception {
public:
    explicit VolarinException(std::int32_t errorCode);
    VolarinException(std::int32_t errorCode, std::string message);

    [[nodiscard]] std::int32_t get_ErrorCode() const noexcept;

protected:
    std::int32_t m_ErrorCode;
};

} // namespace VolarinHelper
