# SPDX-License-Identifier: MIT
"""The batch renderer on a LocalCluster of two worker processes: a bad file
is recorded and the others are written, a rerun skips what is written, and
a worker that dies has its model recorded as failed, not retried."""

import csv
import os
import subprocess
import sys

import numpy as np
import pytest

import tessaloom
from conftest import corpus_path, read_png, write_file

MODELS = ["teapot-blender41", "learnwgpu-models", "fuze-meshlab", "rabbit-wings3d"]


def model_tree(tmp_path):
    """IN_DIR with a few corpus models (linked, not copied) and one empty file."""
    in_dir = tmp_path / "in"
    in_dir.mkdir()
    for name in MODELS:
        os.symlink(corpus_path(name), str(in_dir / name))
    (in_dir / "broken").mkdir()
    write_file(in_dir / "broken", "empty.obj", "")
    return in_dir


def run_batch(*arguments, env_path=None):
    env = dict(os.environ)
    if env_path:
        env["PYTHONPATH"] = os.pathsep.join([env_path, env.get("PYTHONPATH", "")])
    return subprocess.run([sys.executable, "-m", "tessaloom.batch", *arguments], capture_output=True, text=True,
                          env=env, timeout=300)


def failures(out_dir):
    with open(os.path.join(str(out_dir), "failures.csv"), newline="") as rows:
        return list(csv.reader(rows))


def test_a_bad_file_is_recorded_the_others_written_and_a_rerun_skips_them(tmp_path):
    in_dir = model_tree(tmp_path)
    out_dir = tmp_path / "out"
    result = run_batch(str(in_dir), str(out_dir), "--workers", "2", "--size", "96")
    assert result.returncode == 1, result.stderr
    assert failures(out_dir) == [["path", "message"], ["broken/empty.obj", "cannot read the model: empty file"]]
    expected = ["fuze-meshlab/fuze.png", "learnwgpu-models/cube.png", "learnwgpu-models/happy-cube.png",
                "rabbit-wings3d/rabbit.png", "teapot-blender41/teapot.png"]
    written = sorted(os.path.relpath(os.path.join(root, name), str(out_dir))
                     for root, _, names in os.walk(str(out_dir)) for name in names if name != "failures.csv")
    assert written == expected  # and no temporary file left behind
    # Each picture is the one render gives for its model.
    for picture in expected:
        model = os.path.join(str(in_dir), picture[:-4] + ".obj")
        np.testing.assert_array_equal(read_png(os.path.join(str(out_dir), picture)),
                                      tessaloom.render(model, size=96))
    assert "tessaloom.batch: 6 models: 5 rendered, 0 skipped (already written), 1 failed" in result.stdout
    assert "models per second" in result.stdout

    times = {p: os.stat(os.path.join(str(out_dir), p)).st_mtime_ns for p in expected}
    again = run_batch(str(in_dir), str(out_dir), "--workers", "2", "--size", "96", "--no-progress")
    assert again.returncode == 1
    assert "6 models: 0 rendered, 5 skipped (already written), 1 failed" in again.stdout
    assert times == {p: os.stat(os.path.join(str(out_dir), p)).st_mtime_ns for p in expected}
    assert failures(out_dir)[1][0] == "broken/empty.obj"

    # Once the bad file is gone, the run is whole and its failures empty.
    os.unlink(str(in_dir / "broken" / "empty.obj"))
    last = run_batch(str(in_dir), str(out_dir), "--workers", "2")
    assert last.returncode == 0 and failures(out_dir) == [["path", "message"]]


def test_a_worker_that_dies_has_its_model_recorded_as_failed(tmp_path):
    # Enough models that they go to the workers in groups: the group with
    # the crash is sent again a model a task, and only the crash fails.
    in_dir = tmp_path / "in"
    in_dir.mkdir()
    for copy in range(15):
        os.symlink(corpus_path("teapot-blender41"), str(in_dir / "teapot{:02d}".format(copy)))
    write_file(in_dir, "crash.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    out_dir = tmp_path / "out"
    script = ("import sys, batch_tasks; from tessaloom import batch; "
              "s = batch.run(sys.argv[1], sys.argv[2], workers=2, size=64, progress=False, "
              "task=batch_tasks.render_or_die); sys.exit(1 if s['failed'] else 0)")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(__file__), os.environ.get("PYTHONPATH", "")]))
    result = subprocess.run([sys.executable, "-c", script, str(in_dir), str(out_dir)], capture_output=True,
                            text=True, env=env, timeout=300)
    assert result.returncode == 1, result.stderr
    rows = failures(out_dir)
    assert [row[0] for row in rows[1:]] == ["crash.obj"]
    assert rows[1][1].startswith("the worker rendering it died")
    for copy in range(15):
        assert os.path.exists(str(out_dir / "teapot{:02d}".format(copy) / "teapot.png"))
    assert "16 models: 15 rendered, 0 skipped (already written), 1 failed" in result.stdout


@pytest.mark.parametrize("arguments, message", [
    (["--size", "0"], "expected a number from 1 up"),
    (["--workers", "x"], "expected a whole number"),
    (["--scheduler", "tcp://127.0.0.1:1", "--workers", "2"], "--workers is for the LocalCluster"),
])
def test_a_bad_command_line_exits_2(tmp_path, arguments, message):
    result = run_batch(str(tmp_path), str(tmp_path / "out"), *arguments)
    assert result.returncode == 2 and message in result.stderr
