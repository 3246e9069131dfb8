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
