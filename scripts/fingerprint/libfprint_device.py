"""libfprint's virtual_image test driver, fed with grey images over its Unix socket.

The driver listens on the socket named by FP_VIRTUAL_IMAGE (set before the context starts);
each image is two native int32 (width, height) followed by the grey bytes, one per pixel.
Bozorth3's scores are read from libfprint's debug log, where it reports each comparison.
"""

import os
import socket
import struct
import threading
import time

import gi

gi.require_version("FPrint", "2.0")
from gi.repository import FPrint, Gio, GLib  # noqa: E402


def read_pgm(path):
    with open(path, "rb") as file:
        data = file.read()
    magic, width, height, _, pixels = data.split(maxsplit=4)
    if magic != b"P5":
        raise ValueError(f"{path} is no binary PGM")
    width, height = int(width), int(height)
    return width, height, pixels[: width * height]


class VirtualScanner:
    def __init__(self, socket_path):
        self._socket_path = socket_path
        self._scores = []
        GLib.log_set_handler("libfprint-print", GLib.LogLevelFlags.LEVEL_DEBUG, self._log, None)
        os.environ["FP_VIRTUAL_IMAGE"] = socket_path
        self._context = FPrint.Context()
        self._context.enumerate()
        devices = [d for d in self._context.get_devices() if d.get_driver() == "virtual_image"]
        if not devices:
            raise RuntimeError("libfprint offers no virtual_image device")
        self.device = devices[0]
        self.device.open_sync()
        self._connection = None

    def _log(self, domain, level, message, data):
        if message.startswith("score "):  # "score 34/40": this comparison's score, then the threshold
            self._scores.append(int(message.split()[1].split("/")[0]))

    def close(self):
        if self._connection is not None:
            self._connection.close()
        self.device.close_sync()

    def _send(self, path):
        width, height, pixels = read_pgm(path)
        if self._connection is None:
            for _ in range(200):
                try:
                    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    connection.connect(self._socket_path)
                    self._connection = connection
                    break
                except OSError:
                    connection.close()
                    time.sleep(0.05)
            else:
                raise RuntimeError("the virtual_image driver does not listen")
        self._connection.sendall(struct.pack("=ii", width, height) + pixels)

    def _with_images(self, paths, operation):
        """Runs operation(wanted, cancellable) while a feeder sends one image per release of
        `wanted`; asked for more images than there are, it cancels the operation."""
        wanted = threading.Semaphore(0)
        cancellable = Gio.Cancellable()
        feeder_failure = []
        finished = threading.Event()

        def feed():
            try:
                for path in paths:
                    wanted.acquire()
                    if finished.is_set():
                        return
                    self._send(path)
                wanted.acquire()
                if not finished.is_set():
                    cancellable.cancel()
            except Exception as failure:  # reported on the main thread
                feeder_failure.append(failure)
                cancellable.cancel()

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        try:
            return operation(wanted, cancellable)
        finally:
            finished.set()
            wanted.release()  # lets a waiting feeder finish
            feeder.join()
            if feeder_failure:
                raise feeder_failure[0]

    def minutiae(self, path):
        """The number of minutiae NBIS finds in one image."""
        return len(self.minutiae_positions(path))

    def minutiae_positions(self, path):
        """The (x, y) pixel of each minutia NBIS finds in one image; libfprint gives no direction."""

        def capture(wanted, cancellable):
            wanted.release()
            image = self.device.capture_sync(True, cancellable)
            minutiae = image.get_minutiae()
            return [] if minutiae is None else [tuple(minutia.get_coords()) for minutia in minutiae]

        return self._with_images([path], capture)

    def enrol(self, paths):
        """Enrols a print from as many of the images as the stages need; None if it fails."""
        template = FPrint.Print.new(self.device)

        stages = self.device.get_nr_enroll_stages()

        def enrol(wanted, cancellable):
            def progress(device, completed, print_, data, error):
                if error is not None or completed < stages:
                    wanted.release()

            wanted.release()
            return self.device.enroll_sync(template, cancellable, progress, None)

        try:
            return self._with_images(paths, enrol)
        except GLib.Error:
            return None

    def verify(self, enrolled, path):
        """(matched, score): matched is True when the image matches the enrolled print and None
        when libfprint rejects it; score is the best bozorth3 score against the enrolled views
        (libfprint stops at the first that reaches its threshold), None without a comparison."""

        def verify(wanted, cancellable):
            wanted.release()
            matched, _ = self.device.verify_sync(enrolled, cancellable, None, None)
            return matched

        self._scores.clear()
        try:
            matched = self._with_images([path], verify)
        except GLib.Error:
            matched = None
        return matched, max(self._scores, default=None)
