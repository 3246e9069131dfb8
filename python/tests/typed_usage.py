"""Typical use, checked by mypy against the package's stubs (never run)."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

import volarinhelper as vh


def capture(interface: int | None) -> tuple[npt.NDArray[np.uint8], str, int]:
    with vh.Device() as device:
        device.open(interface)
        device.detect_fake_finger = True
        image = device.get_image(4)
        version: str = str(device.version_information.api_version)
        size: vh.Size = device.image_size
        device.save_memory(bytearray(4), 0, 4)
        device.save_bytes(np.zeros(7, dtype=np.uint8))
        data: bytes = device.restore_memory(0, 4) + device.serial_number
        device.set_diodes_status(vh.DiodesStatus.TURN_ON_PERMANENT, vh.DiodesStatus.TURN_OFF)
        vh.Device.base_interface = 1
        vh.Device.set_logging_facility_level(vh.LogMask.TO_FILE | vh.LogMask.TIMESTAMP, vh.LogLevel.FULL, "scanner.log")
        return image, version, size.width * size.height + len(data)


def code_of(error: vh.Error) -> int:
    if isinstance(error, vh.VolarinError):
        return error.error_code
    if isinstance(error, vh.ArgumentError):
        return len(error.param_name)
    return 0


def recognise(image: vh.Image, pixels: npt.NDArray[np.uint8]) -> tuple[bytes, list[vh.Template], int]:
    found: vh.Template = vh.extract_minutiae(image)
    from_array = vh.extract_minutiae(pixels, ppi=1000)
    record: bytes = vh.encode_template([found, from_array], vh.TemplateFormat.ANSI378)
    drawn: bytes = vh.draw_minutiae(pixels, found.minutiae, ppi=1000)
    made = vh.Template(found.width, found.height, np.zeros(3, dtype=vh.MINUTIA_DTYPE), quality=50)
    views = vh.decode_template(vh.encode_template(made) + drawn[:0])
    return record, views, int(found.minutiae["x"].sum())
