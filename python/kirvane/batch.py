"""Batches of scenes over Dask distributed: each scene rendered on a worker into a file named
by the scene, a failed scene reported by its name without stopping the others."""

from __future__ import annotations

import os
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from typing import Dict, Iterable, Mapping, Optional, Tuple, Union


@dataclass
class BatchReport:
    """What a batch did: ``written`` maps each scene's name to its result file, ``failed``
    maps each scene that failed to its message (the command line's, with the exception's
    type when it was not an error of the scene or its files)."""

    written: Dict[str, str] = field(default_factory=dict)
    failed: Dict[str, str] = field(default_factory=dict)

    @property
    def ok(self) -> bool:
        return not self.failed


def _extension(format: Optional[str]) -> str:
    return ".flac" if format == "flac" else ".wav"


def render_one(name: str, scene, out_dir: str, format: Optional[str] = None,
               threads: int = 0) -> Tuple[str, str, str]:
    """Renders one scene to out_dir/<name>.wav (or .flac) and returns (name, file, "") or, when
    it fails, (name, "", message). Runs on a worker; the core renders on the worker's cores."""
    from . import scene as render_scene

    out = os.path.join(out_dir, name + _extension(format))
    try:
        render_scene(scene, out, format=format, values=format in ("wav24", "float"),
                     threads=threads)
    except (ValueError, OSError) as error:
        return name, "", str(error)
    except Exception as error:  # a fault of one scene stops none of the others
        return name, "", f"{type(error).__name__}: {error}"
    return name, out, ""


def _cores() -> int:
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not every system can say
        return os.cpu_count() or 1


def _share(threads_on: Mapping[str, int]) -> int:
    """The cores of this worker's machine per task that may run on that machine at once, by
    the threads of all the workers there (threads_on, by host); 1 outside a worker."""
    try:
        from distributed import get_worker
        from distributed.comm import get_address_host
        worker = get_worker()
    except (ImportError, ValueError):
        return 1
    own = getattr(worker, "state", worker).nthreads  # the worker's state holds it in newer Dask
    threads = threads_on.get(get_address_host(worker.address), own)
    return max(1, _cores() // max(1, threads))


def render_many(names, scenes, out_dir: str, format: Optional[str] = None, threads: int = 1,
                threads_on: Optional[Mapping[str, int]] = None):
    """render_one for each scene of a task, in order of the names. On a worker the scenes are
    rendered side by side, as many at a time as their threads fit in the worker's share of its
    machine's cores (see _share); threads_on maps each host to its workers' threads."""
    share = _share(threads_on or {})
    at_once = max(1, min(len(scenes), share // (threads or share)))
    jobs = [(name, scene, out_dir, format, threads) for name, scene in zip(names, scenes)]
    if at_once == 1:
        return [render_one(*job) for job in jobs]
    # The core releases the GIL while it loads, renders and writes, so the scenes go on at once.
    with ThreadPoolExecutor(max_workers=at_once) as pool:
        return list(pool.map(lambda job: render_one(*job), jobs))


def _named(scenes) -> Iterable[Tuple[str, object]]:
    """The scenes with their names: a mapping's keys, a scene's own name, or a scene file's
    name without its folder and extension."""
    if isinstance(scenes, Mapping):
        yield from scenes.items()
        return
    for scene in scenes:
        if isinstance(scene, (str, os.PathLike)):
            yield os.path.splitext(os.path.basename(os.fspath(scene)))[0], scene
        elif getattr(scene, "name", ""):
            yield scene.name, scene
        else:
            raise ValueError("a scene without a name: give it name=..., or pass a mapping of "
                             "names to scenes")


def batch(client, scenes: Union[Mapping[str, object], Iterable[object]],
          out_dir: Union[str, os.PathLike], *, format: Optional[str] = None,
          threads: int = 1, chunk: Optional[int] = None) -> BatchReport:
    """Renders scenes over a ``dask.distributed.Client`` into files named by the scenes.

    client   a ``dask.distributed.Client``: a ``LocalCluster``'s, a scheduler's address
             (``Client("tcp://host:8786")``), or a dask-jobqueue cluster's (Slurm and others)
    scenes   a mapping of names to scenes, or scenes that carry their name (``Scene(...,
             name=...)``, or scene JSON files, named by their file name); a scene is a
             :class:`kirvane.Scene` or the name of a scene JSON file that the workers can read
    out_dir  the folder the workers write ``<name>.wav`` (``<name>.flac`` for flac) into; on a
             cluster it must be one they all reach
    format   as ``--format``: wav16 (default), wav24, float or flac
    threads  the core's threads for each scene (default 1; 0: one per core of the machine)
    chunk    the scenes of one task (default: a quarter of an even share of the cluster's
             worker threads, at least one)

    A worker renders the scenes of a task side by side on its own threads, as many at once as
    their threads fit in its share of its machine's cores (the cores over the threads of all
    the workers on that machine). A short scene gains little from being spread over every
    core, so by default each scene takes one and the cores take several scenes. A scene that
    fails is reported in the result's ``failed`` under its name, with its message, and the
    others go on. Returns a :class:`BatchReport`.
    """
    out_dir = os.fspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    named = list(_named(scenes))
    names = [name for name, _ in named]
    if len(set(names)) != len(names):
        seen = set()
        twice = next(n for n in names if n in seen or seen.add(n))
        raise ValueError(f"two scenes are named {twice}; their results would share a file")
    from distributed.comm import get_address_host

    nthreads = client.nthreads()  # each worker's threads, by its address
    if chunk is None:
        # Some tasks per worker thread, so that the work stays balanced while a task is long
        # beside the scheduler's own cost of one (a short scene takes less than that).
        chunk = max(1, len(named) // (4 * (sum(nthreads.values()) or 1)))
    threads_on: Dict[str, int] = {}
    for address, threads_of_worker in nthreads.items():
        host = get_address_host(address)
        threads_on[host] = threads_on.get(host, 0) + threads_of_worker
    groups = [named[i:i + chunk] for i in range(0, len(named), chunk)]
    futures = [client.submit(render_many, [n for n, _ in group], [s for _, s in group],
                             out_dir, format, threads, threads_on, pure=False)
               for group in groups]
    report = BatchReport()
    for group, future in zip(groups, futures):
        try:
            outcomes = future.result()
        except Exception as error:  # the worker itself was lost, or a scene could not travel
            outcomes = [(name, "", f"{type(error).__name__}: {error}") for name, _ in group]
        for name, written, message in outcomes:
            if written:
                report.written[name] = written
            else:
                report.failed[name] = message
    return report
