"""Minutiae and templates from Python: extraction, the records, arrays in and out, and drawing."""

from __future__ import annotations

import os
import struct
import warnings
from pathlib import Path

import numpy as np
import pytest

import volarinhelper as vh

PRINTS = Path(os.environ.get("VOLARINHELPER_PRINTS_DIR", ""))


@pytest.fixture
def capture(device: vh.Device) -> vh.Image:
    return vh.capture_image(device, 4)


def test_minutiae_of_an_image_or_its_pixels_as_a_structured_array(capture: vh.Image) -> None:
    found = vh.extract_minutiae(capture)
    assert (found.width, found.height, found.resolution_ppi) == (320, 480, 500)
    assert found.position == vh.FingerPosition.UNKNOWN and found.impression == vh.ImpressionType.LIVE_SCAN_PLAIN
    minutiae = found.minutiae
    assert minutiae.dtype == vh.MINUTIA_DTYPE and len(minutiae) > 10
    assert [minutiae.dtype[name] for name in ("x", "y", "angle", "type", "quality")] == [
        np.dtype(np.uint16), np.dtype(np.uint16), np.dtype(np.float32), np.dtype(np.uint8), np.dtype(np.uint8)]
    assert set(minutiae["type"]) <= {vh.MinutiaType.ENDING, vh.MinutiaType.BIFURCATION}
    assert (minutiae["x"] < 320).all() and (minutiae["y"] < 480).all() and (minutiae["angle"] < 360).all()
    assert not minutiae.flags.writeable
    assert vh.extract_minutiae(capture.pixels) == found


def test_ppi_fills_an_arrays_resolution_and_overrides_an_images_with_a_warning(capture: vh.Image) -> None:
    assert vh.extract_minutiae(capture.pixels, ppi=1000).resolution_ppi == 1000
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert vh.extract_minutiae(capture, ppi=500).resolution_ppi == 500
    with pytest.warns(UserWarning, match="the image states 500 ppi; ppi=1000 is used"):
        assert vh.extract_minutiae(capture, ppi=1000).resolution_ppi == 1000
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.extract_minutiae(capture.pixels, ppi=100)


def test_records_are_bytes_that_read_back_every_view(capture: vh.Image) -> None:
    found = vh.extract_minutiae(capture)
    for layout, step in ((vh.TemplateFormat.ISO19794_2, 360 / 256), (vh.TemplateFormat.ANSI378, 2)):
        record = vh.encode_template(found, layout)
        assert isinstance(record, bytes) and record.startswith(b"FMR\0 20\0") and len(record) <= 1024
        (view,) = vh.decode_template(bytearray(record))
        assert (view.width, view.height, view.resolution_ppi, view.quality) == (320, 480, 500, found.quality)
        for field in ("x", "y", "type", "quality"):
            assert np.array_equal(view.minutiae[field], found.minutiae[field])
        turn = np.abs(view.minutiae["angle"] - found.minutiae["angle"]) % 360
        assert (np.minimum(turn, 360 - turn) <= step / 2 + 1e-4).all()
    second = vh.Template(320, 480, found.minutiae[:3], position=vh.FingerPosition.LEFT_RING, quality=7)
    views = vh.decode_template(vh.encode_template([found, second]))
    assert len(views) == 2 and (views[1].position, views[1].quality) == (vh.FingerPosition.LEFT_RING, 7)
    assert vh.encode_template(views[1]) == vh.encode_template(second)  # the same but for rounded angles


def test_a_template_takes_any_array_with_the_fields() -> None:
    minutiae = np.zeros(2, dtype=[("quality", "i8"), ("type", "i4"), ("angle", "f8"), ("y", "i2"), ("x", "u8"),
                                  ("extra", "f4")])
    minutiae["x"], minutiae["y"], minutiae["angle"], minutiae["type"] = [1, 9], [2, 8], [45, 90], [1, 2]
    made = vh.Template(10, 10, minutiae, resolution_ppi=1000)
    assert made.minutiae.tolist() == [(1, 2, 45.0, 1, 0), (9, 8, 90.0, 2, 0)]
    assert vh.Template(10, 10).minutiae.shape == (0,)
    for wrong, error in ((np.zeros(3), vh.ArgumentError), ([(1, 2)], vh.ArgumentError),
                         (np.zeros((2, 2), dtype=vh.MINUTIA_DTYPE), vh.ArgumentError)):
        with pytest.raises(error, match="structured array"):
            vh.Template(10, 10, wrong)
    minutiae["x"][1] = 70000
    with pytest.raises(vh.ArgumentOutOfRangeError, match="minutia 1 has the x 70000"):
        vh.Template(100000, 10, minutiae)


def test_what_cannot_be_written_or_read_raises() -> None:
    outside = vh.Template(10, 10, np.array([(10, 0, 0, 1, 0)], dtype=vh.MINUTIA_DTYPE))
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.encode_template(outside)
    with pytest.raises(vh.ArgumentError):
        vh.encode_template([])
    record = vh.encode_template(vh.Template(10, 10, np.array([(1, 1, 0, 1, 0)], dtype=vh.MINUTIA_DTYPE)))
    for damaged in (record[:-1], b"FMR\0 20\0" + bytes(20), b"not a record"):
        with pytest.raises(vh.InvalidDataError):
            vh.decode_template(damaged)
    with pytest.raises(vh.ArgumentNullError):
        vh.decode_template(None)


def test_records_of_another_program_read() -> None:
    path = PRINTS / "sourceafis" / "iso-probe.dat"
    if not path.is_file():
        pytest.skip("the shared prints are not at hand")
    (view,) = vh.decode_template(path.read_bytes())
    assert (view.width, view.height, view.resolution_ppi, len(view.minutiae)) == (224, 288, 500, 38)
    assert view.minutiae[0].tolist() == (78, 13, 30 * 360 / 256, vh.MinutiaType.ENDING, 0)


def test_drawn_minutiae_are_a_colour_png_of_the_image(capture: vh.Image) -> None:
    found = vh.extract_minutiae(capture)
    for drawn in (vh.draw_minutiae(capture, found), vh.draw_minutiae(capture.pixels, found.minutiae, ppi=1000)):
        assert drawn.startswith(b"\x89PNG\r\n\x1a\n")
        assert struct.unpack(">IIBB", drawn[16:26]) == (320, 480, 8, 2)
    assert vh.decode_image(vh.draw_minutiae(capture.pixels, found, ppi=1000)).resolution_ppi == 1000
