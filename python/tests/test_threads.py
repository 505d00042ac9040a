# SPDX-License-Identifier: MIT
"""Python threads: loads and renders from several threads at once give
what they give one at a time, and neither holds the GIL while it works."""

import os
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import tessaloom
from conftest import corpus_path, write_file

MODELS = ["teapot-blender41/teapot.obj", "male02-c4d/male02.obj", "fuze-meshlab/fuze.obj",
          "learnwgpu-models/cube.obj", "bgfx-sky-scene-blender278/test_scene.obj", "rabbit-wings3d/rabbit.obj"]


def snapshot(mesh):
    return (mesh.positions.copy(), mesh.face_positions.copy(), mesh.triangles.copy(),
            [m.as_dict() for m in mesh.materials], mesh.log)


def test_loads_from_many_threads_equal_loads_one_at_a_time():
    paths = [corpus_path(m) for m in MODELS] * 4
    alone = {path: snapshot(tessaloom.load(path, threads=1)) for path in set(paths)}
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(lambda p: snapshot(tessaloom.load(p, threads=2)), paths))
    for path, result in zip(paths, together):
        expected = alone[path]
        for got, want in zip(result[:3], expected[:3]):
            np.testing.assert_array_equal(got, want)
        # Each load has its own log lines, none of another's.
        assert result[3:] == expected[3:]


def test_renders_from_many_threads_equal_renders_one_at_a_time():
    meshes = [tessaloom.load(corpus_path(m)) for m in MODELS]
    sizes = [(96, 64), (64, 96), (80, 80)]
    jobs = [(mesh, sizes[i % 3]) for i, mesh in enumerate(meshes * 2)]
    alone = [tessaloom.render(mesh, size=size) for mesh, size in jobs]
    with ThreadPoolExecutor(6) as pool:
        together = list(pool.map(lambda job: tessaloom.render(job[0], size=job[1]), jobs))
    for got, want in zip(together, alone):
        np.testing.assert_array_equal(got, want)


def ticks_while(work):
    """How often another Python thread ran while work() ran on its own thread."""
    ticks = []
    done = threading.Event()
    window = []

    def worker():
        start = time.monotonic()
        work()
        window.extend([start, time.monotonic()])
        done.set()

    thread = threading.Thread(target=worker)
    thread.start()
    while not done.is_set():
        ticks.append(time.monotonic())
        time.sleep(0.001)
    thread.join()
    return sum(1 for t in ticks if window[0] < t < window[1]), window[1] - window[0]


def test_the_gil_is_released_during_load_and_render(tmp_path):
    # A file that takes a while to read on one thread.
    rows = 300
    lines = ["v {} {} {}".format(x, y, (x * y) % 7) for y in range(rows) for x in range(rows)]
    lines += ["f {} {} {}".format(i, i + 1, i + rows) for i in range(1, rows * (rows - 1))]
    path = write_file(tmp_path, "grid.obj", "\n".join(lines * 4) + "\n")
    ticks, seconds = ticks_while(lambda: tessaloom.load(path, threads=1))
    assert seconds > 0.05 and ticks > 3, (ticks, seconds)
    mesh = tessaloom.load(path)
    ticks, seconds = ticks_while(lambda: tessaloom.render(mesh, size=(1024, 1024)))
    assert seconds > 0.05 and ticks > 3, (ticks, seconds)
