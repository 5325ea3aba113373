"""Faults raise ValueError (the command line's usage errors and refused results) or OSError
(files), with the command line's messages; an interrupt stops a pass."""

import os
import signal

import numpy as np
import pytest

import kirvane

# (the Python call, the exception, the command line giving the same message or None, the text
# the message holds)
CASES = [
    (lambda s, t: kirvane.route(t / "none.wav", t / "o.wav"), OSError,
     ["route", "{t}/none.wav", "{t}/o.wav"], "Can not load"),
    (lambda s, t: kirvane.route(s["mono"], t / "o.wav", channel="right"), OSError,
     ["route", "{mono}", "{t}/o.wav", "--channel", "right"], "has no right channel"),
    (lambda s, t: kirvane.route(s["mono"], min_dist=0), ValueError,
     ["route", "{mono}", "{t}/o.wav", "--min-dist", "0"], "outside the valid range"),
    (lambda s, t: kirvane.updown(s["mono"], levels=[1.5] * 16), ValueError,
     ["updown", "{mono}", "{t}/o.wav", "--levels", ",".join(["1.5"] * 16)],
     "outside the valid range"),
    (lambda s, t: kirvane.route(s["mono"], t / "o.flac", format="wav24", values=True), ValueError,
     ["route", "{mono}", "{t}/o.flac", "--format", "wav24"], "names a FLAC file"),
    (lambda s, t: kirvane.route(s["mono"], t / "no" / "o.wav"), OSError,
     ["route", "{mono}", "{t}/no/o.wav"], "Can not create"),
    (lambda s, t: kirvane.updown(np.zeros(4000, np.int16), rate=8000), ValueError, None,
     "silent; nothing to write or play"),
    (lambda s, t: kirvane.mix([(s["mono"], 61)]), ValueError, None, "from 0 to 60"),
    (lambda s, t: kirvane.mix([s["mono"]] * 6), ValueError, None, "at most 5 slots"),
    (lambda s, t: kirvane.route(s["mono_samples"]), ValueError, None, "rate"),
    (lambda s, t: kirvane.route(s["mono_samples"].astype(np.float32), rate=8000), ValueError,
     None, "int16"),
    (lambda s, t: kirvane.route(s["mono"], path=[(0, 1)]), ValueError, None, "point"),
    (lambda s, t: kirvane.route(s["mono"], path=[(0, 1), (1, 1)], times=[1, 0.5]), ValueError,
     None, "its time 0.5 is not after the time before it, 1"),
    (lambda s, t: kirvane.route(s["mono"], path_file=t / "none.txt"), ValueError,
     ["route", "{mono}", "{t}/o.wav", "--path-file", "{t}/none.txt"], "--path-file: can not read"),
    (lambda s, t: kirvane.route(s["mono"], smooth=True), ValueError,
     ["route", "{mono}", "{t}/o.wav", "--smooth"], "--smooth needs --path"),
    (lambda s, t: kirvane.route(s["mono"], line=(0, 1, 2, 3), circle=(0, 1, 2, 3)), ValueError,
     None, "excludes"),
    (lambda s, t: kirvane.spectrum(np.zeros(100, np.int16)), ValueError, None,
     "Not enough data: 100 samples only."),
    (lambda s, t: kirvane.write(t / "o.wav", kirvane.route(s["mono"]), format="float"),
     ValueError, None, "values before truncation"),
]


@pytest.mark.parametrize("call,kind,line,text", CASES)
def test_fault(request, sounds, tmp_path, call, kind, line, text):
    with pytest.raises(kind) as caught:
        call(sounds, tmp_path)
    message = str(caught.value)
    assert text in message
    if line is not None:
        # Only the cases beside a command line need the program; the others run without it.
        render = request.getfixturevalue("render")
        args = [a.format(mono=sounds["mono"], t=tmp_path) for a in line]
        done = render(*args, check=False)
        assert done.returncode != 0
        # The command's first line, without its "Error: ".
        first = done.stderr.splitlines()[0]
        assert first.removeprefix("Error: ") == message.splitlines()[0]
    assert not (tmp_path / "o.wav").exists() and not (tmp_path / "o.flac").exists()


def long_source():
    """Enough frames for many progress points (one per 65536 frames)."""
    return (np.sin(np.arange(65536 * 40) * 0.01) * 8000).astype(np.int16)


@pytest.mark.parametrize("render_call", [
    lambda x, p: kirvane.route(x, rate=44100, progress=p),
    lambda x, p: kirvane.manual(x, rate=44100, progress=p),
    lambda x, p: kirvane.updown(x, rate=44100, progress=p),
    lambda x, p: kirvane.mix([x], rate=44100, progress=p),
])
def test_interrupt_stops_the_pass(render_call):
    """A SIGINT during a pass ends it with KeyboardInterrupt at its next progress point, and
    the points after it are never reported."""
    source = long_source()
    seen = []

    def progress(index, total):
        seen.append(index)
        if len(seen) == 3:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        render_call(source, progress)
    assert len(seen) == 3
    # The core is whole afterwards: the same pass renders again to its end.
    points = []
    render_call(source, lambda i, t: points.append((i, t)))
    assert points[-1][0] == points[-1][1] and len(points) > 3


def test_progress_error_propagates(sounds):
    def progress(index, total):
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        kirvane.route(long_source(), rate=44100, progress=progress)
