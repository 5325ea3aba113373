"""Scenes from Python: a Scene equals its JSON document rendered by the core and by
kirvane-render scene, and its faults name the source and the field."""

import json
import subprocess

import numpy as np
import pytest

import kirvane
from conftest import sound_bytes


def four_sources(sounds):
    return kirvane.Scene([
        kirvane.Source(sounds["mono"], line=(-4, 1, 3, 0.5), fade=True, name="car"),
        kirvane.Source(sounds["stereo"], channel="right", circle=(0, 1, 1.5, 1), rpm=40,
                       gain=-9, direction=True),
        kirvane.Source(sounds["stereo"], delays=[k * 0.3 for k in range(32)], invert=True,
                       gain=-3),
        kirvane.Source(sounds["mono"], path=[(-2, 1, 0.1), (0, 2.5, 0.8), (2, 1, 1.4)],
                       smooth=True, gain=-12),
    ], name="four")


def test_scene_equals_its_document(sounds, tmp_path):
    scene = four_sources(sounds)
    document = tmp_path / "four.json"
    document.write_text(json.dumps(scene.to_json()))
    from_object = kirvane.scene(scene, values=True)
    from_file = kirvane.scene(document, values=True)
    np.testing.assert_array_equal(from_object.samples, from_file.samples)
    for a, b in zip(from_object.values, from_file.values):
        np.testing.assert_array_equal(a, b)
    assert from_object.samples.shape == (len(sounds["mono_samples"]), 2)
    assert np.abs(from_object.samples).max() == 32767


def test_samples_equal_files(sounds):
    scene = four_sources(sounds)
    by_samples = kirvane.Scene([
        kirvane.Source(sounds["mono_samples"][:, 0].copy(), rate=22050, line=(-4, 1, 3, 0.5),
                       fade=True),
        kirvane.Source(sounds["stereo_samples"], rate=22050, channel="right",
                       circle=(0, 1, 1.5, 1), rpm=40, gain=-9, direction=True),
        kirvane.Source(np.asfortranarray(sounds["stereo_samples"]), rate=22050,
                       delays=[k * 0.3 for k in range(32)], invert=True, gain=-3),
        kirvane.Source(sounds["mono_samples"], rate=22050,
                       path=[(-2, 1, 0.1), (0, 2.5, 0.8), (2, 1, 1.4)], smooth=True, gain=-12),
    ])
    np.testing.assert_array_equal(kirvane.scene(by_samples).samples,
                                  kirvane.scene(scene).samples)


def test_one_source_is_the_mixer_of_its_route(sounds):
    """A source alone at 0 dB is its route brought to full scale, as a mixer slot of the
    route's values gives it."""
    route = kirvane.route(sounds["mono"], circle=(0, 2, 1, 2), values=True)
    alone = kirvane.scene(kirvane.Scene([kirvane.Source(sounds["mono"], circle=(0, 2, 1, 2))]))
    peak = max(np.abs(v).max() for v in route.values)
    expected = np.stack([np.trunc(v * (32767.0 / peak)) for v in route.values], 1)
    np.testing.assert_array_equal(alone.samples, expected.astype(np.int16))


def test_scene_equals_command_line(render, sounds, tmp_path):
    if render("scene", "--help", check=False).returncode != 0:
        pytest.skip("this kirvane-render has no scene command")
    document = tmp_path / "four.json"
    document.write_text(json.dumps(four_sources(sounds).to_json()))
    for format, extension in (("wav16", ".wav"), ("float", ".wav"), ("flac", ".flac")):
        expected, got = tmp_path / ("cli" + extension), tmp_path / ("py" + extension)
        render("scene", document, expected, "--format", format)
        kirvane.scene(document, got, format=format, values=format == "float")
        assert sound_bytes(got) == sound_bytes(expected)


@pytest.mark.parametrize("source,kind,text", [
    (dict(sound="{mono}", gain=-61, name="bell"), ValueError, 'source 1 ("bell"): gain_db'),
    (dict(sound="{missing}"), OSError, "source 1: sound: Can not load"),
    (dict(sound="{mono}", min_dist=0), ValueError, "source 1: min_dist"),
    (dict(sound="{mono}", line=(0, 1, 2, 1), circle=(0, 1, 2, 1)), ValueError, "motion"),
    (dict(sound="{mono}", channel="both"), ValueError, "channel"),
])
def test_faults_name_source_and_field(sounds, tmp_path, source, kind, text):
    fields = dict(source)
    fields["sound"] = fields["sound"].format(mono=sounds["mono"], missing=tmp_path / "none.wav")
    with pytest.raises(kind, match=text.replace("(", r"\(").replace(")", r"\)")):
        kirvane.scene(kirvane.Scene([kirvane.Source(**fields)]))
