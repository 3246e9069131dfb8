"""The Device from Python: life cycle, images as arrays, bytes in and out, records and enums."""

from __future__ import annotations

import array
import copy
import gc
import re
import pickle
import sys
import weakref
from pathlib import Path

import numpy as np
import pytest

import volarinhelper as vh


def test_context_manager_disposes_and_releases_the_handle(simulator) -> None:
    with vh.Device() as device:
        device.open()
        assert simulator.open_handles() == 1
    assert simulator.open_handles() == 0
    with pytest.raises(vh.ObjectDisposedError):
        device.open()


def test_context_manager_disposes_when_the_block_raises(simulator) -> None:
    with pytest.raises(KeyError), vh.Device() as device:
        device.open()
        raise KeyError("passed on")
    assert simulator.open_handles() == 0


def test_a_collected_device_releases_its_handle(simulator) -> None:
    device = vh.Device()
    device.open()
    gone = weakref.ref(device)
    del device
    gc.collect()
    assert gone() is None
    assert simulator.open_handles() == 0


def test_close_then_open_again(simulator, device) -> None:
    device.close()
    assert simulator.open_handles() == 0
    device.open(0)
    assert simulator.open_handles() == 1


@pytest.mark.parametrize("capture", ["get_image", "get_dark_image", "get_frame"])
def test_captures_are_arrays_that_own_the_library_buffer(simulator, capture: str) -> None:
    with vh.Device() as device:
        device.open()
        image = getattr(device, capture)(*([4] if capture == "get_image" else []))
    del device
    gc.collect()
    # The device is gone; the array's base is the capsule holding the bytes the library filled.
    assert image.shape == (480, 320) and image.dtype == np.uint8
    assert type(image.base).__name__ == "PyCapsule"
    assert not image.flags.owndata and image.flags.c_contiguous and image.flags.writeable
    assert sys.getrefcount(image.base) >= 2
    image[0, 0] = 7  # the memory is alive and ours
    assert int(image.sum()) > 0


@pytest.mark.parametrize(
    ("width", "height", "count", "shape"),
    [
        (320, 480, 153600, (480, 320)),
        (320, 480, 320 * 10, (10, 320)),  # fewer bytes than the picture: the whole rows there are
        (320, 480, 1000, (1, 1000)),  # no whole number of rows
        (0, 0, 0, (1, 0)),
    ],
)
def test_image_shape_follows_the_reported_size(simulator, device, width, height, count, shape) -> None:
    simulator.set_image_size(width, height, count)
    assert device.get_image(1).shape == shape


BYTES_LIKE = [
    bytes(range(7)),
    bytearray(range(7)),
    memoryview(bytes(range(7))),
    np.arange(7, dtype=np.uint8),
    array.array("B", range(7)),
]


@pytest.mark.parametrize("buffer", BYTES_LIKE, ids=lambda value: type(value).__name__)
def test_bytes_like_arguments(device, buffer) -> None:
    device.save_bytes(buffer)
    assert device.restore_bytes() == bytes(range(7))
    device.save_memory(buffer, 100, 7)
    assert device.restore_memory(100, 7) == bytes(range(7))
    device.set_authorization_code(buffer)
    device.save_secret_bytes(buffer, buffer)
    assert device.restore_secret_bytes(buffer) == bytes(range(7))


def test_none_is_the_absent_buffer(device) -> None:
    with pytest.raises(vh.ArgumentNullError) as raised:
        device.save_bytes(None)
    assert raised.value.param_name == "buffer"
    with pytest.raises(vh.ArgumentNullError) as raised:
        device.save_secret_bytes(None, bytes(7))
    assert raised.value.param_name == "code"
    # An empty array is present: the length check refuses it, not the null check.
    with pytest.raises(vh.ArgumentError) as raised:
        device.save_bytes(b"")
    assert type(raised.value) is vh.ArgumentError


def test_non_buffers_and_strided_arrays_are_refused(device) -> None:
    for wrong in ("seven b", [0] * 7, np.arange(14, dtype=np.uint8)[::2]):
        with pytest.raises(TypeError):
            device.save_bytes(wrong)


def test_a_numpy_array_passes_its_raw_bytes(device) -> None:
    data = np.array([0x0102, 0x0304], dtype="<u2")
    device.save_memory(data, 0, 4)
    assert device.restore_memory(0, 4) == b"\x02\x01\x04\x03"


def test_bytes_out(device) -> None:
    assert device.serial_number == b"VXSIM\x00\x00\x00"
    assert isinstance(device.restore_memory(0, 0), bytes) and device.restore_memory(0, 0) == b""
    assert device.memory_size == 4096


def test_records_are_immutable_values(device) -> None:
    info = device.version_information
    assert str(info.api_version) == "3.1.0.12" == info.api_version.to_string()
    assert str(vh.Version(1, 2, -1, 7)) == "1.2"
    assert str(vh.Version.EMPTY) == "0.0.0.0"
    assert device.image_size == vh.Size(width=320, height=480)
    assert device.information == vh.DeviceInfo(device_compatibility=1, image_size=vh.Size(320, 480))
    assert hash(vh.Size(1, 2)) == hash(vh.Size(1, 2)) and vh.Size(1, 2) != vh.Size(2, 1)
    assert vh.Size(1, 2) != (1, 2)
    assert repr(vh.Size(1, 2)) == "Size(width=1, height=2)"
    for record, field in ((device.image_size, "width"), (info, "api_version"), (info.api_version, "major_version_hi")):
        with pytest.raises(AttributeError):
            setattr(record, field, 1)
        with pytest.raises(AttributeError):
            record.extra = 1


def test_records_copy_and_pickle_as_values(device) -> None:
    for record in (device.image_size, device.version_information, device.information, vh.ScannerLibrary.loaded):
        for twin in (copy.copy(record), copy.deepcopy(record), pickle.loads(pickle.dumps(record))):
            assert twin == record and type(twin) is type(record)


@pytest.mark.parametrize("name", ["detect_fake_finger", "fast_finger_detect_method", "receive_long_image"])
def test_option_properties(device, name: str) -> None:
    assert getattr(device, name) is False
    setattr(device, name, True)
    assert getattr(device, name) is True
    # Only a bool: None or 0 would silently switch the option off.
    for value in (None, 0, "yes"):
        with pytest.raises(TypeError):
            setattr(device, name, value)
    assert getattr(device, name) is True


def test_the_package_has_the_version_of_the_library() -> None:
    assert vh.__version__ == vh._volarinhelper.__version__
    assert re.fullmatch(r"\d+\.\d+\.\d+", vh.__version__)


def test_diodes(device) -> None:
    device.set_diodes_status(vh.DiodesStatus.TURN_ON_PERMANENT, vh.DiodesStatus.TURN_OFF)
    assert (device.green_diodes_status, device.red_diodes_status) == (True, False)
    device.set_diodes_status(0, 1)  # plain ints are the library's values too
    assert (device.green_diodes_status, device.red_diodes_status) == (False, True)
    with pytest.raises(TypeError):
        device.set_diodes_status(256, 0)


def test_finger_presence_and_last_error(simulator, device) -> None:
    assert device.is_finger_present is True and device.last_error_code == 0
    simulator.set_finger_present(False)
    assert device.is_finger_present is False
    assert device.last_error_code == 0  # no finger is an answer, not a failure


def test_library_wide_functions(simulator) -> None:
    interfaces = vh.Device.get_interfaces()
    assert len(interfaces) == 128
    assert interfaces[0] is vh.VLXSCAN_INTERFACE_STATUS.VLXSCAN_INTERFACE_STATUS_CONNECTED
    assert interfaces[1] is vh.VLXSCAN_INTERFACE_STATUS.VLXSCAN_INTERFACE_STATUS_DISCONNECTED
    vh.Device.base_interface = 5
    assert vh.Device.base_interface == 5 and vh.Device().base_interface == 5
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.Device.base_interface = 128


@pytest.mark.parametrize("file_name", [None, "volarin.log", Path("volarin.log"), b"volarin.log"])
def test_logging_takes_text_paths_and_none(simulator, file_name) -> None:
    mask = vh.LogMask.TO_FILE | vh.LogMask.TIMESTAMP
    assert isinstance(mask, vh.LogMask) and mask == 5
    assert vh.Device.set_logging_facility_level(mask, vh.LogLevel.FULL, file_name) is True
    assert vh.Device.set_logging_facility_level(vh.LogMask.OFF, vh.LogLevel.MINIMUM) is True


def test_enum_values_are_the_libraries() -> None:
    assert [(m.name, m.value) for m in vh.DiodesStatus] == [("TURN_OFF", 0), ("TURN_ON_PERIOD", 1), ("TURN_ON_PERMANENT", 255)]
    assert [(m.name, m.value) for m in vh.LogLevel] == [("MINIMUM", 0), ("OPTIMAL", 1), ("FULL", 2)]
    assert {name: int(member) for name, member in vh.LogMask.__members__.items()} == {
        "OFF": 0,
        "TO_FILE": 1,
        "TO_AUX": 2,
        "TIMESTAMP": 4,
    }
