"""Runs every test on the simulated scanner library, put back to its defaults around each test."""

from __future__ import annotations

import ctypes
from collections.abc import Iterator

import pytest

import volarinhelper

# Before anything loads a scanner library: the tests run on the simulator only.
volarinhelper.ScannerLibrary.use_simulator()


class Simulator:
    """The simulator's control interface (vlxsim.h), reached through ctypes."""

    ALWAYS = -1

    def __init__(self, path: str) -> None:
        self.library = ctypes.CDLL(path)
        self.library.vlxsimFail.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_int32]
        self.library.vlxsimCountCalls.argtypes = [ctypes.c_char_p]
        self.library.vlxsimCountCalls.restype = ctypes.c_size_t

    def reset(self) -> None:
        self.library.vlxsimReset()

    def fail(self, function: str, code: int, times: int = 1) -> None:
        assert self.library.vlxsimFail(function.encode(), code, times) == 1, f"no such function {function}"

    def count_calls(self, function: str) -> int:
        return int(self.library.vlxsimCountCalls(function.encode()))

    def open_handles(self) -> int:
        return int(self.library.vlxsimOpenHandleCount())

    def set_image_size(self, width: int, height: int, byte_count: int) -> None:
        self.library.vlxsimSetImageSize(width, height, byte_count)

    def set_finger_present(self, present: bool) -> None:
        self.library.vlxsimSetFingerPresent(int(present))

    def set_finger_identity(self, identity: int) -> None:
        self.library.vlxsimSetFingerIdentity(identity)

    def set_fast_mode(self, on: bool) -> None:
        self.library.vlxsimSetFastMode(int(on))


@pytest.fixture(scope="session")
def simulator() -> Simulator:
    # The very file the library loaded, so that its control interface is the one that answers.
    return Simulator(volarinhelper.ScannerLibrary.loaded.path)


@pytest.fixture(autouse=True)
def fresh_simulator(simulator: Simulator) -> Iterator[Simulator]:
    simulator.reset()
    yield simulator
    simulator.reset()


@pytest.fixture
def device() -> Iterator[volarinhelper.Device]:
    with volarinhelper.Device() as opened:
        opened.open()
        yield opened
