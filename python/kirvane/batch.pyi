import os
from typing import Dict, Iterable, Mapping, Optional, Tuple, Union

class BatchReport:
    written: Dict[str, str]
    failed: Dict[str, str]
    @property
    def ok(self) -> bool: ...

def render_one(name: str, scene: object, out_dir: str,
               format: Optional[str] = ...) -> Tuple[str, str, str]: ...
def batch(client: object, scenes: Union[Mapping[str, object], Iterable[object]],
          out_dir: Union[str, os.PathLike[str]], *, format: Optional[str] = ...) -> BatchReport: ...
