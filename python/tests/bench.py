"""Benchmarks of the package (not tests: pytest does not collect this file).

    python bench.py route BENCH_RENDER [--rounds N]
        A route call from Python on 60 s of mono at 44.1 kHz against kirvane_bench_render's
        routed pass for the same work (BM_RenderRouted, 60 s, the default line, every core),
        alternating the two in each round; medians and spread of the rounds.
    python bench.py batch [--scenes N] [--rounds N] [--threads N] [--batch-threads N]
        N one-second scenes of three moving sources rendered to files one by one in this
        process against kirvane.batch on a LocalCluster of two worker processes, alternating.

docs/performance.md gives the figures with the commands that made them.
"""

import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time
import wave

import numpy as np

import kirvane

RATE = 44100


def bench_source(seconds):
    """The samples of bench/BenchSource.h: two tones and the generator's noise."""
    count = seconds * RATE
    state = np.empty(count, np.uint64)
    s = 1
    for i in range(count):
        s = (s * 1664525 + 1013904223) & 0xFFFFFFFF
        state[i] = s
    t = np.arange(count) / RATE
    value = (9000 * np.sin(2 * np.pi * 440 * t) + 4000 * np.sin(2 * np.pi * 1234.5 * t)
             + (state >> 22).astype(np.float64) - 512)
    return np.trunc(value).astype(np.int16)


def spread(values):
    return f"median {statistics.median(values):.2f} (min {min(values):.2f}, max {max(values):.2f})"


def run_route(args):
    source = bench_source(60)
    cores = os.cpu_count()
    name = f"BM_RenderRouted/seconds:60/fade_direction:0/threads:{cores}/real_time"
    native, with_values, samples_only = [], [], []
    for _ in range(args.rounds):
        done = subprocess.run(
            [args.bench_render, f"--benchmark_filter=^{name}$", "--benchmark_format=json",
             "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
            capture_output=True, text=True, check=True)
        runs = json.loads(done.stdout)["benchmarks"]
        native.append(next(r["real_time"] for r in runs if r.get("aggregate_name") == "median"))
        for store, values in ((with_values, True), (samples_only, False)):
            times = []
            kirvane.route(source, rate=RATE, values=values)
            for _ in range(5):
                start = time.perf_counter()
                result = kirvane.route(source, rate=RATE, values=values)
                times.append((time.perf_counter() - start) * 1e3)
                del result
            store.append(statistics.median(times))
    ratio_values = [p / n for p, n in zip(with_values, native)]
    ratio_samples = [p / n for p, n in zip(samples_only, native)]
    print(f"kirvane_bench_render {name}: ms {spread(native)}")
    print(f"kirvane.route(values=True), the same pass into new arrays: ms {spread(with_values)}")
    print(f"kirvane.route() (16-bit samples only): ms {spread(samples_only)}")
    print(f"ratio route(values=True) / bench: {spread(ratio_values)}")
    print(f"ratio route() / bench: {spread(ratio_samples)}")


def three_sources(k, sound):
    return kirvane.Scene([
        kirvane.Source(sound, line=(-3 + k % 5, 1, 3, 0.5 + 0.01 * k), fade=True),
        kirvane.Source(sound, circle=(0, 1, 1 + 0.01 * k, 1), rpm=30 + k % 60, gain=-6),
        kirvane.Source(sound, line=(2, 3, -2, 0.5), direction=True, gain=-3, invert=True),
    ], name=f"scene-{k:03d}")


def run_batch(args):
    import distributed

    folder = tempfile.mkdtemp(prefix="kirvane-bench-", dir=args.folder)
    sound = os.path.join(folder, "one-second.wav")
    with wave.open(sound, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bench_source(1).tobytes())
    scenes = [three_sources(k, sound) for k in range(args.scenes)]
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=40)
    client = distributed.Client(cluster)
    alone, batched = [], []
    try:
        kirvane.batch(client, scenes[:4], os.path.join(folder, "warm"))
        for r in range(args.rounds):
            start = time.perf_counter()
            for scene in scenes:
                kirvane.scene(scene, os.path.join(folder, f"alone-{scene.name}.wav"),
                              threads=args.threads)
            alone.append(time.perf_counter() - start)
            start = time.perf_counter()
            report = kirvane.batch(client, scenes, os.path.join(folder, f"batch-{r}"),
                                   **({} if args.batch_threads is None
                                      else {"threads": args.batch_threads}))
            batched.append(time.perf_counter() - start)
            assert report.ok, report.failed
    finally:
        client.close()
        cluster.close()
    ratios = [a / b for a, b in zip(alone, batched)]
    print(f"{args.scenes} scenes one by one in one process: s {spread(alone)}")
    print(f"{args.scenes} scenes by kirvane.batch on 2 worker processes: s {spread(batched)}")
    print(f"speed-up one by one / batch: {spread(ratios)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    route = commands.add_parser("route")
    route.add_argument("bench_render")
    route.add_argument("--rounds", type=int, default=7)
    batch = commands.add_parser("batch")
    batch.add_argument("--scenes", type=int, default=200)
    batch.add_argument("--rounds", type=int, default=5)
    batch.add_argument("--threads", type=int, default=0,
                       help="threads of each scene one by one (default 0: every core)")
    batch.add_argument("--batch-threads", type=int, default=None,
                       help="threads of each scene in the batch (default: the batch's own)")
    batch.add_argument("--folder", default=None, help="where the files go (default $TMPDIR)")
    args = parser.parse_args()
    (run_route if args.command == "route" else run_batch)(args)


if __name__ == "__main__":
    main()
