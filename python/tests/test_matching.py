"""Matching from Python: comparing templates, thresholds by false-match rate, and the gallery."""

from __future__ import annotations

from pathlib import Path

import pytest
from conftest import Simulator

import volarinhelper as vh


@pytest.fixture
def fingers(device: vh.Device, simulator: Simulator) -> list[list[vh.Template]]:
    """Two captures of each of three of the simulator's fingers."""
    views = []
    for identity in (1, 2, 3):
        simulator.set_finger_identity(identity)
        views.append([vh.extract_minutiae(vh.capture_image(device, 4)) for _ in range(2)])
    return views


def test_the_same_finger_matches_at_the_default_rate_and_others_do_not(fingers: list[list[vh.Template]]) -> None:
    decision = vh.threshold_for_false_match_rate(vh.DEFAULT_FALSE_MATCH_RATE)
    assert vh.DEFAULT_FALSE_MATCH_RATE == 0.0001
    for index, (first, second) in enumerate(fingers):
        assert vh.compare(first, second) >= decision
        for other in fingers[index + 1:]:
            assert vh.compare(first, other[0]) < decision
    assert vh.compare(vh.Template(320, 480), fingers[0][0]) == 0
    assert vh.threshold_for_false_match_rate(0.01) < decision
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.threshold_for_false_match_rate(0.5)


def test_a_gallery_identifies_saves_and_loads(fingers: list[list[vh.Template]], tmp_path: Path) -> None:
    gallery = vh.Gallery()
    for identity, (first, _) in enumerate(fingers, start=1):
        gallery.add(f"finger {identity}", first)
    assert len(gallery) == 3 and "finger 2" in gallery and gallery.names() == ["finger 1", "finger 2", "finger 3"]
    found = gallery.identify(fingers[1][1])
    assert [candidate.name for candidate in found] == ["finger 2"]
    assert found[0].score >= vh.threshold_for_false_match_rate(vh.DEFAULT_FALSE_MATCH_RATE)
    assert len(gallery.identify(fingers[1][1], threshold=0)) == 3
    assert gallery.identify(fingers[1][1], false_match_rate=0.01)[0].name == "finger 2"

    gallery.add("../Eve", fingers[2][1])
    gallery.save(tmp_path / "gallery")
    assert sorted(path.name for path in (tmp_path / "gallery").iterdir()) == [
        "%2E%2E%2F%45ve.fmr", "finger%201.fmr", "finger%202.fmr", "finger%203.fmr"]
    loaded = vh.Gallery.load(str(tmp_path / "gallery"))
    assert loaded.names() == gallery.names() and loaded.views("finger 1") == gallery.views("finger 1")
    assert loaded.identify(fingers[0][1]) == gallery.identify(fingers[0][1])
    assert loaded.remove("../Eve") and not loaded.remove("../Eve")

    with pytest.raises(vh.ArgumentError):
        gallery.add("line\nbreak", fingers[0][0])
    with pytest.raises(OSError):
        vh.Gallery.load(tmp_path / "nothing")
