# SPDX-License-Identifier: MIT
"""Shared fixtures of the Python tests: the corpus, the C++ programs they
compare with, and pictures read back from PNG files."""

import os
import subprocess

import numpy as np
import pytest

CORPUS = os.environ.get("TESSALOOM_CORPUS", os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus"))
VIEW = os.environ.get("TESSALOOM_VIEW")
MESH_DUMP = os.environ.get("TESSALOOM_MESH_DUMP")


def corpus_models():
    """Every OBJ file of the corpus, relative to it."""
    found = []
    for root, _, files in os.walk(CORPUS):
        for name in files:
            if name.lower().endswith(".obj"):
                found.append(os.path.relpath(os.path.join(root, name), CORPUS))
    return sorted(found)


def corpus_path(relative):
    path = os.path.join(CORPUS, relative)
    if not os.path.exists(path):
        pytest.skip("the model corpus is not at " + CORPUS)
    return path


@pytest.fixture
def corpus():
    return corpus_path


def read_png(path):
    from PIL import Image

    with Image.open(path) as image:
        return np.asarray(image.convert("RGBA")).copy()


def view_render(model, output, *options):
    """tessaloom-view --output, the picture Python's render must equal."""
    if not VIEW:
        pytest.skip("TESSALOOM_VIEW names no tessaloom-view")
    result = subprocess.run([VIEW, "--output=" + output, "--quiet", *options, model], capture_output=True, text=True,
                            env=dict(os.environ, EGL_PLATFORM="surfaceless"))
    assert result.returncode == 0, result.stderr
    return read_png(output)


def write_file(directory, name, data):
    path = os.path.join(str(directory), name)
    with open(path, "wb") as out:
        out.write(data.encode("latin-1") if isinstance(data, str) else data)
    return path
