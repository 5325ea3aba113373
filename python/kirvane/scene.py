"""Scenes: several sources, each moving past the receivers on its own, rendered and summed into
one result by the mixer's rule (``kirvane-render scene``)."""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Callable, List, Optional, Sequence, Union

import numpy as np

from . import _kirvane


@dataclass
class Source:
    """One source of a scene.

    sound      a sound file's name, or int16 samples of shape (frames,) or (frames, channels)
               with ``rate``
    channel    "left", "right" or, for manual delays, "both"; None: the command line's choice
               (left for a motion, both for manual delays)
    motion     one of: ``line=(X0, Y0, X1, Y1)`` (the default, (-2, 1, 2, 1)),
               ``circle=(CX, CY, SX, SY)`` with ``rpm``, ``path=[(x, y), ...]`` or
               ``[(x, y, t), ...]`` (timed) with ``smooth``, or ``delays=`` 32 manual delays in cm
    base, min_dist, fade, direction, angle
               the route options, as for :func:`kirvane.route`
    gain       the mixer slot's gain, a whole number of dB from -60 to 0 (default 0)
    invert     the slot's right channel negated in the sum
    name       what messages call the source, beside its number
    """

    sound: Union[str, os.PathLike, np.ndarray]
    rate: Optional[int] = None
    channel: Optional[str] = None
    line: Optional[Sequence[float]] = None
    circle: Optional[Sequence[float]] = None
    rpm: float = 60.0
    path: Optional[Sequence[Sequence[float]]] = None
    smooth: bool = False
    delays: Optional[Sequence[float]] = None
    base: float = 18.0
    min_dist: float = 30.0
    fade: bool = False
    direction: bool = False
    angle: float = 30.0
    gain: int = 0
    invert: bool = False
    name: str = ""


@dataclass
class Scene:
    """A scene: one to five sources in mixer-slot order, and its name (which names its file in
    a batch)."""

    sources: List[Source] = field(default_factory=list)
    name: str = ""

    def to_json(self) -> dict:
        """The scene as its JSON document (``kirvane-render scene`` reads it): every sound must
        be a file's name."""
        return {"sources": [_document(source, i) for i, source in enumerate(self.sources)]}


def _document(source: Source, index: int) -> dict:
    """One source as the scene document spells it."""
    label = f"source {index + 1}" + (f' ("{source.name}")' if source.name else "")
    if not isinstance(source.sound, (str, os.PathLike)):
        raise ValueError(f"{label}: sound: samples have no place in a scene file; give a file")
    entry = {"sound": os.fspath(source.sound)}
    if source.name:
        entry["name"] = source.name
    if source.channel is not None:
        entry["channel"] = source.channel
    if source.circle is not None:
        cx, cy, sx, sy = _four(label, "circle", source.circle)
        entry["motion"] = {"type": "circle", "centre": [cx, cy], "start": [sx, sy],
                           "rpm": float(source.rpm)}
    elif source.path is not None:
        entry["motion"] = {"type": "path", "points": [[float(v) for v in p] for p in source.path],
                           "smooth": bool(source.smooth)}
    elif source.delays is not None:
        entry["motion"] = {"type": "manual", "delays": [float(v) for v in source.delays]}
    else:
        x0, y0, x1, y1 = _four(label, "line", source.line or (-2, 1, 2, 1))
        entry["motion"] = {"type": "line", "from": [x0, y0], "to": [x1, y1]}
    if source.delays is None:
        entry.update(base=float(source.base), min_dist=float(source.min_dist),
                     fade=bool(source.fade), direction=bool(source.direction),
                     angle=float(source.angle))
    entry.update(gain_db=int(source.gain), invert=bool(source.invert))
    return entry


_CHANNELS = {None: "default", "left": "left", "right": "right", "both": "both"}


def _native(source: Source, index: int):
    """The core's source for a Source."""
    label = f"source {index + 1}" + (f' ("{source.name}")' if source.name else "")
    motions = [n for n in ("line", "circle", "path", "delays") if getattr(source, n) is not None]
    if len(motions) > 1:
        raise ValueError(f"{label}: motion: give one of line, circle, path and delays, not "
                         + " and ".join(motions))
    if source.channel not in _CHANNELS:
        raise ValueError(f"{label}: channel: '{source.channel}' is not left, right or both")
    native = _kirvane.SceneSource()
    native.name = source.name
    native.channel = _CHANNELS[source.channel]
    if isinstance(source.sound, (str, os.PathLike)):
        native.file = os.fspath(source.sound)
    else:
        native.set_samples(source.sound, source.rate)
    route = native.route
    if source.circle is not None:
        route.page = _kirvane.RoutePage.circle
        route.centre_x, route.centre_y, route.start_x, route.start_y = _four(label, "circle",
                                                                               source.circle)
    elif source.path is not None:
        points = [tuple(float(v) for v in p) for p in source.path]
        timed = bool(points) and len(points[0]) == 3
        route.page = _kirvane.RoutePage.path
        route.set_path([list(p) for p in points], timed, bool(source.smooth))
    elif source.line is not None:
        route.from_x, route.from_y, route.to_x, route.to_y = _four(label, "line", source.line)
    route.rpm = float(source.rpm)
    native.route = route
    settings = native.settings
    settings.base_cm = float(source.base)
    settings.min_dist_cm = float(source.min_dist)
    settings.fading = bool(source.fade)
    settings.direction = bool(source.direction)
    settings.angle_deg = float(source.angle)
    native.settings = settings
    if source.delays is not None:
        native.manual = True
        native.delays = [float(v) for v in source.delays]
    if isinstance(source.gain, bool) or not float(source.gain).is_integer():
        raise ValueError(f"{label}: gain: '{source.gain}' is not a whole number of dB")
    native.gain_db = int(source.gain)
    native.invert = bool(source.invert)
    return native


def _four(label: str, field_name: str, values) -> List[float]:
    numbers = [float(v) for v in values]
    if len(numbers) != 4:
        raise ValueError(f"{label}: {field_name}: expects 4 numbers")
    return numbers


def scene(scene: Union[Scene, str, os.PathLike], out: Optional[Union[str, os.PathLike]] = None, *,
          format: Optional[str] = None, play: bool = False, values: bool = False,
          progress: Optional[Callable[[int, int], None]] = None, threads: int = 0):
    """Renders a scene: each source along its motion, put into a mixer slot in order with its
    gain and invert, and the slots mixed to full scale (``kirvane-render scene``).

    scene     a :class:`Scene`, or the name of a scene JSON file (its relative sound names are
              read from its folder)
    out, format, play, values, progress
              as for :func:`kirvane.route`; ``values`` gives the sum at the 16-bit scale before
              truncation
    threads   the threads the core renders on; 0 (the default): one per core, as the command
              line renders

    Returns a :class:`kirvane.Result` of two channels. A fault of the scene raises ValueError
    naming the source and the field; a sound file that cannot be read raises OSError.
    """
    from . import _finish, _name

    if isinstance(scene, (str, os.PathLike)):
        samples, parts, rate = _kirvane.render_scene_file(os.fspath(scene), bool(values),
                                                          progress, int(threads))
        name = os.fspath(scene)
    else:
        natives = [_native(source, i) for i, source in enumerate(scene.sources)]
        samples, parts, rate = _kirvane.render_scene(natives, bool(values), progress,
                                                     int(threads))
        name = scene.name or "the scene"
    return _finish(samples, parts, rate, _name(name, out), out, format, play, True)
