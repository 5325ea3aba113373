import os
from typing import Callable, Dict, Iterable, Mapping, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from .batch import BatchReport as BatchReport
from .scene import Scene as Scene, Source as Source

PathName = Union[str, os.PathLike[str]]
Sound = Union[PathName, npt.NDArray[np.int16]]
Progress = Optional[Callable[[int, int], None]]
Slot = Union[Sound, Tuple[Sound, int], Tuple[Sound, int, bool]]

class Result(NamedTuple):
    samples: npt.NDArray[np.int16]
    rate: int
    values: Optional[Tuple[npt.NDArray[np.float64], ...]]

def route(source: Sound, out: Optional[PathName] = ..., *, rate: Optional[int] = ...,
          line: Optional[Sequence[float]] = ..., circle: Optional[Sequence[float]] = ...,
          rpm: float = ..., path: Optional[Sequence[Sequence[float]]] = ...,
          times: Optional[Sequence[float]] = ..., path_file: Optional[PathName] = ...,
          smooth: bool = ...,
          base: float = ..., min_dist: float = ..., fade: bool = ..., direction: bool = ...,
          angle: float = ..., channel: str = ..., format: Optional[str] = ..., play: bool = ...,
          values: bool = ..., progress: Progress = ...) -> Result: ...
def manual(source: Sound, out: Optional[PathName] = ..., *, rate: Optional[int] = ...,
           delays: Optional[Sequence[float]] = ..., format: Optional[str] = ...,
           play: bool = ..., values: bool = ..., progress: Progress = ...) -> Result: ...
def updown(source: Sound, out: Optional[PathName] = ..., *, rate: Optional[int] = ...,
           levels: Optional[Sequence[float]] = ..., diff: float = ...,
           format: Optional[str] = ..., play: bool = ..., values: bool = ...,
           progress: Progress = ...) -> Result: ...
def mix(slots: Sequence[Slot], out: Optional[PathName] = ..., *, rate: Optional[int] = ...,
        format: Optional[str] = ..., play: bool = ..., values: bool = ...,
        progress: Progress = ...) -> Result: ...
def spectrum(source: Sound, out: Optional[PathName] = ..., *,
             rate: Optional[int] = ...) -> npt.NDArray[np.uint32]: ...
def scene(scene: Union[Scene, PathName], out: Optional[PathName] = ..., *,
          format: Optional[str] = ..., play: bool = ..., values: bool = ...,
          progress: Progress = ...) -> Result: ...
def write(out: PathName, result: Result, *, format: Optional[str] = ...) -> None: ...
def play(result: Result) -> None: ...
def batch(client: object, scenes: Union[Mapping[str, Union[Scene, PathName]],
                                        Iterable[Union[Scene, PathName]]],
          out_dir: PathName, *, format: Optional[str] = ...) -> BatchReport: ...
