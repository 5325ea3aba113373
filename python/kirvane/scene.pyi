import os
from typing import Callable, List, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import Result

class Source:
    sound: Union[str, os.PathLike[str], npt.NDArray[np.int16]]
    rate: Optional[int]
    channel: Optional[str]
    line: Optional[Sequence[float]]
    circle: Optional[Sequence[float]]
    rpm: float
    path: Optional[Sequence[Sequence[float]]]
    smooth: bool
    delays: Optional[Sequence[float]]
    base: float
    min_dist: float
    fade: bool
    direction: bool
    angle: float
    gain: int
    invert: bool
    name: str
    def __init__(self, sound: Union[str, os.PathLike[str], npt.NDArray[np.int16]],
                 rate: Optional[int] = ..., channel: Optional[str] = ...,
                 line: Optional[Sequence[float]] = ..., circle: Optional[Sequence[float]] = ...,
                 rpm: float = ..., path: Optional[Sequence[Sequence[float]]] = ...,
                 smooth: bool = ..., delays: Optional[Sequence[float]] = ..., base: float = ...,
                 min_dist: float = ..., fade: bool = ..., direction: bool = ...,
                 angle: float = ..., gain: int = ..., invert: bool = ..., name: str = ...) -> None: ...

class Scene:
    sources: List[Source]
    name: str
    def __init__(self, sources: List[Source] = ..., name: str = ...) -> None: ...
    def to_json(self) -> dict: ...

def scene(scene: Union[Scene, str, os.PathLike[str]], out: Optional[Union[str, os.PathLike[str]]] = ...,
          *, format: Optional[str] = ..., play: bool = ..., values: bool = ...,
          progress: Optional[Callable[[int, int], None]] = ...) -> Result: ...
