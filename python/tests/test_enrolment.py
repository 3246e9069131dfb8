"""Enrolment, verification and identification on the simulator's finger that lifts between captures."""

from __future__ import annotations

import os
import signal
import threading
import time

import pytest

import volarinhelper as vh

QUICK = {"poll_interval": 0.002}


@pytest.fixture(autouse=True)
def lifting_finger(simulator) -> None:
    simulator.set_finger_lift(20, 20)


def test_an_enrolment_refuses_a_changed_finger_and_reports_each_stage(simulator, device) -> None:
    simulator.set_finger_identities(1, 2, 1, 1)
    heard: list[vh.EnrolProgress] = []
    enrolment = vh.enrol(device, keep_images=True, progress=heard.append, **QUICK)
    assert len(enrolment.templates) == 3
    assert len(enrolment.images) == 3
    assert enrolment.refused == 1
    verdicts = [
        (p.stage, p.capture, p.refusal) for p in heard if p.stage in (vh.EnrolStage.ACCEPTED, vh.EnrolStage.REFUSED)
    ]
    assert verdicts == [
        (vh.EnrolStage.ACCEPTED, 1, vh.EnrolRefusal.NONE),
        (vh.EnrolStage.REFUSED, 2, vh.EnrolRefusal.MISMATCH),
        (vh.EnrolStage.ACCEPTED, 2, vh.EnrolRefusal.NONE),
        (vh.EnrolStage.ACCEPTED, 3, vh.EnrolRefusal.NONE),
    ]
    quality = [p for p in heard if p.stage == vh.EnrolStage.QUALITY]
    assert quality and all(isinstance(p.attempt, vh.CaptureAttempt) for p in quality)
    assert all(isinstance(p.minutiae, vh.Template) for p in heard if p.stage == vh.EnrolStage.ACCEPTED)


def test_too_many_refusals_raise_and_what_progress_raises_ends_it(simulator, device) -> None:
    simulator.set_finger_identities(1, 2, 3, 4)
    with pytest.raises(vh.EnrolmentFailedError):
        vh.enrol(device, max_retries=1, **QUICK)

    def stop(progress: vh.EnrolProgress) -> None:
        if progress.stage == vh.EnrolStage.LIFT:
            raise LookupError("enough")

    with pytest.raises(LookupError):
        vh.enrol(device, progress=stop, **QUICK)
    with pytest.raises(vh.ArgumentOutOfRangeError):
        vh.enrol(device, captures=0)


def test_verify_and_identify_against_what_was_enrolled(simulator, device) -> None:
    simulator.set_finger_identities(1, 2, 1, 2)
    gallery = vh.Gallery()
    for name in ("ann", "bob"):
        gallery.add(name, vh.enrol(device, captures=1, **QUICK).templates[0])
        assert vh.wait_for_removal(device)
    same = vh.verify(device, vh.Enrolment(gallery.views("ann")), **QUICK)
    assert same.match and same.score >= same.threshold
    assert vh.wait_for_removal(device)
    found = vh.identify(device, gallery, **QUICK)
    assert [candidate.name for candidate in found.candidates] == ["bob"]
    assert vh.wait_for_removal(device)
    other = vh.verify(device, vh.Enrolment(gallery.views("ann")), **QUICK)
    assert not other.match


@pytest.mark.skipif(os.name != "posix", reason="sends SIGINT to itself")
def test_ctrl_c_ends_an_enrolment_at_once(simulator, device) -> None:
    simulator.set_finger_present(False)
    threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        vh.enrol(device, timeout=None, poll_interval=30)
    # Ended in the middle of a 30 s poll interval; the margin leaves room for a loaded machine.
    assert time.monotonic() - started < 15
    assert device.is_finger_present is False
