"""The capture toolkit from Python: images, quality, files, waits, auto-capture and Ctrl-C."""

from __future__ import annotations

import gc
import os
import signal
import threading
import time

import numpy as np
import pytest

import volarinhelper as vh


def test_scanner_library_is_the_simulator() -> None:
    loaded = vh.ScannerLibrary.loaded
    assert loaded.is_simulator and loaded.path.endswith("libvlxVolarin.so")
    assert loaded == vh.ScannerLibraryInfo(path=loaded.path, is_simulator=True)
    with pytest.raises(AttributeError):
        loaded.path = "elsewhere"  # type: ignore[misc]


@pytest.mark.parametrize("capture", [lambda d: vh.capture_image(d, 4), vh.capture_dark_image, vh.capture_frame])
def test_captured_images_own_their_pixels(device, capture) -> None:
    image = capture(device)
    pixels = image.pixels
    del image
    gc.collect()
    assert pixels.shape == (480, 320) and pixels.dtype == np.uint8
    assert isinstance(pixels.base, vh.Image) and not pixels.flags.writeable
    assert int(pixels.max()) > 0  # the image's bytes are still there


def test_image_from_an_array_and_make_image() -> None:
    grey = np.arange(12, dtype=np.uint8).reshape(3, 4)
    image = vh.Image(grey, resolution_ppi=1000)
    assert (image.width, image.height, image.resolution_ppi) == (4, 3, 1000)
    assert np.array_equal(image.pixels, grey)
    grey[0, 0] = 99  # a copy was made
    assert image.pixels[0, 0] == 0
    assert vh.make_image(vh.Size(4, 3), bytes(range(12))) == vh.Image(np.arange(12, dtype=np.uint8).reshape(3, 4))
    with pytest.raises(vh.InvalidOperationError):
        vh.make_image(vh.Size(4, 3), bytes(11))
    with pytest.raises(vh.ArgumentError):
        vh.Image(np.zeros(5, dtype=np.uint8))


def test_quality_of_a_capture_and_of_an_empty_sensor(simulator, device) -> None:
    good = vh.assess_quality(vh.capture_image(device, 4))
    assert good.score >= vh.ACCEPT_QUALITY and good.feedback == vh.QualityFeedback.NONE
    assert good.block_scores.shape == (good.block_rows, good.block_columns)
    assert vh.describe_feedback(good.feedback) == "good"
    simulator.set_finger_present(False)
    empty = vh.assess_quality(vh.capture_image(device, 4))
    assert vh.has_feedback(empty.feedback, vh.QualityFeedback.NO_FINGER) and empty.score < vh.ACCEPT_QUALITY
    assert isinstance(empty.feedback, vh.QualityFeedback)
    picture = vh.quality_map(good, 320, 480)
    assert (picture.width, picture.height) == (320, 480)


@pytest.mark.parametrize(
    "encode",
    [
        vh.encode_png,
        vh.encode_pgm,
        vh.encode_iso19794_4,
        lambda image: vh.encode_iso19794_4(image, position=vh.FingerPosition.LEFT_INDEX, compression=vh.IsoCompression.PNG, quality=70),
    ],
)
def test_files_round_trip(device, encode) -> None:
    image = vh.capture_image(device, 4)
    data = encode(image)
    assert isinstance(data, bytes)
    for given in (data, bytearray(data), memoryview(data), np.frombuffer(data, dtype=np.uint8)):
        assert vh.decode_image(given).pixels.tobytes() == image.pixels.tobytes()


def test_wsq_round_trip(device) -> None:
    image = vh.capture_image(device, 4)
    data = vh.encode_wsq(image, bit_rate=2.25, comments=["a note"])
    assert abs(len(data) * 8 / (image.width * image.height) - 2.25) < 0.225 and b"a note" in data
    decoded = vh.decode_image(data)
    assert (decoded.width, decoded.height) == (image.width, image.height)
    error = decoded.pixels.astype(np.int32) - image.pixels.astype(np.int32)
    assert np.sqrt(np.mean(error**2)) < 8
    record = vh.encode_iso19794_4(image, compression=vh.IsoCompression.WSQ, quality=50, wsq_bit_rate=0.75)
    assert record[29] == 2 and vh.decode_image(record).width == image.width
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.encode_wsq(image, bit_rate=0)


def test_bad_files() -> None:
    with pytest.raises(vh.InvalidDataError):
        vh.decode_image(b"not an image")
    with pytest.raises(vh.ArgumentNullError):
        vh.decode_image(None)


def test_waits(simulator, device) -> None:
    assert vh.wait_for_finger(device, timeout=0) is True
    simulator.set_finger_present(False)
    started = time.monotonic()
    assert vh.wait_for_finger(device, timeout=0.1, poll_interval=0.01) is False
    assert time.monotonic() - started >= 0.1
    assert vh.wait_for_removal(device, timeout=0) is True
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.wait_for_finger(device, timeout=-1)
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.wait_for_finger(device, poll_interval=0)


def test_a_failed_query_during_a_wait_keeps_its_code(simulator, device) -> None:
    simulator.fail("vlxScanIsFingerPresent", 5, 1)
    with pytest.raises(vh.VolarinError) as raised:
        vh.wait_for_finger(device, timeout=1)
    assert raised.value.error_code == 5


def test_other_python_threads_run_during_a_wait(simulator, device) -> None:
    # Only another Python thread can end this wait: it lays the finger on the scanner.
    simulator.set_finger_present(False)
    threading.Timer(0.2, simulator.set_finger_present, (True,)).start()
    assert vh.wait_for_finger(device, timeout=30, poll_interval=0.01) is True


@pytest.mark.skipif(os.name != "posix", reason="sends SIGINT to itself")
@pytest.mark.parametrize(
    "wait",
    [
        lambda d: vh.wait_for_finger(d, timeout=None, poll_interval=30),
        lambda d: vh.auto_capture(d, timeout=None, poll_interval=30),
    ],
    ids=["wait_for_finger", "auto_capture"],
)
def test_ctrl_c_ends_a_wait_at_once(simulator, device, wait) -> None:
    simulator.set_finger_present(False)
    threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        wait(device)
    # Ended by Ctrl-C in the middle of a 30 s poll interval, not at its end; the margin leaves
    # room for a loaded machine.
    assert time.monotonic() - started < 15
    assert device.is_finger_present is False  # the device is usable afterwards


def test_auto_capture_reports_each_attempt(device) -> None:
    attempts: list[vh.CaptureAttempt] = []
    result = vh.auto_capture(device, min_quality=100, max_attempts=3, progress=attempts.append)
    assert [attempt.attempt for attempt in attempts] == [1, 2, 3] and result.attempts == 3
    assert not result.accepted and result.quality.score == max(a.quality.score for a in attempts)
    assert all(1 <= attempt.dose <= 7 and attempt.image.pixels.shape == (480, 320) for attempt in attempts)
    accepted = vh.auto_capture(device)
    assert accepted.accepted and accepted.attempts == 1 and accepted.dose == 4


def test_what_the_progress_callable_raises_ends_the_capture(device) -> None:
    def give_up(attempt: vh.CaptureAttempt) -> None:
        raise LookupError(f"stop at {attempt.attempt}")

    with pytest.raises(LookupError, match="stop at 1"):
        vh.auto_capture(device, min_quality=100, progress=give_up)


def test_auto_capture_errors(simulator, device) -> None:
    simulator.set_finger_present(False)
    with pytest.raises(vh.TimeoutError) as raised:
        vh.auto_capture(device, timeout=0.05, poll_interval=0.01)
    assert isinstance(raised.value, TimeoutError)  # the built-in one too
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.auto_capture(device, max_attempts=0)


def test_functions_that_take_an_image_take_a_capture_too(device) -> None:
    capture = device.get_image(4)
    image = vh.Image(capture)
    assert vh.decode_image(vh.encode_png(capture)) == image
    assert vh.decode_image(vh.encode_pgm(capture)) == image
    assert vh.decode_image(vh.encode_iso19794_4(capture, ppi=1000)).resolution_ppi == 1000
    assert vh.assess_quality(capture).score == vh.assess_quality(image).score
    with pytest.warns(UserWarning, match="the image states 500 ppi; ppi=1000 is used"):
        assert vh.decode_image(vh.encode_png(image, ppi=1000)).resolution_ppi == 1000
    with pytest.raises(TypeError):
        vh.encode_png(b"\0" * 4)


@pytest.mark.parametrize(
    ("pixels", "error"),
    [
        (np.zeros((2, 2), dtype=np.float64), TypeError),
        (np.array([[np.nan, 1]]), TypeError),
        (np.array([[-1, 2]]), vh.ArgumentOutOfRangeError),
        (np.array([[256, 2]]), vh.ArgumentOutOfRangeError),
        ([[0.5, 1]], TypeError),
    ],
)
def test_image_refuses_what_is_no_grey_value(pixels, error) -> None:
    with pytest.raises(error):
        vh.Image(pixels)


def test_image_takes_integers_of_any_type_and_a_positive_resolution() -> None:
    assert vh.Image([[0, 255]]).pixels.tolist() == [[0, 255]]
    assert vh.Image(np.array([[7]], dtype=np.int64)).pixels.tolist() == [[7]]
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.Image([[1]], resolution_ppi=0)


def test_decode_limits_are_keyword_arguments() -> None:
    png = vh.encode_png(vh.Image(np.zeros((10, 20), dtype=np.uint8)))
    assert vh.decode_image(png).width == 20
    with pytest.raises(vh.InvalidDataError, match="20 x 10"):
        vh.decode_image(png, max_side=16)
    with pytest.raises(vh.InvalidDataError):
        vh.decode_image(png, max_pixels=199)


def test_capture_result_reads_as_its_fields(device) -> None:
    text = repr(vh.auto_capture(device))
    assert text.startswith("CaptureResult(accepted=True, attempts=1, dose=4, quality=Quality(score="), text
    assert text.endswith("image=Image(width=320, height=480, resolution_ppi=500))"), text
