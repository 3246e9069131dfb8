"""Other Python threads run while a call is inside the scanner library."""

from __future__ import annotations

import threading
import time

import volarinhelper as vh


def test_other_threads_run_during_a_capture(simulator, device) -> None:
    # A picture big enough that drawing it takes a good while.
    simulator.set_image_size(1500, 1500, 1500 * 1500)
    ticks: list[float] = []
    stop = threading.Event()

    def tick() -> None:
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        while not ticks:
            time.sleep(0.001)
        started = time.perf_counter()
        device.get_image(4)
        took = time.perf_counter() - started
        time.sleep(0.01)
    finally:
        stop.set()
        ticker.join()
    # With the GIL held through the capture, the ticker would stand still for all of it.
    longest_pause = max(later - earlier for earlier, later in zip(ticks, ticks[1:]))
    assert longest_pause < took / 3, f"the ticker stood still {longest_pause:.3f} s of a {took:.3f} s capture"


def test_dispose_from_another_thread_waits_for_the_call_in_progress(simulator) -> None:
    # A capture long enough that the dispose comes while it runs.
    simulator.set_image_size(600, 600, 600 * 600)
    for _ in range(20):
        device = vh.Device()
        device.open()
        outcomes: list[object] = []

        def capture(device: vh.Device = device, outcomes: list[object] = outcomes) -> None:
            for _ in range(3):
                try:
                    outcomes.append(device.get_image(4).shape)
                except vh.Error as error:
                    outcomes.append(error)

        worker = threading.Thread(target=capture)
        worker.start()
        time.sleep(0.005)
        device.dispose()
        worker.join()
        # Each capture either ran whole before the dispose or met a disposed device, never a
        # closed handle inside the scanner library.
        for outcome in outcomes:
            assert outcome == (600, 600) or type(outcome) is vh.ObjectDisposedError, outcome
        assert simulator.open_handles() == 0
