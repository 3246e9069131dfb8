"""The native part of volarinhelper; import volarinhelper instead."""

import array
import enum
import mmap
import os
from typing import Any, ClassVar

import numpy as np
import numpy.typing as npt
from typing_extensions import Self

# Any bytes-like object: bytes, bytearray, memoryview, array.array, mmap, a C-contiguous NumPy array.
_BytesLike = bytes | bytearray | memoryview | array.array[Any] | mmap.mmap | npt.NDArray[Any]
_Pixels = npt.NDArray[np.uint8]

class VLXSCAN_INTERFACE_STATUS(enum.IntEnum):
    """@doc"""

    VLXSCAN_INTERFACE_STATUS_CONNECTED = 0
    VLXSCAN_INTERFACE_STATUS_DISCONNECTED = 1

class LogMask(enum.IntFlag):
    """@doc"""

    OFF = 0
    TO_FILE = 1
    TO_AUX = 2
    TIMESTAMP = 4

class LogLevel(enum.IntEnum):
    """@doc"""

    MINIMUM = 0
    OPTIMAL = 1
    FULL = 2

class DiodesStatus(enum.IntEnum):
    """@doc"""

    TURN_OFF = 0
    TURN_ON_PERIOD = 1
    TURN_ON_PERMANENT = 255

class Size:
    """@doc"""

    def __init__(self, width: int, height: int) -> None: ...
    @property
    def width(self) -> int:
        """@doc"""
    @property
    def height(self) -> int:
        """@doc"""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Version:
    """@doc"""

    EMPTY: ClassVar[Version]
    def __init__(self, major_version_hi: int, major_version_lo: int, minor_version_hi: int, minor_version_lo: int) -> None: ...
    @property
    def major_version_hi(self) -> int:
        """@doc"""
    @property
    def major_version_lo(self) -> int:
        """@doc"""
    @property
    def minor_version_hi(self) -> int:
        """@doc"""
    @property
    def minor_version_lo(self) -> int:
        """@doc"""
    def to_string(self) -> str:
        """@doc"""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class VersionInfo:
    """@doc"""

    EMPTY: ClassVar[VersionInfo]
    def __init__(self, api_version: Version, hardware_version: Version, firmware_version: Version) -> None: ...
    @property
    def api_version(self) -> Version:
        """@doc"""
    @property
    def hardware_version(self) -> Version:
        """@doc"""
    @property
    def firmware_version(self) -> Version:
        """@doc"""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class DeviceInfo:
    """@doc"""

    EMPTY: ClassVar[DeviceInfo]
    def __init__(self, device_compatibility: int, image_size: Size) -> None: ...
    @property
    def device_compatibility(self) -> int:
        """@doc"""
    @property
    def image_size(self) -> Size:
        """@doc"""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Device:
    """@doc"""

    base_interface: ClassVar[int]
    """@doc"""

    def __init__(self) -> None:
        """@doc"""
    def __enter__(self) -> Self:
        """@doc"""
    def __exit__(self, *args: object) -> None:
        """@doc"""
    def open(self, interface_number: int | None = None) -> None:
        """@doc"""
    def close(self) -> None:
        """@doc"""
    def dispose(self) -> None:
        """@doc"""
    @property
    def last_error_code(self) -> int:
        """@doc"""
    def get_image(self, dose: int) -> _Pixels:
        """@doc"""
    def get_dark_image(self) -> _Pixels:
        """@doc"""
    def get_frame(self) -> _Pixels:
        """@doc"""
    @property
    def is_finger_present(self) -> bool:
        """@doc"""
    @property
    def detect_fake_finger(self) -> bool:
        """@doc"""
    @detect_fake_finger.setter
    def detect_fake_finger(self, value: bool) -> None: ...
    @property
    def fast_finger_detect_method(self) -> bool:
        """@doc"""
    @fast_finger_detect_method.setter
    def fast_finger_detect_method(self, value: bool) -> None: ...
    @property
    def receive_long_image(self) -> bool:
        """@doc"""
    @receive_long_image.setter
    def receive_long_image(self, value: bool) -> None: ...
    @property
    def version_information(self) -> VersionInfo:
        """@doc"""
    @property
    def information(self) -> DeviceInfo:
        """@doc"""
    @property
    def image_size(self) -> Size:
        """@doc"""
    @property
    def serial_number(self) -> bytes:
        """@doc"""
    def set_diodes_status(self, green: DiodesStatus | int, red: DiodesStatus | int) -> None:
        """@doc"""
    @property
    def green_diodes_status(self) -> bool:
        """@doc"""
    @property
    def red_diodes_status(self) -> bool:
        """@doc"""
    @staticmethod
    def get_interfaces() -> list[VLXSCAN_INTERFACE_STATUS | int]:
        """@doc"""
    @staticmethod
    def set_logging_facility_level(
        mask: LogMask | int, level: LogLevel | int, file_name: str | bytes | os.PathLike[str] | None = None
    ) -> bool:
        """@doc"""
    @property
    def memory_size(self) -> int:
        """@doc"""
    def save_bytes(self, buffer: _BytesLike | None) -> None:
        """@doc"""
    def restore_bytes(self) -> bytes:
        """@doc"""
    def set_authorization_code(self, buffer: _BytesLike | None) -> None:
        """@doc"""
    def save_secret_bytes(self, code: _BytesLike | None, buffer: _BytesLike | None) -> None:
        """@doc"""
    def restore_secret_bytes(self, code: _BytesLike | None) -> bytes:
        """@doc"""
    def save_memory(self, data: _BytesLike | None, offset: int, count: int) -> None:
        """@doc"""
    def restore_memory(self, offset: int, count: int) -> bytes:
        """@doc"""
