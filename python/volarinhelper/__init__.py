"""VolarinHelper for Python: Volarin fingerprint scanners through the VolarinHelper C++ library.

A Device owns one open scanner; captures come back as NumPy arrays, stored data as bytes, what
the scanner reports as immutable records and enumerations, and failures as exceptions under
volarinhelper.Error.
"""

from ._errors import (
    ArgumentError,
    ArgumentNullError,
    ArgumentOutOfRangeError,
    Error,
    InvalidOperationError,
    ObjectDisposedError,
    ScannerLibraryError,
    VolarinError,
)
from ._volarinhelper import (
    VLXSCAN_INTERFACE_STATUS,
    Device,
    DeviceInfo,
    DiodesStatus,
    LogLevel,
    LogMask,
    Size,
    Version,
    VersionInfo,
)

__all__ = [
    "ArgumentError",
    "ArgumentNullError",
    "ArgumentOutOfRangeError",
    "Device",
    "DeviceInfo",
    "DiodesStatus",
    "Error",
    "InvalidOperationError",
    "LogLevel",
    "LogMask",
    "ObjectDisposedError",
    "ScannerLibraryError",
    "Size",
    "VLXSCAN_INTERFACE_STATUS",
    "Version",
    "VersionInfo",
    "VolarinError",
]
