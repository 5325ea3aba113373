"""play through the program's player: the result's exact bytes reach the default device (ALSA's
file plugin over the null device, from a .asoundrc in a HOME of the test's own), and with no
device at all the call raises OSError. Each run is a process of its own, so that the player
opens its libraries under that HOME."""

import os
import subprocess
import sys

import numpy as np

PLAY = """
import sys, numpy as np, kirvane
samples = np.load(sys.argv[1])
try:
    kirvane.play(kirvane.Result(samples, 22050, None))
except OSError as error:
    print(error)
    sys.exit(3)
"""


def run_player(tmp_path, samples, asoundrc):
    home = tmp_path / "home"
    home.mkdir()
    if asoundrc:
        (home / ".asoundrc").write_text(asoundrc)
    np.save(tmp_path / "samples.npy", samples)
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home))
    env.pop("ALSA_CONFIG_PATH", None)
    return subprocess.run([sys.executable, "-c", PLAY, str(tmp_path / "samples.npy")], env=env,
                          capture_output=True, text=True, timeout=120)


def test_play_reaches_the_device(tmp_path, sounds):
    capture = tmp_path / "capture.raw"
    rc = ('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n'
          % capture)
    import kirvane
    samples = kirvane.route(sounds["mono"]).samples
    done = run_player(tmp_path, samples, rc)
    assert done.returncode == 0, done.stdout + done.stderr
    # The device hears the frames in order, with some silence around them.
    assert samples.tobytes() in capture.read_bytes()


def test_play_without_a_device(tmp_path):
    done = run_player(tmp_path, np.ones((2000, 2), np.int16), "pcm.!default {\n  type hw\n  card 99\n}\n")
    assert done.returncode == 3, done.stdout + done.stderr
    assert "no output device to play on" in done.stdout
