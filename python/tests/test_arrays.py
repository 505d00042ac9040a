# SPDX-License-Identifier: MIT
"""Mesh arrays against the C++ load of the same files, and the views'
lifetime: the arrays must hold exactly the library's values, with the
index convention of the docs, and a view must never outlive its storage."""

import gc
import logging
import os
import subprocess
import sys

import numpy as np
import pytest

import tessaloom
from conftest import MESH_DUMP, corpus_models, corpus_path, write_file


def cpp_mesh(path, tmp_path):
    """What CObjMeshParser::parse put into the mesh, raw."""
    if not MESH_DUMP:
        pytest.skip("TESSALOOM_MESH_DUMP names no dump program")
    subprocess.run([MESH_DUMP, path, str(tmp_path)], check=True)
    load = lambda name, dtype: np.fromfile(os.path.join(tmp_path, name), dtype=dtype)
    mesh = {name: load(name + ".bin", np.float32).reshape(-1, 3) for name in ("positions", "texcoords", "normals")}
    for name in ("counts", "v", "t", "n"):
        mesh[name] = load(name + ".bin", np.int32)
    mesh["runs"] = load("runs.bin", np.int64).reshape(-1, 2)
    mesh["bounds"] = load("bounds.bin", np.float32).reshape(2, 3)
    with open(os.path.join(tmp_path, "materials.txt")) as lines:
        mesh["materials"] = [line.split() for line in lines]
    return mesh


def shifted(raw, size, may_be_absent):
    expected = np.where((raw >= 1) & (raw < size), raw - 1, -2)
    if may_be_absent:
        expected = np.where(raw == -1, -1, expected)
    return expected


def expect_material(material, fields):
    values = [float(x) for x in fields[1:14]] + [int(fields[14]), float(fields[15])]
    name = bytes.fromhex(fields[0][1:])
    texture = bytes.fromhex(fields[16][1:]) or None
    # The module decodes names from files as file names are decoded.
    assert os.fsencode(material.name) == name
    np.testing.assert_array_equal(np.float32(material.ambient + material.diffuse + material.specular),
                                  np.float32(values[0:12]))
    assert np.float32(material.shininess) == np.float32(values[12])
    assert material.illum == values[13]
    assert np.float32(material.dissolve) == np.float32(values[14])
    assert (material.texture_file is None) == (texture is None)
    if texture is not None:
        assert os.fsencode(material.texture_file) == texture


@pytest.mark.parametrize("model", corpus_models())
def test_arrays_equal_the_cpp_load(model, tmp_path):
    path = corpus_path(model)
    cpp = cpp_mesh(path, tmp_path)
    mesh = tessaloom.load(path)

    for name in ("positions", "texcoords", "normals"):
        array = getattr(mesh, name)
        assert array.dtype == np.float32 and array.shape == (len(cpp[name]) - 1, 3)
        np.testing.assert_array_equal(array, cpp[name][1:])

    counts = cpp["counts"]
    assert mesh.face_offsets.dtype == np.int32
    np.testing.assert_array_equal(np.diff(mesh.face_offsets), counts)
    assert mesh.face_offsets[0] == 0 and mesh.face_offsets[-1] == len(cpp["v"])
    np.testing.assert_array_equal(mesh.face_positions, shifted(cpp["v"], len(cpp["positions"]), False))
    np.testing.assert_array_equal(mesh.face_texcoords, shifted(cpp["t"], len(cpp["texcoords"]), True))
    np.testing.assert_array_equal(mesh.face_normals, shifted(cpp["n"], len(cpp["normals"]), True))

    # Materials: the mesh's own, then those used, in the order of first use.
    expect_material(mesh.material, cpp["materials"][0])
    assert len(mesh.materials) == len(cpp["materials"]) - 1
    for material, fields in zip(mesh.materials, cpp["materials"][1:]):
        expect_material(material, fields)
    expected = np.full(len(counts), -1, np.int32)
    for first, material in cpp["runs"]:
        expected[first:] = material
    np.testing.assert_array_equal(mesh.face_materials, expected)

    if len(cpp["positions"]) > 1:
        np.testing.assert_array_equal(mesh.bounds, cpp["bounds"])
    else:
        assert mesh.bounds is None
    # Every triangle corner is a position; each triangle carries its face's material.
    assert mesh.triangles.shape[1:] == (3,)
    if mesh.triangles.size:
        assert mesh.triangles.min() >= 0 and mesh.triangles.max() < len(mesh.positions)
        np.testing.assert_array_equal(mesh.triangle_materials, mesh.face_materials[mesh.triangle_faces])
    assert mesh.log[0].startswith("Parsing file \"") and mesh.load_error is None


def test_indices_outside_the_arrays_are_marked_and_absent_ones_are_minus_one(tmp_path):
    path = write_file(tmp_path, "m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                                         "f 1/1/1 2//1 3/1\nf 1/9/1 2/1/7 99/1/1\n")
    mesh = tessaloom.load(path)
    np.testing.assert_array_equal(mesh.face_offsets, [0, 3, 6])
    np.testing.assert_array_equal(mesh.face_positions, [0, 1, 2, 0, 1, -2])
    np.testing.assert_array_equal(mesh.face_texcoords, [0, -1, 0, -2, 0, 0])
    np.testing.assert_array_equal(mesh.face_normals, [0, 0, -1, 0, -2, 0])
    # The second face names a position that does not exist: two corners, no triangle.
    np.testing.assert_array_equal(mesh.triangles, [[0, 1, 2]])
    np.testing.assert_array_equal(mesh.triangle_faces, [0])


def test_line_elements_are_kept_in_the_faces_layout(tmp_path):
    write_file(tmp_path, "m.mtl", "# lib\nnewmtl wire\nKd 1 0 0\n")
    path = write_file(tmp_path, "m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n"
                                         "l 1 2\nusemtl wire\nl 1/1 2 3 9\nf 1 2 3\n")
    mesh = tessaloom.load(path)
    np.testing.assert_array_equal(mesh.line_offsets, [0, 2, 6])
    np.testing.assert_array_equal(mesh.line_positions, [0, 1, 0, 1, 2, -2])
    np.testing.assert_array_equal(mesh.line_texcoords, [-1, -1, 0, -1, -1, -1])
    np.testing.assert_array_equal(mesh.line_materials, [-1, 0])
    assert len(mesh.face_offsets) == 2


def test_triangles_cover_a_concave_polygon_exactly(corpus):
    # A 66-corner concave polygon: ear clipping gives n - 2 triangles whose
    # areas add up to the polygon's own (a fan would overlap and miss).
    mesh = tessaloom.load(corpus("concave-lightwave/concave_polygon.obj"))
    corners = mesh.face_positions[mesh.face_offsets[0]:mesh.face_offsets[1]]
    points = mesh.positions[corners].astype(np.float64)
    normal = np.zeros(3)
    for a, b in zip(points, np.roll(points, -1, axis=0)):
        normal += np.cross(a, b)
    polygon_area = np.linalg.norm(normal) / 2
    triangles = mesh.positions[mesh.triangles].astype(np.float64)
    areas = np.linalg.norm(np.cross(triangles[:, 1] - triangles[:, 0], triangles[:, 2] - triangles[:, 0]), axis=1) / 2
    assert len(mesh.triangles) == len(corners) - 2
    assert areas.sum() == pytest.approx(polygon_area, rel=1e-5)


def test_materials_follow_usemtl_with_minus_one_before_the_first(tmp_path):
    write_file(tmp_path, "m.mtl", "# lib\nnewmtl red\nKd 1 0 0\nNs 10\nnewmtl blue\nKd 0 0 1\nmap_Kd b.png\n")
    path = write_file(tmp_path, "m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                         "f 1 2 3\nusemtl blue\nf 1 2 4 3\nusemtl red\nf 1 2 3\nusemtl blue\nf 2 4 3\n")
    mesh = tessaloom.load(path)
    assert [m.name for m in mesh.materials] == ["blue", "red"]
    np.testing.assert_array_equal(mesh.face_materials, [-1, 0, 1, 0])
    np.testing.assert_array_equal(mesh.triangle_materials, [-1, 0, 0, 1, 0])
    blue = mesh.materials[0]
    assert blue.diffuse == (0.0, 0.0, 1.0, 1.0) and blue.texture_file == os.path.join(str(tmp_path), "b.png")
    assert mesh.material == blue  # the last usemtl's
    assert mesh.materials[1].shininess == 10.0 and mesh.materials[1].as_dict()["name"] == "red"
    assert "Material(name='red'" in repr(mesh.materials[1])


def test_materials_carry_what_their_library_said_beyond_the_fields(tmp_path):
    write_file(tmp_path, "m.mtl", "# lib\nnewmtl pbr\nKd 1 1 1\nKe 0.5 0.25 0\nNi 1.45\nPr 0.3\nPm 1\nTr 0.25\n"
                                  "map_Kd -s 2 3 wood.png\nnorm -bm 0.5 n.png\nmap_d -clamp on a.png\n"
                                  "newmtl plain\nKd 0 1 0\n")
    path = write_file(tmp_path, "m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                         "usemtl pbr\nf 1 2 3\nusemtl plain\nf 1 2 3\n")
    mesh = tessaloom.load(path)
    pbr, plain = mesh.materials
    assert pbr.emission == (0.5, 0.25, 0.0, 1.0) and pbr.refraction_index == pytest.approx(1.45)
    assert pbr.roughness == pytest.approx(0.3) and pbr.metallic == 1.0
    assert pbr.dissolve_read == 0.75 and pbr.illum_read is None
    maps = pbr.maps
    assert sorted(maps) == ["alpha_map", "bump_map", "diffuse_map"] and pbr.bump_is_normal_map
    assert maps["diffuse_map"]["file"] == os.path.join(str(tmp_path), "wood.png")
    assert maps["diffuse_map"]["options"]["scale"] == (2.0, 3.0, 1.0)
    assert maps["bump_map"]["options"]["bump_multiplier"] == 0.5
    assert maps["alpha_map"]["options"]["clamp"] is True
    assert plain.emission is None and plain.maps == {} and plain.roughness is None
    assert pbr.as_dict()["emission"] == pbr.emission
    # The mesh's own material is the last usemtl's, extras and all.
    assert mesh.material == plain and mesh.material != pbr
    assert tessaloom.read_mtl(os.path.join(str(tmp_path), "m.mtl"))["pbr"] == pbr


def test_vertex_arrays_are_read_only_views_that_keep_the_mesh_alive(corpus):
    mesh = tessaloom.load(corpus("male02-c4d/male02.obj"))
    positions = mesh.positions
    expected = positions.copy()
    # A view: no copy of its own, and two views share the library's storage.
    assert not positions.flags.owndata
    assert np.shares_memory(positions, mesh.positions)
    with pytest.raises(ValueError):
        positions[0, 0] = 1.0
    with pytest.raises(ValueError):
        positions.setflags(write=True)
    normals = mesh.normals[100:200]
    normals_expected = normals.copy()
    mesh.close()
    del mesh
    gc.collect()
    # Other loads reuse freed memory: a view into freed storage would change.
    for _ in range(3):
        tessaloom.load(corpus("male02-c4d/male02.obj"))
    np.testing.assert_array_equal(positions, expected)
    np.testing.assert_array_equal(normals, normals_expected)


def test_a_closed_mesh_raises_for_everything_but_closed(corpus):
    with tessaloom.load(corpus("teapot-blender41/teapot.obj")) as mesh:
        triangles = mesh.triangles
    assert mesh.closed and "closed" in repr(mesh)
    for name in ("positions", "texcoords", "face_offsets", "triangles", "materials", "bounds"):
        with pytest.raises(tessaloom.ClosedError, match="the mesh is closed"):
            getattr(mesh, name)
    with pytest.raises(tessaloom.ClosedError):
        tessaloom.render(mesh)
    assert triangles.shape == (1024, 3)


def test_the_log_goes_to_python_logging_and_not_to_standard_error(tmp_path, caplog, capfd):
    path = write_file(tmp_path, "m.obj", "mtllib none.mtl\nusemtl nothing\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    with caplog.at_level(logging.DEBUG, logger="tessaloom"):
        mesh = tessaloom.load(path)
    records = [(r.name, r.levelno, r.getMessage()) for r in caplog.records]
    assert ("tessaloom", logging.INFO, "File \"{}\" fully parsed.".format(path)) in records
    warnings = [m for _, level, m in records if level == logging.WARNING]
    assert warnings == ["  * Material library not loaded: file \"{}\" not found. Ignoring material library."
                        .format(os.path.join(str(tmp_path), "none.mtl")),
                        "  * Material not found in current mtllib :\"nothing\". Ignoring material."]
    assert [m for _, _, m in records] == mesh.log
    captured = capfd.readouterr()
    assert captured.err == "" and captured.out == ""


def test_a_process_that_never_imports_logging_sees_what_its_defaults_would_show(tmp_path):
    # Logging is imported only when a line could be shown: a clean load leaves
    # it out, a warning brings it in and reaches standard error through its
    # default handler, exactly as an unconfigured logging would show it.
    clean = write_file(tmp_path, "clean.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    warned = write_file(tmp_path, "warned.obj", "mtllib none.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    script = ("import sys, tessaloom\n"
              "mesh = tessaloom.load(sys.argv[1])\n"
              "print('logging' in sys.modules, len(mesh.log) > 1)\n")
    run = lambda path: subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True,
                                      check=True, env=dict(os.environ))
    quiet = run(clean)
    assert (quiet.stdout, quiet.stderr) == ("False True\n", "")
    loud = run(warned)
    assert loud.stdout == "True True\n"
    assert loud.stderr == ("  * Material library not loaded: file \"{}\" not found. Ignoring material library.\n"
                           .format(os.path.join(str(tmp_path), "none.mtl")))
