"""Every C++ exception arrives as its Python class, with its attributes."""

from __future__ import annotations

import os

import pytest

import volarinhelper as vh


def test_hierarchy() -> None:
    assert issubclass(vh.ObjectDisposedError, vh.InvalidOperationError)
    for argument_error in (vh.ArgumentError, vh.ArgumentNullError, vh.ArgumentOutOfRangeError):
        assert issubclass(argument_error, vh.ArgumentError) and issubclass(argument_error, ValueError)
    assert issubclass(vh.ArgumentNullError, TypeError)
    assert not issubclass(vh.ArgumentOutOfRangeError, TypeError)
    for error in (vh.InvalidOperationError, vh.ScannerLibraryError, vh.VolarinError):
        assert issubclass(error, vh.Error) and not issubclass(error, ValueError)


def raise_disposed() -> None:
    device = vh.Device()
    device.dispose()
    device.get_image(4)


def raise_not_open() -> None:
    vh.Device().get_frame()


def raise_open_twice() -> None:
    with vh.Device() as device:
        device.open()
        device.open()


def with_device(action):
    def run() -> None:
        with vh.Device() as device:
            device.open()
            action(device)

    return run


CASES = [
    (raise_disposed, vh.ObjectDisposedError, {"object_name": "VolarinHelper.Device"}),
    (raise_not_open, vh.InvalidOperationError, {}),
    (raise_open_twice, vh.InvalidOperationError, {}),
    (lambda: vh.Device().open(128), vh.ArgumentOutOfRangeError, {"param_name": "interfaceNumber"}),
    (with_device(lambda d: d.get_image(0)), vh.ArgumentOutOfRangeError, {"param_name": "dose"}),
    (with_device(lambda d: d.set_authorization_code(None)), vh.ArgumentNullError, {"param_name": "buffer"}),
    (with_device(lambda d: d.save_bytes(bytes(6))), vh.ArgumentError, {"param_name": ""}),
    (with_device(lambda d: d.restore_memory(-1, 1)), vh.ArgumentError, {"message": "offset", "param_name": ""}),
    (lambda: vh.Device().open(3), vh.VolarinError, {"error_code": vh.SimulatorError.NO_DEVICE}),
]


@pytest.mark.parametrize(("action", "error", "attributes"), CASES)
def test_exception_and_attributes(action, error, attributes) -> None:
    with pytest.raises(error) as raised:
        action()
    assert type(raised.value) is error
    assert str(raised.value) == raised.value.message and raised.value.message
    for name, value in attributes.items():
        assert getattr(raised.value, name) == value


@pytest.mark.parametrize("code", [31, 0x20000001, -2])
def test_a_scripted_library_failure_keeps_its_code(simulator, device, code: int) -> None:
    simulator.fail("vlxScanGetImage2", code & 0xFFFFFFFF)
    with pytest.raises(vh.VolarinError) as raised:
        device.get_image(4)
    assert raised.value.error_code == code == device.last_error_code
    assert str(code) in str(raised.value)
    device.get_image(4)  # only the one call was scripted
    assert device.last_error_code == 0


def test_a_refused_fake_finger(simulator, device) -> None:
    simulator.library.vlxsimSetFakeFinger(1)
    device.detect_fake_finger = True
    with pytest.raises(vh.VolarinError) as raised:
        device.get_image(4)
    assert raised.value.error_code == vh.SimulatorError.FAKE_FINGER == 0x20000001


def test_a_wrong_authorization_code_reads_as_the_simulators_code(simulator, device) -> None:
    with pytest.raises(vh.VolarinError) as raised:
        device.restore_secret_bytes(bytes([1] * 7))
    assert vh.SimulatorError(raised.value.error_code) is vh.SimulatorError.ACCESS_DENIED


def test_the_classes_can_be_raised_by_python_code_too() -> None:
    error = vh.VolarinError("refused", error_code=5)
    assert (error.message, error.error_code, str(error)) == ("refused", 5, "refused")
    assert vh.ArgumentNullError("absent", "data").param_name == "data"
    assert vh.ObjectDisposedError("gone", "app.Scanner").object_name == "app.Scanner"


@pytest.mark.skipif(os.name != "posix", reason="POSIX error numbers")
def test_failure_message_names_the_code_in_hex(simulator, device) -> None:
    simulator.fail("vlxScanGetImageSize", 13)
    with pytest.raises(vh.VolarinError, match=r"13 \(0x0000000D\)"):
        device.image_size
