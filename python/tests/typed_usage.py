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
