"""The exceptions volarinhelper raises. Every one derives from Error, which carries a message."""

from __future__ import annotations

import builtins

__all__ = [
    "Error",
    "InvalidOperationError",
    "ObjectDisposedError",
    "ArgumentError",
    "ArgumentNullError",
    "ArgumentOutOfRangeError",
    "ScannerLibraryError",
    "VolarinError",
    "OperationCanceledError",
    "TimeoutError",
    "EnrolmentFailedError",
    "InvalidDataError",
]


class Error(Exception):
    """The common base of every volarinhelper exception; ``message`` is its text."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class InvalidOperationError(Error):
    """The object is in a state that does not allow the call (no device open, or one already open)."""


class ObjectDisposedError(InvalidOperationError):
    """The object has been disposed; ``object_name`` is its full type name, such as "VolarinHelper.Device"."""

    def __init__(self, message: str, object_name: str) -> None:
        super().__init__(message)
        self.object_name = object_name


class ArgumentError(Error, ValueError):
    """An argument is not acceptable. ``param_name`` is "" when none is given."""

    def __init__(self, message: str, param_name: str = "") -> None:
        super().__init__(message)
        self.param_name = param_name


class ArgumentNullError(ArgumentError, TypeError):
    """An array argument is absent."""


class ArgumentOutOfRangeError(ArgumentError):
    """A number lies outside its range."""


class ScannerLibraryError(Error):
    """The scanner library could not be loaded, or lacks a function."""


class VolarinError(Error):
    """A call into the scanner library failed; ``error_code`` is the operating system's last-error
    value left by that call, kept bit for bit."""

    def __init__(self, message: str, error_code: int) -> None:
        super().__init__(message)
        self.error_code = error_code


class OperationCanceledError(Error):
    """A wait or an auto-capture ended because its stop token was asked to stop."""


class TimeoutError(Error, builtins.TimeoutError):  # noqa: A001 - the toolkit's TimeoutException
    """An auto-capture saw no finger before its timeout."""


class EnrolmentFailedError(Error):
    """An enrolment ran out of retries: too many captures were refused."""


class InvalidDataError(Error):
    """Bytes that are no image this toolkit reads, or a damaged one."""
