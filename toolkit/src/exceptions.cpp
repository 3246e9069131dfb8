#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Wait.hpp>

#include <utility>

namespace VolarinHelper::Toolkit {

OperationCanceledException::OperationCanceledException() : Exception("The operation was canceled.") {}

OperationCanceledException::OperationCanceledException(std::string message) : Exception(std::move(message)) {}

TimeoutException::TimeoutException() : Exception("The operation has timed out.") {}

TimeoutException::TimeoutException(std::string message) : Exception(std::move(message)) {}

InvalidDataException::InvalidDataException(std::string message) : Exception(std::move(message)) {}

} // namespace VolarinHelper::Toolkit
