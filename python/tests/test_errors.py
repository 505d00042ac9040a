# SPDX-License-Identifier: MIT
"""Errors: every one a subclass of tessaloom.Error with the library's
message (or the programs' for what cannot be shown), never a crash, and
arguments checked before anything is read or drawn."""

import os

import numpy as np
import pytest

import tessaloom
from conftest import write_file

TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"


def test_every_error_class_derives_from_error_and_its_builtin():
    expected = {
        tessaloom.NotFoundError: FileNotFoundError,
        tessaloom.EmptyFileError: ValueError,
        tessaloom.ParseError: ValueError,
        tessaloom.ClosedError: ValueError,
        tessaloom.ArgumentError: ValueError,
        tessaloom.OutOfMemoryError: MemoryError,
        tessaloom.ImageLoadError: tessaloom.Error,
        tessaloom.LimitError: tessaloom.Error,
        tessaloom.RenderError: tessaloom.Error,
    }
    for error, builtin in expected.items():
        assert issubclass(error, tessaloom.Error) and issubclass(error, builtin), error
        assert error.__module__ == "tessaloom" and error.__doc__


@pytest.mark.parametrize("make, error, message", [
    (lambda d: os.path.join(d, "none.obj"), tessaloom.NotFoundError, 'file "{d}/none.obj" not found'),
    (lambda d: write_file(d, "empty.obj", ""), tessaloom.EmptyFileError, "empty file"),
    (lambda d: "/dev/zero", tessaloom.NotFoundError, 'file "/dev/zero" not found'),
], ids=["missing", "empty", "device"])
def test_load_raises_with_the_librarys_message(tmp_path, make, error, message):
    directory = str(tmp_path)
    path = make(directory)
    with pytest.raises(error) as raised:
        tessaloom.load(path)
    assert str(raised.value) == message.format(d=directory)
    # render of a path says what it was doing first, as tessaloom-view does.
    with pytest.raises(error) as raised:
        tessaloom.render(path, size=16)
    assert str(raised.value) == "cannot read the model: " + message.format(d=directory)


@pytest.mark.parametrize("make, message", [
    (lambda d: d, "{d} is a directory"),
    (lambda d: write_file(d, "utf16.obj", "\ufeffv 1 2 3\n".encode("utf-16-le")), "{d}/utf16.obj is UTF-16 text: save it as UTF-8"),
], ids=["directory", "utf16"])
def test_what_is_no_obj_text_is_refused_as_tessaloom_view_refuses_it(tmp_path, make, message):
    # load reads it as the library does; render says what tessaloom-view says.
    directory = str(tmp_path)
    path = make(directory)
    if os.path.isdir(path):
        with pytest.raises(tessaloom.NotFoundError, match="not found"):
            tessaloom.load(path)
    else:
        assert len(tessaloom.load(path).positions) == 0
    with pytest.raises(tessaloom.RenderError) as raised:
        tessaloom.render(path, size=16)
    assert str(raised.value) == message.format(d=directory)


def test_non_utf8_path_bytes_are_taken_as_bytes(tmp_path):
    name = os.path.join(os.fsencode(str(tmp_path)), b"mod\xe9le.obj")
    with open(name, "wb") as out:
        out.write(TRIANGLE.encode())
    mesh = tessaloom.load(name)
    assert mesh.positions.shape == (3, 3)
    assert os.fsencode(mesh.path) == name
    assert tessaloom.render(name, size=8).shape == (8, 8, 4)
    # The message of a missing one holds the same bytes, as surrogates.
    missing = name.replace(b".obj", b"\xff.obj")
    with pytest.raises(tessaloom.NotFoundError) as raised:
        tessaloom.load(missing)
    assert os.fsencode(str(raised.value)) == b'file "' + missing + b'" not found'


def test_a_model_without_faces_loads_but_does_not_render(tmp_path):
    path = write_file(tmp_path, "points.obj", "v 0 0 0\nv 1 1 1\n")
    mesh = tessaloom.load(path)
    assert mesh.positions.shape == (2, 3) and len(mesh.face_offsets) == 1 and mesh.triangles.shape == (0, 3)
    for source in (mesh, path):
        with pytest.raises(tessaloom.RenderError, match="^" + path + " holds no faces: nothing to show$"):
            tessaloom.render(source, size=16)


@pytest.mark.parametrize("size", [0, -1, tessaloom.MAX_SIZE + 1, (16, 0), (16,), (1, 2, 3), "16", 16.0, (16, 1.5),
                                  True, None])
def test_a_wrong_size_is_an_argument_error(tmp_path, size):
    path = write_file(tmp_path, "m.obj", TRIANGLE)
    with pytest.raises(tessaloom.ArgumentError, match="size must"):
        tessaloom.render(path, size=size)


@pytest.mark.parametrize("arguments, message", [
    ({"up": "-Y"}, "bad up axis '-Y': expected +Y or +Z"),
    ({"lights": "bright"}, "bad lights 'bright': expected neutral or library"),
    ({"background": (1, 1)}, "background must be 3 numbers"),
    ({"background": (0, 0, 2)}, "background must be three numbers from 0 to 1"),
    ({"background": "red"}, "background must be 3 numbers"),
    ({"rotate": (0, float("nan"), 0)}, "rotate must be finite numbers"),
    ({"rotate": (0, 0)}, "rotate must be 3 numbers"),
    ({"projection": "fisheye"}, "bad projection 'fisheye': expected perspective or orthographic"),
    ({"crease_angle": 181}, "crease_angle must be degrees from 0 (flat) to 180 (smooth everywhere)"),
    ({"crease_angle": "flat"}, "crease_angle must be a number of degrees"),
    ({"crease_angle": float("nan")}, "crease_angle must be degrees from 0 (flat) to 180 (smooth everywhere)"),
])
def test_wrong_render_options_are_argument_errors(tmp_path, arguments, message):
    path = write_file(tmp_path, "m.obj", TRIANGLE)
    with pytest.raises(tessaloom.ArgumentError) as raised:
        tessaloom.render(path, size=8, **arguments)
    assert str(raised.value) == message


@pytest.mark.parametrize("path", [3, None, "a\0b.obj", b"a\0b.obj"])
def test_a_path_that_is_no_path_is_an_argument_error(path):
    with pytest.raises(tessaloom.ArgumentError):
        tessaloom.load(path)


@pytest.mark.parametrize("threads", [-1, 1.5, "2", 5000])
def test_a_wrong_thread_count_is_an_argument_error(tmp_path, threads):
    with pytest.raises(tessaloom.ArgumentError, match="threads must"):
        tessaloom.load(write_file(tmp_path, "m.obj", TRIANGLE), threads=threads)


def test_read_mtl_raises_parse_error_with_the_line(tmp_path):
    path = write_file(tmp_path, "bad.mtl", "# lib\nnewmtl a\nKd one two three\n")
    with pytest.raises(tessaloom.ParseError) as raised:
        tessaloom.read_mtl(path)
    assert str(raised.value) == 'parse error in file "{}" (line -1)'.format(path)
    assert raised.value.line == -1
    good = write_file(tmp_path, "good.mtl", "# lib\nnewmtl a\nKd 0.5 0.25 1\n")
    assert tessaloom.read_mtl(good)["a"].diffuse == (0.5, 0.25, 1.0, 1.0)
    with pytest.raises(tessaloom.NotFoundError):
        tessaloom.read_mtl(os.path.join(str(tmp_path), "none.mtl"))


def test_limits_have_the_thumbnailers_defaults_and_refuse_larger_files(tmp_path):
    assert tessaloom.limits() == {"max_file_size": 100 * 1024 * 1024, "max_texture_bytes": 256 * 1024 * 1024,
                                  "max_texture_seconds": 20.0}
    obj = write_file(tmp_path, "m.obj", "mtllib m.mtl\nusemtl a\n" + TRIANGLE)
    mtl = write_file(tmp_path, "m.mtl", "# a library of more than 64 bytes, so that the limit refuses it\n"
                                        "newmtl a\nKd 1 0 0\n")
    previous = tessaloom.set_limits(max_file_size=64)
    try:
        assert previous["max_file_size"] == 100 * 1024 * 1024
        assert tessaloom.limits()["max_file_size"] == 64
        big = write_file(tmp_path, "big.obj", TRIANGLE * 10)
        with pytest.raises(tessaloom.LimitError) as raised:
            tessaloom.load(big)
        assert str(raised.value) == 'file "{}" is {} bytes, more than the limit of 64 bytes'.format(
            big, os.path.getsize(big))
        with pytest.raises(tessaloom.LimitError):
            tessaloom.read_mtl(mtl)
        # A library above the limit is left out, as a missing one is.
        mesh = tessaloom.load(obj)
        assert mesh.materials == [] and any("more than the limit of 64 bytes" in line for line in mesh.log)
    finally:
        tessaloom.set_limits(**previous)
    assert tessaloom.limits() == previous
    assert tessaloom.load(obj).materials[0].diffuse == (1.0, 0.0, 0.0, 1.0)


@pytest.mark.parametrize("arguments", [{"max_file_size": -1}, {"max_file_size": 1.5}, {"max_texture_bytes": "1"},
                                       {"max_texture_seconds": "x"}, {"max_texture_seconds": float("nan")}])
def test_wrong_limits_change_nothing(arguments):
    before = tessaloom.limits()
    with pytest.raises(tessaloom.ArgumentError):
        tessaloom.set_limits(max_texture_seconds=1, **arguments) if "max_texture_seconds" not in arguments \
            else tessaloom.set_limits(max_file_size=1, **arguments)
    assert tessaloom.limits() == before


def test_save_png_refuses_what_is_no_image_and_leaves_no_file(tmp_path):
    target = os.path.join(str(tmp_path), "out.png")
    for image in (np.zeros((4, 4), np.uint8), np.zeros((4, 4, 2), np.uint8), np.zeros((4, 4, 4), np.float32),
                  np.zeros((0, 4, 4), np.uint8), "image"):
        with pytest.raises(tessaloom.ArgumentError):
            tessaloom.save_png(image, target)
    with pytest.raises(tessaloom.Error, match="^cannot write " + str(tmp_path) + "/none/out.png: "):
        tessaloom.save_png(np.zeros((4, 4, 4), np.uint8), os.path.join(str(tmp_path), "none", "out.png"))
    assert os.listdir(str(tmp_path)) == []
