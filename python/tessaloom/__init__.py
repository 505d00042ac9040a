# SPDX-License-Identifier: MIT
"""Tessaloom for Python: OBJ meshes as NumPy arrays, pictures as NumPy images.

    >>> import tessaloom
    >>> mesh = tessaloom.load("model.obj")
    >>> mesh.positions.shape, mesh.triangles.shape
    >>> image = tessaloom.render(mesh, size=(640, 480))
    >>> tessaloom.save_png(image, "model.png")

Indices in the face and triangle arrays address the arrays as returned
(without the file format's placeholder entry 0, so file index i is i - 1
here); -1 means "not given", -2 an index that names no entry. Every error is
a subclass of tessaloom.Error carrying the library's message; the library's
log goes to the logger "tessaloom". See docs/python.md.
"""

from ._tessaloom import (
    DEFAULT_ROTATION,
    MAX_SIZE,
    ArgumentError,
    ClosedError,
    EmptyFileError,
    Error,
    ImageLoadError,
    LimitError,
    Material,
    Mesh,
    NotFoundError,
    OutOfMemoryError,
    ParseError,
    RenderError,
    __version__,
    limits,
    load,
    read_mtl,
    render,
    save_png,
    set_limits,
)

__all__ = [
    "DEFAULT_ROTATION",
    "MAX_SIZE",
    "ArgumentError",
    "ClosedError",
    "EmptyFileError",
    "Error",
    "ImageLoadError",
    "LimitError",
    "Material",
    "Mesh",
    "NotFoundError",
    "OutOfMemoryError",
    "ParseError",
    "RenderError",
    "__version__",
    "limits",
    "load",
    "read_mtl",
    "render",
    "save_png",
    "set_limits",
]
