"""Kirvane from Python: what two receivers a few centimetres apart hear from a moving source.

Every function renders with Kirvane's core, the same passes as ``kirvane-render``, and gives the
same bits for the same input. A source is a sound file's name or NumPy samples:

* an ``int16`` array of shape ``(frames,)`` for one channel, or ``(frames, channels)`` with one
  or two channels, with ``rate=`` its samples per second;
* or the name of a sound file (WAV, AIFF, FLAC, Ogg, MP3, ...).

A 16-bit result is an ``int16`` array of shape ``(frames, channels)``; with ``values=True`` the
functions whose pass has them also give the values before their truncation to 16 bits as a
tuple of ``float64`` arrays, one per channel. ``out=`` writes the result to a file as well
(``format=`` as ``--format`` does), and ``play=True`` plays it. The GIL is released while the
core renders, on every core; Ctrl-C stops a long pass with ``KeyboardInterrupt``. Errors in the
arguments raise ``ValueError``, files that cannot be read or written ``OSError``, both with the
command line's messages.
"""

from __future__ import annotations

import os
from typing import Callable, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import _kirvane
from .batch import batch
from .scene import Scene, Source, scene

__all__ = [
    "Result", "route", "manual", "updown", "mix", "spectrum", "scene", "Scene", "Source",
    "play", "write", "batch",
]

Sound = Union[str, os.PathLike, np.ndarray]
Progress = Optional[Callable[[int, int], None]]


class Result(NamedTuple):
    """A rendered result: ``samples`` (int16, shape (frames, channels)), ``rate``, and ``values``
    (one float64 array per channel before truncation to 16 bits, or None when not asked for)."""

    samples: np.ndarray
    rate: int
    values: Optional[Tuple[np.ndarray, ...]]


def _rate_of(source: Sound, rate: Optional[int]) -> Optional[int]:
    return None if isinstance(source, (str, os.PathLike)) else rate


def _numbers(name: str, given, count: int, low=None, high=None):
    """A list of exactly count finite numbers, each in low..high when given (the command line's
    number lists)."""
    if given is None:
        return None
    values = [float(v) for v in np.asarray(given, dtype=float).ravel()]
    if len(values) != count:
        raise ValueError(f"{name}: {len(values)} values given, not {count} numbers")
    for v in values:
        if not np.isfinite(v):
            raise ValueError(f"{name}: '{v}' is not a number")
        if (low is not None and v < low) or (high is not None and v > high):
            raise ValueError(f"{name}: '{v:g}' is outside the valid range: each from "
                             f"{low:g} to {high:g}")
    return values


def _number(name: str, value) -> float:
    value = float(value)
    if not np.isfinite(value):
        raise ValueError(f"{name}: '{value}' is not a number")
    return value


def _finish(samples, values, rate, name, out, format, play_it, silence_refused):
    """Hands a pass's result on as the command line does: checks that there is one, writes
    out, plays, and returns it."""
    if samples is None or samples.size == 0:
        raise ValueError(f"{name}: the result is empty or silent; nothing to write or play")
    if silence_refused and not samples.any():
        raise ValueError(f"{name}: the result is silent; nothing to write or play")
    result = Result(samples, rate, values)
    if out is not None:
        write(out, result, format=format)
    if play_it:
        play(result)
    return result


def route(source: Sound, out: Optional[Union[str, os.PathLike]] = None, *,
          rate: Optional[int] = None, line: Optional[Sequence[float]] = None,
          circle: Optional[Sequence[float]] = None, rpm: float = 60.0,
          path: Optional[Sequence[Sequence[float]]] = None,
          times: Optional[Sequence[float]] = None, path_file: Optional[Union[str, os.PathLike]] = None,
          smooth: bool = False,
          base: float = 18.0,
          min_dist: float = 30.0, fade: bool = False, direction: bool = False,
          angle: float = 30.0, channel: str = "left", format: Optional[str] = None,
          play: bool = False, values: bool = False, progress: Progress = None) -> Result:
    """A source moving along a line, a circle or a path past two receivers (two channels).

    ``kirvane-render route`` from Python, keyword for option:

    source    a sound file's name, or int16 samples with ``rate``
    out       file to write the result to as well (``OUT``); its format is ``format`` (wav16,
              wav24, float, flac; default flac for a name ending in .flac, wav16 otherwise)
    line      (X0, Y0, X1, Y1): a straight line in metres over the sound's length
              (default (-2, 1, 2, 1))
    circle    (CX, CY, SX, SY): a circle around (CX, CY) through the start point (SX, SY);
              excludes ``line``; travelled at ``rpm`` revolutions per minute (default 60)
    path      [(x, y), ...] in metres, travelled at one speed over the sound's length, or
              at ``times`` (the seconds the source is at each point, increasing; or give the
              points as (x, y, t)); at least two points
    path_file a text file of the path's points, a line "x,y" or "x,y,t" each, # comments
    smooth    a smooth curve through the path's points in place of straight segments
    base      distance between the receivers, cm (default 18)
    min_dist  the smallest distance for fading, cm, above 0 (default 30)
    fade      fade the sound with distance
    direction give the receivers cardioid patterns
    angle     each receiver's axis, turned forward from straight out, degrees (default 30)
    channel   "left" or "right": the source's channel to render
    play      play the result on the default output device and return when it has ended
    values    also give the values before truncation (``Result.values``)
    progress  called as progress(index, total) at the pass's progress points

    Returns a Result whose samples have shape (frames, 2), at the source's rate.
    """
    given = [n for n, v in (("--line", line), ("--circle", circle), ("--path", path),
                            ("--path-file", path_file)) if v is not None]
    if len(given) > 1:
        raise ValueError(f"{given[0]} excludes {given[1]}")
    if smooth and path is None and path_file is None:
        raise ValueError("--smooth needs --path or --path-file")
    if times is not None and path is None:
        raise ValueError("--times requires --path")
    if channel not in ("left", "right"):
        raise ValueError(f"--channel: {channel} not in {{left,right}}")
    shape = _kirvane.RouteSettings()
    if circle is not None:
        cx, cy, sx, sy = _numbers("--circle", circle, 4)
        shape.page = _kirvane.RoutePage.circle
        shape.centre_x, shape.centre_y, shape.start_x, shape.start_y = cx, cy, sx, sy
    elif path is not None or path_file is not None:
        if path_file is not None:
            name = os.fspath(path_file)
            try:
                with open(name, encoding="utf-8", errors="replace") as text:
                    points, timed = _kirvane.read_path_text(text.read())
            except OSError as error:
                raise ValueError(f"--path-file: can not read {name}: {error.strerror}") from None
            except ValueError as error:
                raise ValueError(f"--path-file: {name}: {error}") from None
        else:
            points = [[float(v) for v in point] for point in path]
            timed = bool(points) and len(points[0]) == 3
            if times is not None:
                times = [float(t) for t in times]
                if len(times) != len(points):
                    raise ValueError(f"--times: {len(times)} times for {len(points)} points")
                points = [p[:2] + [t] for p, t in zip(points, times)]
                timed = True
        shape.page = _kirvane.RoutePage.path
        shape.set_path([list(p) for p in points], timed, bool(smooth))
    elif line is not None:
        shape.from_x, shape.from_y, shape.to_x, shape.to_y = _numbers("--line", line, 4)
    shape.rpm = _number("--rpm", rpm)
    settings = _kirvane.RoutedSettings()
    settings.base_cm = _number("--base", base)
    settings.min_dist_cm = _number("--min-dist", min_dist)
    if not settings.min_dist_cm > 0:
        raise ValueError(f"--min-dist: '{min_dist:g}' is outside the valid range: greater than "
                         "0 cm")
    settings.fading = bool(fade)
    settings.direction = bool(direction)
    settings.angle_deg = _number("--angle", angle)
    samples, parts, result_rate = _kirvane.route(source, _rate_of(source, rate),
                                    1 if channel == "right" else 0, shape, settings,
                                    bool(values), progress)
    return _finish(samples, parts, result_rate, _name(source, out), out, format,
                   play, False)


def manual(source: Sound, out: Optional[Union[str, os.PathLike]] = None, *,
           rate: Optional[int] = None, delays: Optional[Sequence[float]] = None,
           format: Optional[str] = None, play: bool = False, values: bool = False,
           progress: Progress = None) -> Result:
    """The right channel delayed behind the left by a curve of 32 points (two channels).

    ``kirvane-render manual`` from Python: ``delays`` is the delay of the right receiver behind
    the left, cm, at 32 equally spaced moments from the start to the end (default all 0). Both
    channels of a two-channel source are used. ``out``, ``format``, ``play``, ``values``,
    ``rate`` and ``progress`` as for :func:`route`.
    """
    points = _numbers("--delays", delays, _kirvane.MANUAL_POINTS)
    samples, parts, result_rate = _kirvane.manual(source, _rate_of(source, rate), points, bool(values),
                                     progress)
    return _finish(samples, parts, result_rate, _name(source, out), out, format,
                   play, False)


def updown(source: Sound, out: Optional[Union[str, os.PathLike]] = None, *,
           rate: Optional[int] = None, levels: Optional[Sequence[float]] = None,
           diff: float = 1.5, format: Optional[str] = None, play: bool = False,
           values: bool = False, progress: Progress = None) -> Result:
    """The sound mixed with a later copy of itself whose level follows a curve.

    ``kirvane-render updown`` from Python: ``levels`` is the level of the late copy, 0 to 1, at
    16 equally spaced moments (default all 0.5); ``diff`` the extra path of the late copy, cm
    (default 1.5). The result has the source's channels. A silent result raises ValueError, as
    the command refuses it. The other keywords as for :func:`route`.
    """
    points = _numbers("--levels", levels, _kirvane.UPDOWN_POINTS, 0.0, 1.0)
    samples, parts, result_rate = _kirvane.updown(source, _rate_of(source, rate), points,
                                     _number("--diff", diff), bool(values), progress)
    return _finish(samples, parts, result_rate, _name(source, out), out, format,
                   play, True)


Slot = Union[Sound, Tuple[Sound, int], Tuple[Sound, int, bool]]


def mix(slots: Sequence[Slot], out: Optional[Union[str, os.PathLike]] = None, *,
        rate: Optional[int] = None, format: Optional[str] = None, play: bool = False,
        values: bool = False, progress: Progress = None) -> Result:
    """The mixer: up to five sounds summed with their gains and brought to full scale.

    ``kirvane-render mix`` from Python. Each slot is a sound (a file's name, or int16 samples at
    ``rate``), or a tuple (sound, attenuation) or (sound, attenuation, invert): attenuation a
    whole number of dB from 0 to 60 (default 0), invert negates the slot's right channel in the
    sum. A one-channel sound is heard on both sides. Two channels, at the rate of the last
    slot. A silent sum raises ValueError, as the command refuses it. ``values`` gives the sum
    at the 16-bit scale before truncation, which wav24 and float files hold.
    """
    if len(slots) == 0:
        raise ValueError("SLOT is required")
    if len(slots) > _kirvane.SLOTS:
        raise ValueError(f"at most {_kirvane.SLOTS} slots")
    prepared = []
    last_rate = None
    for slot in slots:
        sound, position, invert = slot, 0, False
        if isinstance(slot, tuple):
            sound = slot[0]
            position = slot[1] if len(slot) > 1 else 0
            invert = bool(slot[2]) if len(slot) > 2 else False
        if (isinstance(position, bool) or not float(position).is_integer()
                or not 0 <= position <= _kirvane.MAX_ATTENUATION):
            raise ValueError(f"attenuation '{position}' is not a whole number of dB from 0 to "
                             f"{_kirvane.MAX_ATTENUATION}")
        prepared.append((sound, int(position), invert))
        last_rate = sound
    samples, parts, result_rate = _kirvane.mix(prepared, rate, bool(values), progress)
    return _finish(samples, parts, result_rate, _name(last_rate, out), out,
                   format, play, True)


def spectrum(source: Sound, out: Optional[Union[str, os.PathLike]] = None, *,
             rate: Optional[int] = None) -> np.ndarray:
    """The spectrum window's time-frequency picture of a sound.

    ``kirvane-render spectrum`` from Python: one column per 256 samples, 256 frequency rows,
    60 dB of level; left red, right blue. Returns the picture as a uint32 array of 0xRRGGBB
    pixels of shape (256, columns), and writes it to ``out`` as a PNG when given. Two-channel
    samples of shape (frames, 2) in C order are analysed in place. ``rate`` is taken as the
    other calls take it; the picture, a column per 256 samples, does not depend on it.
    """
    pixels = _kirvane.spectrum(source)
    if out is not None:
        _kirvane.write_picture(os.fspath(out), pixels)
    return pixels


def write(out: Union[str, os.PathLike], result: Result, *, format: Optional[str] = None) -> None:
    """Writes a result to a sound file as ``kirvane-render`` writes ``OUT``: wav16, wav24,
    float or flac (default flac for a name ending in .flac, wav16 otherwise); wav24 and float
    need the result's values (render with ``values=True``)."""
    _kirvane.write(os.fspath(out), format or "", result.samples, result.rate, result.values)


def play(result: Result) -> None:
    """Plays a result on the default output device through the program's player and returns
    when it has been heard; OSError when there is no output device, Ctrl-C stops it."""
    _kirvane.play(result.samples, result.rate)


def _name(source: Sound, out) -> str:
    """What messages call the result: OUT's name, or the source's when there is no OUT."""
    if out is not None:
        return os.fspath(out)
    return os.fspath(source) if isinstance(source, (str, os.PathLike)) else "the samples"
