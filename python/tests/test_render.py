# SPDX-License-Identifier: MIT
"""render against tessaloom-view --output: the same picture, pixel for
pixel, for the options each maps to; and pictures that never depend on the
renders before them in the process's one context."""

import os

import numpy as np
import pytest

import tessaloom
from conftest import corpus_path, read_png, view_render, write_file

# model, render's keywords, tessaloom-view's options for the same picture
CASES = [
    ("teapot-blender41/teapot.obj", dict(size=(400, 300)), ["--resolution=400,300", "--no-background", "--no-axes"]),
    ("learnwgpu-models/cube.obj", dict(size=256, background=(0.16, 0.17, 0.2), axes=True),
     ["--resolution=256,256", "--background=0.16,0.17,0.2"]),
    ("fuze-meshlab/fuze.obj", dict(size=(300, 500), rotate=(10, 45, 5), lights="library"),
     ["--resolution=300,500", "--rotate=10,45,5", "--lights=library", "--no-background", "--no-axes"]),
    ("male02-c4d/male02.obj", dict(size=(1024, 768), up="+Z", background=(1, 1, 1)),
     ["--resolution=1024,768", "--up=+Z", "--background=1,1,1", "--no-axes"]),
    ("concave-lightwave/concave_polygon.obj", dict(size=(200, 200)),
     ["--resolution=200,200", "--no-background", "--no-axes"]),
    ("bullet-parentdir-textures/torus/torus_textured.obj", dict(size=(320, 240), axes=True, background=(0.5, 0.5, 0.5)),
     ["--resolution=320,240", "--background=0.5,0.5,0.5"]),
    # A transparent picture is the model alone, axes asked for or not.
    ("bullet-parentdir-textures/torus/torus_textured.obj", dict(size=(320, 240), axes=True),
     ["--resolution=320,240", "--no-background"]),
    ("cylinder-blender256-crlf/cylinder.obj", dict(size=(128, 96), background=(0, 0, 0)),
     ["--resolution=128,96", "--background=0,0,0", "--no-axes"]),
    # Textures named with backslashes, found by the search beside the model.
    ("spider-milkshape/spider.obj", dict(size=(320, 240)), ["--resolution=320,240", "--no-background"]),
    ("teslacyber-blender291/teslacyberv3.0.obj", dict(size=(320, 240)),  # with l elements
     ["--resolution=320,240", "--no-background", "--no-axes"]),
    ("male02-c4d/male02.obj", dict(size=(300, 400), projection="orthographic", background=(0.2, 0.2, 0.2)),
     ["--resolution=300,400", "--projection=orthographic", "--background=0.2,0.2,0.2", "--no-axes"]),
    ("regr01-max2obj/regr01.obj", dict(size=(256, 192), crease_angle=0), ["--resolution=256,192", "--crease-angle=0",
                                                                          "--no-background", "--no-axes"]),
    ("teapot-blender41/teapot.obj", dict(size=(256, 192), fixed_function=True, crease_angle=120),
     ["--resolution=256,192", "--fixed-function", "--crease-angle=120", "--no-background", "--no-axes"]),
]


def expect_same_picture(image, expected):
    assert image.shape == expected.shape and image.dtype == np.uint8
    differing = np.count_nonzero(np.any(image != expected, axis=2))
    assert differing == 0, "{} of {} pixels differ".format(differing, image.shape[0] * image.shape[1])


@pytest.mark.parametrize("model, arguments, options", CASES, ids=["{}-{}".format(i, c[0].split("/")[0]) for i, c in enumerate(CASES)])
def test_render_equals_tessaloom_view_pixel_for_pixel(model, arguments, options, tmp_path):
    path = corpus_path(model)
    expected = view_render(path, os.path.join(str(tmp_path), "view.png"), *options)
    image = tessaloom.render(tessaloom.load(path), **arguments)
    # Something of the model shows: not an empty picture on both sides.
    assert len(np.unique(image.reshape(-1, 4), axis=0)) > 1
    expect_same_picture(image, expected)
    expect_same_picture(tessaloom.render(path, **arguments), expected)


def test_pictures_do_not_depend_on_the_renders_before_them(corpus):
    teapot = tessaloom.load(corpus("teapot-blender41/teapot.obj"))
    first = tessaloom.render(teapot, size=(200, 150))
    # Other sizes, lights, up axes, backgrounds, textures and axes in between.
    for model, arguments, _ in CASES[1:]:
        tessaloom.render(corpus(model), **arguments)
    expect_same_picture(tessaloom.render(teapot, size=(200, 150)), first)


def test_render_leaves_the_mesh_as_loaded(tmp_path):
    # Ns 0 has its highlight taken off for drawing, and coordinates near the
    # float limit are scaled to be framed: both on a copy, never the mesh.
    write_file(tmp_path, "m.mtl", "# lib\nnewmtl dull\nKd 1 0 0\nKs 1 1 1\nNs 0\n")
    path = write_file(tmp_path, "m.obj", "mtllib m.mtl\nusemtl dull\nv 0 0 0\nv 3e37 0 0\nv 0 3e37 0\nf 1 2 3\n")
    mesh = tessaloom.load(path)
    positions = mesh.positions.copy()
    image = tessaloom.render(mesh, size=64)
    assert image[..., 3].any()
    np.testing.assert_array_equal(mesh.positions, positions)
    assert mesh.materials[0].specular == (1.0, 1.0, 1.0, 1.0)
    assert mesh.material.specular == (1.0, 1.0, 1.0, 1.0)
    expect_same_picture(image, tessaloom.render(path, size=64))


def test_a_texture_that_cannot_be_loaded_is_a_warning_and_its_faces_are_drawn(tmp_path, caplog):
    write_file(tmp_path, "m.mtl", "# lib\nnewmtl t\nKd 0 1 0\nmap_Kd broken.png\n")
    write_file(tmp_path, "broken.png", b"\x89PNG\r\n\x1a\nnot really")
    path = write_file(tmp_path, "m.obj", "mtllib m.mtl\nusemtl t\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    with caplog.at_level("WARNING", logger="tessaloom"):
        image = tessaloom.render(path, size=64)
    assert image[..., 3].any()
    messages = [r.getMessage() for r in caplog.records]
    assert any("broken.png" in m and "showing its faces untextured" in m for m in messages), messages


def test_save_png_writes_what_render_returned(tmp_path, corpus):
    image = tessaloom.render(corpus("teapot-blender41/teapot.obj"), size=(120, 80))
    rgba = os.path.join(str(tmp_path), "rgba.png")
    tessaloom.save_png(image, rgba)
    np.testing.assert_array_equal(read_png(rgba), image)
    rgb = os.path.join(str(tmp_path), "rgb.png")
    tessaloom.save_png(image[..., :3], rgb)
    from PIL import Image
    with Image.open(rgb) as written:
        assert written.mode == "RGB"
    np.testing.assert_array_equal(read_png(rgb)[..., :3], image[..., :3])
    # Any array-like of uint8, not only C-ordered ones.
    tessaloom.save_png(np.asfortranarray(image), rgba)
    np.testing.assert_array_equal(read_png(rgba), image)


def test_window_image_and_gl_libraries_are_opened_by_the_first_render():
    # In a fresh interpreter: importing and loading map none of SDL, GL, GLU,
    # EGL or GLX; the first render opens GL, GLU and EGL (and SDL for a
    # texture).
    script = """
import re, sys
import tessaloom

def mapped():
    names = set()
    for line in open('/proc/self/maps'):
        found = re.match(r'lib(SDL_image|SDL|OpenGL|GLU|GLX|GL|EGL)[-._]', line.rsplit('/', 1)[-1])
        if found:
            names.add(found.group(1))
    return ' '.join(sorted(names))

after_import = mapped()
mesh = tessaloom.load(sys.argv[1])
after_load = mapped()
tessaloom.render(mesh, size=64)
print(after_import + '|' + after_load + '|' + mapped())
"""
    import subprocess
    import sys
    output = subprocess.run([sys.executable, "-c", script, corpus_path("teapot-blender41/teapot.obj")],
                            check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
    after_import, after_load, after_render = output.split("|")
    assert after_import == ""
    assert after_load == ""
    for family in ("EGL", "GLU", "OpenGL", "SDL"):
        assert family in after_render.split(), after_render
