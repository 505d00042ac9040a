# SPDX-License-Identifier: MIT
"""Hostile and odd files, as in the C++ hostile-input table, through
tessaloom.load and tessaloom.render: never a crash, the counts the reading
rules give, and the same outcome as tessaloom-view --output (the same
picture, or a refusal)."""

import os
import random
import struct
import subprocess
import zlib

import numpy as np
import pytest

import tessaloom
from conftest import VIEW, read_png, write_file

TRIANGLE = "v 10 10 0\nv 50 10 0\nv 30 50 0\n"


def garbage(size, seed):
    generator = random.Random(seed)
    return bytes(generator.getrandbits(8) for _ in range(size))


def million_corner_face():
    return TRIANGLE + "f" + "".join(" " + "123"[i % 3] for i in range(1000000)) + "\nv 1 1 1\n"


def naming_itself():
    return "# both\nnewmtl self\n" + "mtllib model.obj\n" * 40000 + TRIANGLE + "usemtl self\nf 1 2 3\n"


# name, bytes, (positions, texcoords, normals, faces) or None when the rules fix no count
CASES = [
    ("BinaryGarbage", lambda: garbage(1 << 16, 7), None),
    ("GarbageThenStatements", lambda: garbage(4096, 11) + b"\n#\n" + (TRIANGLE + "f 1 2 3\n").encode(), None),
    ("NulInsideVertexLine", lambda: b"v 1 2\0 3\nv 4 5 6\n", (2, 0, 0, 0)),
    ("NulInsideFaceLine", lambda: TRIANGLE.encode() + b"f 1 2\0 3\nf 3 2 1\n", (3, 0, 0, 2)),
    ("ByteOrderMark", lambda: b"\xef\xbb\xbfv 1 2 3\nv 4 5 6\n", (2, 0, 0, 0)),
    ("CommentOfFourMegabytes", lambda: "# " + "x" * (4 << 20) + "\nv 1 2 3\n", (1, 0, 0, 0)),
    ("FourMegabytesOfBlanksInsideAVertex", lambda: "v 1" + " " * (4 << 20) + "2 3\nv 4 5 6\n", (2, 0, 0, 0)),
    ("NumberOfFourMegabytesOfDigits", lambda: "v " + "7" * (4 << 20) + " 2 3\nv 4 5 6\n", (2, 0, 0, 0)),
    ("AMillionCornerFace", million_corner_face, (4, 0, 0, 1)),
    ("IndicesOutsideTheArrays", lambda: TRIANGLE + "vt 0.25 0.75\nvn 0 0 1\n"
     "f 1/1/1 2/1/1 3/1/1 99999/99999/99999 0/0/0 2147483647/2147483647/2147483647\n"
     "f -2000000000/-2000000000/-2000000000 -2147483648/-2147483648/-2147483648 -1/-1/-1\n", (3, 1, 1, 2)),
    ("IntOverflowEndsTheFace", lambda: TRIANGLE + "f 1 2 99999999999 3\nf 1 2 -99999999999\nv 5 5 5\n",
     (4, 0, 0, 2)),
    ("FloatOverflowAndUnderflow", lambda: "v 1e39 2 3\nv -1e39 0 0\nv 1e-50 5 6\nv 4 5 6\nf 1 2 3\nf 2 3 4\n",
     (4, 0, 0, 2)),
    ("HugeCoordinates", lambda: "v 3e38 0 0\nv 0 3e38 0\nv 0 0 -3e38\nf 1 2 3\n", (3, 0, 0, 1)),
    ("CarriageReturnsOnly", lambda: "# c\rv 1 2 3\rg x\rv 4 5 6\rf 1 2\r", (2, 0, 0, 1)),
    ("MixedLineEnds", lambda: "# c\r\nv 1 2 3\rg x\nv 4 5 6\r\n# d\rf 1 2\n\r\n\rv 7 8 9", (3, 0, 0, 1)),
    ("BareUsemtlKeepsTheNextStatement", lambda: "usemtl \r\nv 1 2 3\nusemtl\nv 4 5 6\rusemtl\t\rf 1 2\nusemtl",
     (2, 0, 0, 1)),
    ("OnlyLineEndsAndBlanks", lambda: " \r\n\t\r\r\n\n  ", (0, 0, 0, 0)),
    ("FileNamingItselfAsItsLibrary40000Times", naming_itself, (3, 0, 0, 1)),
    ("MtllibLineNamingAMissingLibraryTwoMillionTimes",
     lambda: "mtllib" + " a" * 2000000 + "\n" + TRIANGLE + "f 1 2 3\n", (3, 0, 0, 1)),
    ("FacesOfOneAndTwoCorners", lambda: TRIANGLE + "f 1\nf 1 2\nf 1 1 1\n", (3, 0, 0, 3)),
]


def view_outcome(path, output):
    result = subprocess.run([VIEW, "--output=" + output, "--quiet", "--resolution=64,48", "--no-background",
                             "--no-axes", path], capture_output=True, text=True,
                            env=dict(os.environ, EGL_PLATFORM="surfaceless"))
    if result.returncode != 0:
        return None, result.stderr
    return read_png(output), ""


@pytest.mark.parametrize("name, make, counts", CASES, ids=[c[0] for c in CASES])
def test_hostile_files_load_and_render_as_tessaloom_view_does(name, make, counts, tmp_path):
    if not VIEW:
        pytest.skip("TESSALOOM_VIEW names no tessaloom-view")
    path = write_file(tmp_path, "model.obj", make())
    mesh = tessaloom.load(path)
    if counts is not None:
        got = (len(mesh.positions), len(mesh.texcoords), len(mesh.normals), len(mesh.face_offsets) - 1)
        assert got == counts
    # Every index that Python sees names an entry or is marked.
    for array, size in ((mesh.face_positions, len(mesh.positions)), (mesh.face_texcoords, len(mesh.texcoords)),
                        (mesh.face_normals, len(mesh.normals))):
        assert np.all((array >= -2) & (array < size))
    if mesh.triangles.size:
        assert mesh.triangles.min() >= 0 and mesh.triangles.max() < len(mesh.positions)
    expected, reason = view_outcome(path, os.path.join(str(tmp_path), "view.png"))
    if expected is None:
        with pytest.raises(tessaloom.RenderError) as raised:
            tessaloom.render(mesh, size=(64, 48))
        assert str(raised.value) in reason
    else:
        np.testing.assert_array_equal(tessaloom.render(mesh, size=(64, 48)), expected)


def png_header(width, height):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    chunk = b"IHDR" + ihdr
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", len(ihdr)) + chunk + struct.pack(">I", zlib.crc32(chunk))


@pytest.mark.parametrize("name, texture", [
    ("Garbage", lambda: garbage(4096, 3)),
    ("Empty", lambda: b""),
    ("TruncatedPng", lambda: png_header(64, 64)),
    ("PngClaimingTenGigapixels", lambda: png_header(100000, 100000)),
    ("Directory", None),
], ids=lambda v: v if isinstance(v, str) else "")
def test_hostile_textures_leave_their_faces_untextured(name, texture, tmp_path, caplog):
    if texture is None:
        os.mkdir(os.path.join(str(tmp_path), "texture.png"))
    else:
        write_file(tmp_path, "texture.png", texture())
    write_file(tmp_path, "model.mtl", "# lib\nnewmtl t\nKd 1 0 0\nmap_Kd texture.png\n")
    path = write_file(tmp_path, "model.obj", "mtllib model.mtl\nusemtl t\nvt 0 0\nvt 1 0\nvt 0 1\n" + TRIANGLE +
                      "f 1/1 2/2 3/3\n")
    with caplog.at_level("WARNING", logger="tessaloom"):
        image = tessaloom.render(path, size=(64, 48))
    assert any("texture.png" in r.getMessage() for r in caplog.records)
    expected, _ = view_outcome(path, os.path.join(str(tmp_path), "view.png")) if VIEW else (image, "")
    np.testing.assert_array_equal(image, expected)


@pytest.mark.parametrize("library", [
    lambda d: os.mkdir(os.path.join(d, "model.mtl")),
    lambda d: write_file(d, "model.mtl", garbage(4096, 5)),
    lambda d: write_file(d, "model.mtl", ""),
    lambda d: write_file(d, "model.mtl", "\xef\xbb\xbf# lib\nnewmtl t\nKd 1 0 0\n"),
    lambda d: write_file(d, "model.mtl", "# lib\rnewmtl t\rKd 1 0 0\r"),
], ids=["Directory", "BinaryGarbage", "EmptyFile", "ByteOrderMark", "CarriageReturnsOnly"])
def test_a_library_that_cannot_be_read_keeps_the_geometry(library, tmp_path):
    library(str(tmp_path))
    path = write_file(tmp_path, "model.obj", "mtllib model.mtl\nusemtl t\n" + TRIANGLE + "f 1 2 3\n")
    mesh = tessaloom.load(path)
    assert len(mesh.positions) == 3 and len(mesh.face_offsets) == 2
    assert tessaloom.render(mesh, size=16)[..., 3].any()
