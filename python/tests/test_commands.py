"""The package's passes against kirvane-render: the same files, byte for byte, for the same
input and options, and the same results whether the source is a file or its samples."""

from pathlib import Path

import numpy as np
import pytest

import kirvane
from conftest import sound_bytes

LEVELS = [0.1 * (k % 10) for k in range(16)]
DELAYS = [k * 0.7 - 5 for k in range(32)]

# (name, the command line after the command's name with {mono}/{stereo}, the Python call)
CASES = [
    ("route-default", ["route", "{mono}"], lambda s, **o: kirvane.route(s["mono"], **o)),
    ("route-line-fade", ["route", "{mono}", "--line", "-3,0.5,4,2", "--fade", "--min-dist", "12"],
     lambda s, **o: kirvane.route(s["mono"], line=(-3, 0.5, 4, 2), fade=True, min_dist=12, **o)),
    ("route-circle-direction",
     ["route", "{mono}", "--circle", "0,0.3,1.5,0.3", "--rpm", "95", "--direction", "--angle",
      "45", "--base", "25"],
     lambda s, **o: kirvane.route(s["mono"], circle=(0, 0.3, 1.5, 0.3), rpm=95, direction=True,
                                  angle=45, base=25, **o)),
    ("route-right-channel", ["route", "{stereo}", "--channel", "right"],
     lambda s, **o: kirvane.route(s["stereo"], channel="right", **o)),
    ("route-path", ["route", "{mono}", "--path", "-3,1;0,3;2,1"],
     lambda s, **o: kirvane.route(s["mono"], path=[(-3, 1), (0, 3), (2, 1)], **o)),
    ("route-path-times-smooth",
     ["route", "{mono}", "--path", "-3,1;0,3;2,1", "--times", "0.2,0.7,1.3", "--smooth"],
     lambda s, **o: kirvane.route(s["mono"], path=[(-3, 1), (0, 3), (2, 1)],
                                  times=[0.2, 0.7, 1.3], smooth=True, **o)),
    ("route-path-file", ["route", "{mono}", "--path-file", "{path}", "--fade"],
     lambda s, **o: kirvane.route(s["mono"], path_file=s["path"], fade=True, **o)),
    ("manual-delays", ["manual", "{stereo}", "--delays", ",".join(map(str, DELAYS))],
     lambda s, **o: kirvane.manual(s["stereo"], delays=DELAYS, **o)),
    ("updown-mono", ["updown", "{mono}", "--levels", ",".join(map(str, LEVELS)), "--diff", "4"],
     lambda s, **o: kirvane.updown(s["mono"], levels=LEVELS, diff=4, **o)),
    ("updown-stereo", ["updown", "{stereo}"], lambda s, **o: kirvane.updown(s["stereo"], **o)),
    ("mix", ["mix", "{out}", "{mono}", "{stereo}:6:invert", "{mono}:13"],
     lambda s, **o: kirvane.mix([s["mono"], (s["stereo"], 6, True), (s["mono"], 13)], **o)),
]

FORMATS = [("wav16", ".wav"), ("wav24", ".wav"), ("float", ".wav"), ("flac", ".flac")]


def command_line(args, sounds, out):
    return [a.format(mono=sounds["mono"], stereo=sounds["stereo"], path=sounds["path"], out=out)
            for a in args]


@pytest.mark.parametrize("format,extension", FORMATS, ids=[f for f, _ in FORMATS])
@pytest.mark.parametrize("name,args,call", CASES, ids=[c[0] for c in CASES])
def test_file_equals_command_line(render, sounds, tmp_path, name, args, call, format, extension):
    expected = tmp_path / ("cli" + extension)
    got = tmp_path / ("py" + extension)
    line = command_line(args, sounds, expected)
    if "{out}" not in args:
        line.insert(2, str(expected))
    render(*line, "--format", format)
    call(sounds, out=got, format=format, values=format in ("wav24", "float"))
    assert sound_bytes(got) == sound_bytes(expected)


def samples_of(call):
    """The same call with the files replaced by their samples."""
    return lambda s, **o: call({"mono": s["mono_samples"][:, 0].copy(),
                                "stereo": s["stereo_samples"], "path": s["path"]},
                               rate=22050, **o)


@pytest.mark.parametrize("name,args,call", CASES, ids=[c[0] for c in CASES])
def test_samples_equal_file(sounds, name, args, call):
    from_file = call(sounds, values=True)
    from_samples = samples_of(call)(sounds, values=True)
    assert from_file.samples.dtype == np.int16
    assert from_file.samples.ndim == 2 and from_file.rate == 22050
    np.testing.assert_array_equal(from_samples.samples, from_file.samples)
    assert len(from_file.values) == from_file.samples.shape[1]
    for a, b in zip(from_samples.values, from_file.values):
        np.testing.assert_array_equal(a, b)
    # The 16-bit samples are the values truncated toward zero.
    for c, values in enumerate(from_file.values):
        np.testing.assert_array_equal(from_file.samples[:, c], np.trunc(values).astype(np.int16))


def test_samples_in_any_layout(sounds):
    """Interleaved, channel-major (Fortran) and strided columns give the same result."""
    stereo = sounds["stereo_samples"]
    expected = kirvane.manual(stereo, rate=22050).samples
    for layout in (np.asfortranarray(stereo), np.ascontiguousarray(stereo[::-1])[::-1]):
        np.testing.assert_array_equal(kirvane.manual(layout, rate=22050).samples, expected)
    wide = np.zeros((stereo.shape[0], 5), np.int16)
    wide[:, 1], wide[:, 3] = stereo[:, 0], stereo[:, 1]
    np.testing.assert_array_equal(kirvane.manual(wide[:, 1::2], rate=22050).samples, expected)


def test_spectrum_equals_command_line(render, sounds, tmp_path):
    for source in (sounds["mono"], sounds["stereo"]):
        expected, got = tmp_path / "cli.png", tmp_path / "py.png"
        render("spectrum", source, expected)
        pixels = kirvane.spectrum(source, got)
        assert got.read_bytes() == expected.read_bytes()
        assert pixels.shape[0] == 256 and pixels.dtype == np.uint32
    from_samples = kirvane.spectrum(sounds["stereo_samples"])
    np.testing.assert_array_equal(from_samples, kirvane.spectrum(sounds["stereo"]))


def test_path_route(sounds):
    """A path of two straight points is the line, bit for bit."""
    line = kirvane.route(sounds["mono"], line=(-3, 1, 2, 2)).samples
    path = kirvane.route(sounds["mono"], path=[(-3, 1), (2, 2)]).samples
    np.testing.assert_array_equal(path, line)
    smooth = kirvane.route(sounds["mono"], path=[(-3, 1), (0, 3), (2, 2)], smooth=True).samples
    assert smooth.shape == line.shape and not np.array_equal(smooth, line)


def test_threads_render_side_by_side(sounds):
    """Passes called from several Python threads at once (the GIL released while each
    renders) give the results they give alone."""
    from concurrent.futures import ThreadPoolExecutor

    mono = sounds["mono_samples"][:, 0].copy()
    calls = [lambda: kirvane.route(mono, rate=22050, circle=(0, 1, 1, 1)),
             lambda: kirvane.manual(sounds["stereo_samples"], rate=22050, delays=DELAYS),
             lambda: kirvane.updown(mono, rate=22050, levels=LEVELS),
             lambda: kirvane.route(mono, rate=22050, fade=True, values=True)] * 3
    alone = [call().samples for call in calls]
    with ThreadPoolExecutor(max_workers=len(calls)) as pool:
        together = [f.result().samples for f in [pool.submit(call) for call in calls]]
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(a, b)
