"""The native part of volarinhelper; import volarinhelper instead."""

import array
import enum
import mmap
import os
from collections.abc import Callable, Sequence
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

class SimulatorError(enum.IntEnum):
    """@doc"""

    NO_DEVICE = 19
    INVALID_HANDLE = 9
    INVALID_ARGUMENT = 22
    ACCESS_DENIED = 13
    OUT_OF_RANGE = 34
    FAKE_FINGER = 0x20000001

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

class ScannerLibraryInfo:
    """@doc"""

    def __init__(self, path: str, is_simulator: bool) -> None: ...
    @property
    def path(self) -> str:
        """@doc"""
    @property
    def is_simulator(self) -> bool:
        """@doc"""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class ScannerLibrary:
    """@doc"""

    loaded: ClassVar[ScannerLibraryInfo]
    """@doc"""

    @staticmethod
    def use_simulator() -> None:
        """@doc"""
    @staticmethod
    def use(file: str | os.PathLike[str]) -> None:
        """@doc"""

NOMINAL_RESOLUTION_PPI: int
ACCEPT_QUALITY: int
__version__: str

class Image:
    """@doc"""

    def __init__(self, pixels: npt.ArrayLike, resolution_ppi: int = 500) -> None:
        """@doc"""
    @property
    def width(self) -> int:
        """@doc"""
    @property
    def height(self) -> int:
        """@doc"""
    @property
    def resolution_ppi(self) -> int:
        """@doc"""
    @property
    def pixels(self) -> _Pixels:
        """@doc"""
    def __eq__(self, other: object) -> bool: ...

def make_image(size: Size, pixels: _BytesLike | None) -> Image:
    """@doc"""

def capture_image(device: Device, dose: int) -> Image:
    """@doc"""

def capture_dark_image(device: Device) -> Image:
    """@doc"""

def capture_frame(device: Device) -> Image:
    """@doc"""

class QualityFeedback(enum.IntFlag):
    """@doc"""

    NONE = 0
    NO_FINGER = 1
    OFF_CENTRE = 2
    PRESS_HARDER = 4
    TOO_DARK = 8
    TOO_LIGHT = 16
    SMUDGED = 32
    DRY = 64
    RIDGE_SPACING = 128

def describe_feedback(feedback: QualityFeedback | int) -> str:
    """@doc"""

def has_feedback(feedback: QualityFeedback | int, flags: QualityFeedback | int) -> bool:
    """@doc"""

class Quality:
    """@doc"""

    @property
    def score(self) -> int:
        """@doc"""
    @property
    def feedback(self) -> QualityFeedback:
        """@doc"""
    @property
    def contact_area(self) -> float:
        """@doc"""
    @property
    def contact_area_mm2(self) -> float:
        """@doc"""
    @property
    def minutiae_count(self) -> int:
        """@doc"""
    @property
    def ridge_reliability(self) -> float:
        """@doc"""
    @property
    def contrast(self) -> float:
        """@doc"""
    @property
    def orientation_certainty(self) -> float:
        """@doc"""
    @property
    def ridge_clarity(self) -> float:
        """@doc"""
    @property
    def ridge_frequency(self) -> float:
        """@doc"""
    @property
    def block_scores(self) -> _Pixels:
        """@doc"""
    @property
    def block_size(self) -> int:
        """@doc"""
    @property
    def block_columns(self) -> int:
        """@doc"""
    @property
    def block_rows(self) -> int:
        """@doc"""

def assess_quality(
    image: Image | npt.NDArray[np.uint8], minutiae: Template | None = None, *, ppi: int | None = None
) -> Quality:
    """@doc"""

def quality_map(quality: Quality, width: int, height: int) -> Image:
    """@doc"""

class FingerPosition(enum.IntEnum):
    """@doc"""

    UNKNOWN = 0
    RIGHT_THUMB = 1
    RIGHT_INDEX = 2
    RIGHT_MIDDLE = 3
    RIGHT_RING = 4
    RIGHT_LITTLE = 5
    LEFT_THUMB = 6
    LEFT_INDEX = 7
    LEFT_MIDDLE = 8
    LEFT_RING = 9
    LEFT_LITTLE = 10

class ImpressionType(enum.IntEnum):
    """@doc"""

    LIVE_SCAN_PLAIN = 0
    LIVE_SCAN_ROLLED = 1
    NON_LIVE_SCAN_PLAIN = 2
    NON_LIVE_SCAN_ROLLED = 3

class IsoCompression(enum.IntEnum):
    """@doc"""

    UNCOMPRESSED = 0
    WSQ = 2
    PNG = 5

def encode_png(image: Image | npt.NDArray[np.uint8], *, ppi: int | None = None) -> bytes:
    """@doc"""

def encode_pgm(image: Image | npt.NDArray[np.uint8], *, ppi: int | None = None) -> bytes:
    """@doc"""

def encode_wsq(
    image: Image | npt.NDArray[np.uint8], *, bit_rate: float = 0.75, comments: list[str] = [], ppi: int | None = None
) -> bytes:
    """@doc"""

def encode_iso19794_4(
    image: Image | npt.NDArray[np.uint8],
    *,
    position: FingerPosition | int = FingerPosition.UNKNOWN,
    impression: ImpressionType | int = ImpressionType.LIVE_SCAN_PLAIN,
    compression: IsoCompression | int = IsoCompression.UNCOMPRESSED,
    quality: int | None = None,
    wsq_bit_rate: float = 0.75,
    ppi: int | None = None,
) -> bytes:
    """@doc"""

def decode_image(data: _BytesLike | None, *, max_side: int = 4096, max_pixels: int = 16777216) -> Image:
    """@doc"""

def wait_for_finger(device: Device, *, timeout: float | None = 10.0, poll_interval: float = 0.05) -> bool:
    """@doc"""

def wait_for_removal(device: Device, *, timeout: float | None = 10.0, poll_interval: float = 0.05) -> bool:
    """@doc"""

class CaptureAttempt:
    """@doc"""

    @property
    def image(self) -> Image:
        """@doc"""
    @property
    def quality(self) -> Quality:
        """@doc"""
    @property
    def dose(self) -> int:
        """@doc"""
    @property
    def attempt(self) -> int:
        """@doc"""

class CaptureResult:
    """@doc"""

    @property
    def image(self) -> Image:
        """@doc"""
    @property
    def quality(self) -> Quality:
        """@doc"""
    @property
    def minutiae(self) -> Template:
        """@doc"""
    @property
    def dose(self) -> int:
        """@doc"""
    @property
    def attempts(self) -> int:
        """@doc"""
    @property
    def accepted(self) -> bool:
        """@doc"""

def auto_capture(
    device: Device,
    *,
    min_quality: int = 50,
    max_attempts: int = 5,
    initial_dose: int = 4,
    timeout: float | None = 10.0,
    poll_interval: float = 0.05,
    progress: Callable[[CaptureAttempt], object] | None = None,
) -> CaptureResult:
    """@doc"""

class MinutiaType(enum.IntEnum):
    """@doc"""

    OTHER = 0
    ENDING = 1
    BIFURCATION = 2

class TemplateFormat(enum.IntEnum):
    """@doc"""

    ISO19794_2 = 0
    ANSI378 = 1

# x, y (uint16), angle (float32), type (uint8), quality (uint8).
MINUTIA_DTYPE: np.dtype[np.void]
MAX_TEMPLATE_MINUTIAE: int
LEAST_MINUTIAE_RESOLUTION_PPI: int
GREATEST_MINUTIAE_RESOLUTION_PPI: int
_Minutiae = npt.NDArray[np.void]

class Template:
    """@doc"""

    def __init__(
        self,
        width: int,
        height: int,
        minutiae: npt.ArrayLike | None = None,
        *,
        resolution_ppi: int = 500,
        position: FingerPosition | int = FingerPosition.UNKNOWN,
        impression: ImpressionType | int = ImpressionType.LIVE_SCAN_PLAIN,
        quality: int = 0,
    ) -> None:
        """@doc"""
    @property
    def width(self) -> int:
        """@doc"""
    @property
    def height(self) -> int:
        """@doc"""
    @property
    def resolution_ppi(self) -> int:
        """@doc"""
    @property
    def position(self) -> FingerPosition | int:
        """@doc"""
    @property
    def impression(self) -> ImpressionType | int:
        """@doc"""
    @property
    def quality(self) -> int:
        """@doc"""
    @property
    def minutiae(self) -> _Minutiae:
        """@doc"""
    def __eq__(self, other: object) -> bool: ...

def extract_minutiae(image: Image | npt.ArrayLike, *, ppi: int | None = None) -> Template:
    """@doc"""

def encode_template(views: Template | list[Template], format: TemplateFormat | int = TemplateFormat.ISO19794_2) -> bytes:
    """@doc"""

def decode_template(data: _BytesLike | None) -> list[Template]:
    """@doc"""

def draw_minutiae(
    image: Image | npt.ArrayLike, minutiae: Template | npt.ArrayLike, *, ppi: int | None = None
) -> bytes:
    """@doc"""

DEFAULT_FALSE_MATCH_RATE: float
LEAST_FALSE_MATCH_RATE: float
GREATEST_FALSE_MATCH_RATE: float
MAX_GALLERY_NAME_LENGTH: int
MAX_GALLERY_VIEWS: int

def compare(probe: Template, candidate: Template) -> float:
    """@doc"""

def threshold_for_false_match_rate(false_match_rate: float) -> float:
    """@doc"""

class Candidate:
    """@doc"""

    @property
    def name(self) -> str:
        """@doc"""
    @property
    def score(self) -> float:
        """@doc"""
    def __eq__(self, other: object) -> bool: ...

class Gallery:
    """@doc"""

    def __init__(self) -> None:
        """@doc"""
    def add(self, name: str, view: Template) -> None:
        """@doc"""
    def remove(self, name: str) -> bool:
        """@doc"""
    def __contains__(self, name: object) -> bool:
        """@doc"""
    def __len__(self) -> int:
        """@doc"""
    def names(self) -> list[str]:
        """@doc"""
    def views(self, name: str) -> list[Template]:
        """@doc"""
    def memory_usage(self) -> int:
        """@doc"""
    def identify(
        self, probe: Template, *, false_match_rate: float = 0.0001, threshold: float | None = None
    ) -> list[Candidate]:
        """@doc"""
    def save(self, folder: str | os.PathLike[str]) -> None:
        """@doc"""
    @staticmethod
    def load(folder: str | os.PathLike[str]) -> Gallery:
        """@doc"""
    @staticmethod
    def file_name_for(name: str) -> str:
        """@doc"""

class EnrolStage(enum.IntEnum):
    """@doc"""

    CAPTURE = 0
    QUALITY = 1
    LIFT = 2
    REFUSED = 3
    ACCEPTED = 4

class EnrolRefusal(enum.IntEnum):
    """@doc"""

    NONE = 0
    LOW_QUALITY = 1
    MISMATCH = 2

class EnrolProgress:
    """@doc"""

    @property
    def stage(self) -> EnrolStage:
        """@doc"""
    @property
    def capture(self) -> int:
        """@doc"""
    @property
    def captures(self) -> int:
        """@doc"""
    @property
    def retries_left(self) -> int:
        """@doc"""
    @property
    def refusal(self) -> EnrolRefusal:
        """@doc"""
    @property
    def score(self) -> float:
        """@doc"""
    @property
    def attempt(self) -> CaptureAttempt | None:
        """@doc"""
    @property
    def minutiae(self) -> Template | None:
        """@doc"""

class Enrolment:
    """@doc"""

    def __init__(self, templates: Sequence[Template]) -> None: ...
    @property
    def templates(self) -> list[Template]:
        """@doc"""
    @property
    def images(self) -> list[Image]:
        """@doc"""
    @property
    def refused(self) -> int:
        """@doc"""

class Verification:
    """@doc"""

    @property
    def match(self) -> bool:
        """@doc"""
    @property
    def score(self) -> float:
        """@doc"""
    @property
    def threshold(self) -> float:
        """@doc"""
    @property
    def probe(self) -> Image:
        """@doc"""
    @property
    def minutiae(self) -> Template:
        """@doc"""

class Identification:
    """@doc"""

    @property
    def candidates(self) -> list[Candidate]:
        """@doc"""
    @property
    def threshold(self) -> float:
        """@doc"""
    @property
    def probe(self) -> Image:
        """@doc"""
    @property
    def minutiae(self) -> Template:
        """@doc"""

def enrol(
    device: Device,
    *,
    captures: int = 3,
    max_retries: int = 3,
    false_match_rate: float = 0.0001,
    keep_images: bool = False,
    progress: Callable[[EnrolProgress], object] | None = None,
    min_quality: int = 50,
    max_attempts: int = 5,
    initial_dose: int = 4,
    timeout: float | None = 10.0,
    poll_interval: float = 0.05,
) -> Enrolment:
    """@doc"""

def verify(
    device: Device,
    enrolment: Enrolment,
    *,
    false_match_rate: float = 0.0001,
    min_quality: int = 50,
    max_attempts: int = 5,
    initial_dose: int = 4,
    timeout: float | None = 10.0,
    poll_interval: float = 0.05,
) -> Verification:
    """@doc"""

def identify(
    device: Device,
    gallery: Gallery,
    *,
    false_match_rate: float = 0.0001,
    min_quality: int = 50,
    max_attempts: int = 5,
    initial_dose: int = 4,
    timeout: float | None = 10.0,
    poll_interval: float = 0.05,
) -> Identification:
    """@doc"""
