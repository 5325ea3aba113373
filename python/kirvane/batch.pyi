import os
from typing import Dict, Iterable, List, Mapping, Optional, Tuple, Union

class BatchReport:
    written: Dict[str, str]
    failed: Dict[str, str]
    @property
    def ok(self) -> bool: ...

def render_one(name: str, scene: object, out_dir: str, format: Optional[str] = ...,
               threads: int = ...) -> Tuple[str, str, str]: ...
def render_many(names: List[str], scenes: List[object], out_dir: str,
                format: Optional[str] = ..., threads: int = ...,
                threads_on: Optional[Mapping[str, int]] = ...) -> List[Tuple[str, str, str]]: ...
def batch(client: object, scenes: Union[Mapping[str, object], Iterable[object]],
          out_dir: Union[str, os.PathLike[str]], *, format: Optional[str] = ...,
          threads: int = ..., chunk: Optional[int] = ...) -> BatchReport: ...
