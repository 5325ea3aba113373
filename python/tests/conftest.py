"""Fixtures of the package's tests: small sound files, and the built kirvane-render that the
results are compared with (KIRVANE_RENDER, or build/cli/kirvane-render of this checkout)."""

import os
import subprocess
import wave
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
RATE = 22050


def tone(frames, channels=1, seed=0):
    """A sweep with a little noise, different per channel: every sample counts in a result."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / RATE
    columns = [np.sin(2 * np.pi * (300 + 200 * c) * t * (1 + t)) * 12000 + rng.normal(0, 300, frames)
               for c in range(channels)]
    return np.clip(np.stack(columns, axis=1), -32768, 32767).astype(np.int16)


def write_wav(path, samples, rate=RATE):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(samples.shape[1])
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(np.ascontiguousarray(samples).tobytes())
    return str(path)


@pytest.fixture(scope="session")
def render():
    """Runs kirvane-render with the arguments; returns the completed process."""
    program = os.environ.get("KIRVANE_RENDER", str(ROOT / "build" / "cli" / "kirvane-render"))
    if not os.access(program, os.X_OK):
        pytest.skip(f"no kirvane-render at {program} to compare with (set KIRVANE_RENDER)")

    def run(*args, check=True):
        done = subprocess.run([program, *map(str, args)], capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"kirvane-render {' '.join(map(str, args))}: {done.stderr}")
        return done

    return run


@pytest.fixture(scope="session")
def sounds(tmp_path_factory):
    """A mono and a stereo WAV file of one and a half seconds, and their samples."""
    folder = tmp_path_factory.mktemp("sounds")
    mono = tone(RATE * 3 // 2, 1, seed=1)
    stereo = tone(RATE * 3 // 2, 2, seed=2)
    path = folder / "path.txt"
    path.write_text("# a timed path\n-3, 1, 0.1\n0,3,0.6\n\n2.5,0.5,1.2\n")
    return {
        "path": str(path),
        "mono": write_wav(folder / "mono.wav", mono),
        "stereo": write_wav(folder / "stereo.wav", stereo),
        "mono_samples": mono,
        "stereo_samples": stereo,
    }


def sound_bytes(path):
    """A result file's bytes, but for the time a float WAV's PEAK chunk records its writing at
    (libsndfile writes the second of the clock), which two writes of one result do not share."""
    data = bytearray(open(path, "rb").read())
    at = data.find(b"PEAK")
    if at >= 0 and data.startswith(b"RIFF"):
        data[at + 12:at + 16] = b"\0\0\0\0"
    return bytes(data)
