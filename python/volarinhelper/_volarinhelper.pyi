"""VolarinHelper: one open fingerprint scanner, and the scanner library's device-less functions."""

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
    """Whether a scanner is connected on an interface."""

    VLXSCAN_INTERFACE_STATUS_CONNECTED = 0
    VLXSCAN_INTERFACE_STATUS_DISCONNECTED = 1

class LogMask(enum.IntFlag):
    """Where the scanner library logs to; members combine with |."""

    OFF = 0
    TO_FILE = 1
    TO_AUX = 2
    TIMESTAMP = 4

class LogLevel(enum.IntEnum):
    """How much the scanner library logs."""

    MINIMUM = 0
    OPTIMAL = 1
    FULL = 2

class DiodesStatus(enum.IntEnum):
    """What an indicator diode does."""

    TURN_OFF = 0
    TURN_ON_PERIOD = 1
    TURN_ON_PERMANENT = 255

class Size:
    """A width and a height."""

    def __init__(self, width: int, height: int) -> None: ...
    @property
    def width(self) -> int:
        """The width."""
    @property
    def height(self) -> int:
        """The height."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Version:
    """One version in four parts; a part of -1 is absent, and so is every part after it."""

    EMPTY: ClassVar[Version]
    def __init__(self, major_version_hi: int, major_version_lo: int, minor_version_hi: int, minor_version_lo: int) -> None: ...
    @property
    def major_version_hi(self) -> int:
        """The first part."""
    @property
    def major_version_lo(self) -> int:
        """The second part."""
    @property
    def minor_version_hi(self) -> int:
        """The third part."""
    @property
    def minor_version_lo(self) -> int:
        """The fourth part."""
    def to_string(self) -> str:
        """The dotted form ("1.2.0.7"), ending before the first absent part; "" when the first is absent."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class VersionInfo:
    """The versions of the scanner library, the hardware and the firmware."""

    EMPTY: ClassVar[VersionInfo]
    def __init__(self, api_version: Version, hardware_version: Version, firmware_version: Version) -> None: ...
    @property
    def api_version(self) -> Version:
        """The scanner library's version."""
    @property
    def hardware_version(self) -> Version:
        """The hardware's version."""
    @property
    def firmware_version(self) -> Version:
        """The firmware's version."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class DeviceInfo:
    """What the scanner tells of itself: its compatibility and its image size."""

    EMPTY: ClassVar[DeviceInfo]
    def __init__(self, device_compatibility: int, image_size: Size) -> None: ...
    @property
    def device_compatibility(self) -> int:
        """The device compatibility number."""
    @property
    def image_size(self) -> Size:
        """The image size in pixels."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Device:
    """One open fingerprint scanner, and the scanner library's device-less functions.

    Owns the scanner handle from a successful open() until close(), dispose() or collection, and
    releases it exactly once. Use it from one thread at a time. As a context manager it disposes
    itself at the end of the with block.
    """

    base_interface: ClassVar[int]
    """The interface that open() without a number uses, 0 to 127; settable on the class."""

    def __init__(self) -> None:
        """A device with no scanner open."""
    def __enter__(self) -> Self:
        """Returns the device itself."""
    def __exit__(self, *args: object) -> None:
        """Disposes the device."""
    def open(self, interface_number: int | None = None) -> None:
        """Opens the scanner on the base interface or, given a number 0 to 127, on that interface."""
    def close(self) -> None:
        """Releases the scanner; the device can be opened again."""
    def dispose(self) -> None:
        """Releases the scanner for good; every later call raises ObjectDisposedError."""
    @property
    def last_error_code(self) -> int:
        """The error code of the last operation that reached the scanner library; 0 after a success."""
    def get_image(self, dose: int) -> _Pixels:
        """A fingerprint image at a dose from 1 to 7, as a (height, width) uint8 array."""
    def get_dark_image(self) -> _Pixels:
        """A dark image, as a (height, width) uint8 array."""
    def get_frame(self) -> _Pixels:
        """A frame, as a (height, width) uint8 array."""
    @property
    def is_finger_present(self) -> bool:
        """Whether a finger lies on the scanner; False also when the query fails (see last_error_code)."""
    @property
    def detect_fake_finger(self) -> bool:
        """Whether the scanner refuses fake fingers."""
    @detect_fake_finger.setter
    def detect_fake_finger(self, value: bool) -> None: ...
    @property
    def fast_finger_detect_method(self) -> bool:
        """Whether the scanner detects fingers the fast way."""
    @fast_finger_detect_method.setter
    def fast_finger_detect_method(self, value: bool) -> None: ...
    @property
    def receive_long_image(self) -> bool:
        """Whether the scanner captures long images."""
    @receive_long_image.setter
    def receive_long_image(self, value: bool) -> None: ...
    @property
    def version_information(self) -> VersionInfo:
        """The versions of the scanner library, the hardware and the firmware."""
    @property
    def information(self) -> DeviceInfo:
        """The device information."""
    @property
    def image_size(self) -> Size:
        """The size of the images the scanner captures."""
    @property
    def serial_number(self) -> bytes:
        """The 8-byte serial number."""
    def set_diodes_status(self, green: DiodesStatus | int, red: DiodesStatus | int) -> None:
        """Switches the green and the red indicator diode."""
    @property
    def green_diodes_status(self) -> bool:
        """Whether the green diode is on."""
    @property
    def red_diodes_status(self) -> bool:
        """Whether the red diode is on."""
    @staticmethod
    def get_interfaces() -> list[VLXSCAN_INTERFACE_STATUS | int]:
        """The connection status of each of the 128 interfaces, in interface order."""
    @staticmethod
    def set_logging_facility_level(
        mask: LogMask | int, level: LogLevel | int, file_name: str | bytes | os.PathLike[str] | None = None
    ) -> bool:
        """Configures the scanner library's own logging; False when the library refuses."""
    @property
    def memory_size(self) -> int:
        """The size of the extended memory in bytes."""
    def save_bytes(self, buffer: _BytesLike | None) -> None:
        """Writes the 7 bytes of the plain area."""
    def restore_bytes(self) -> bytes:
        """Reads the 7 bytes of the plain area."""
    def set_authorization_code(self, buffer: _BytesLike | None) -> None:
        """Sets the 7-byte authorization code of the protected area."""
    def save_secret_bytes(self, code: _BytesLike | None, buffer: _BytesLike | None) -> None:
        """Writes the 7 bytes of the protected area, given its authorization code."""
    def restore_secret_bytes(self, code: _BytesLike | None) -> bytes:
        """Reads the 7 bytes of the protected area, given its authorization code."""
    def save_memory(self, data: _BytesLike | None, offset: int, count: int) -> None:
        """Writes the first count bytes of data into the extended memory at offset."""
    def restore_memory(self, offset: int, count: int) -> bytes:
        """Reads count bytes of the extended memory from offset."""
