"""kirvane.batch on a LocalCluster of two worker processes: the files equal the scenes
rendered one by one, and a failed scene is reported by its name while the others are
written."""

import pytest

import kirvane
from conftest import sound_bytes

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=40)
    with distributed.Client(cluster) as connected:
        yield connected
    cluster.close()


def scenes_of(sounds, missing):
    scenes = {}
    for k in range(6):
        scenes[f"scene-{k}"] = kirvane.Scene([
            kirvane.Source(sounds["mono"], line=(-3 + k, 1, 3, 0.5 + 0.1 * k), fade=k % 2 == 1),
            kirvane.Source(sounds["stereo_samples"], rate=22050, circle=(0, 1, 1 + 0.2 * k, 1),
                           rpm=30 + 10 * k, gain=-k),
            # Scenes side by side on a worker read the two channels of one file at once.
            kirvane.Source(sounds["stereo"], channel=("left", "right")[k % 2],
                           line=(2, 2, -2, 1), gain=-3),
        ])
    scenes["broken"] = kirvane.Scene([kirvane.Source(missing)])
    scenes["bad-gain"] = kirvane.Scene([kirvane.Source(sounds["mono"], gain=-99)])
    return scenes


@pytest.mark.parametrize("format,extension", [(None, ".wav"), ("float", ".wav"),
                                              ("flac", ".flac")])
def test_batch_equals_one_by_one(client, sounds, tmp_path, format, extension):
    scenes = scenes_of(sounds, tmp_path / "none.wav")
    # Runs of four scenes, which a worker renders side by side when its machine has the cores.
    report = kirvane.batch(client, scenes, tmp_path / "out", format=format, chunk=4)
    assert sorted(report.failed) == ["bad-gain", "broken"]
    assert "Can not load" in report.failed["broken"]
    assert "gain_db" in report.failed["bad-gain"]
    assert not report.ok
    assert sorted(report.written) == sorted(n for n in scenes if n.startswith("scene-"))
    for name, written in report.written.items():
        assert written == str(tmp_path / "out" / (name + extension))
        alone = tmp_path / ("alone" + extension)
        kirvane.scene(scenes[name], alone, format=format, values=format == "float")
        assert sound_bytes(written) == sound_bytes(alone), name


def test_scene_files_are_named_by_their_file(client, sounds, tmp_path):
    import json
    files = []
    for name in ("north", "south"):
        path = tmp_path / f"{name}.json"
        path.write_text(json.dumps(kirvane.Scene([kirvane.Source(sounds["mono"])]).to_json()))
        files.append(path)
    report = kirvane.batch(client, files, tmp_path / "out")
    assert report.ok and sorted(report.written) == ["north", "south"]
    with pytest.raises(ValueError, match="two scenes are named north"):
        kirvane.batch(client, files + [files[0]], tmp_path / "out")
