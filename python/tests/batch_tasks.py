# SPDX-License-Identifier: MIT
"""A task for the batch renderer's tests, importable on the workers: it
kills its worker process on a model named crash.obj, as a model that
crashes the renderer would, and renders every other model."""

import os

from tessaloom import batch


def render_or_die(model, output, size):
    if os.path.basename(model) == "crash.obj":
        os._exit(70)
    return batch.render_one(model, output, size)
