# SPDX-License-Identifier: MIT
"""Renders every model under a directory to PNG files, on a Dask cluster.

    python3 -m tessaloom.batch IN_DIR OUT_DIR [--scheduler ADDRESS] [--workers N]
                               [--size 256] [--pattern '**/*.obj']

Each model IN_DIR/REL.obj becomes OUT_DIR/REL.png, drawn by tessaloom.render
(transparent background, the default view). Without --scheduler a
LocalCluster of worker processes on this machine does the work; with it, the
workers of an existing Dask scheduler do (they must see IN_DIR and OUT_DIR
under the same paths). Every worker process draws with its own one OpenGL
context and keeps the limits for untrusted files (tessaloom.limits()).

A model that cannot be rendered is recorded in OUT_DIR/failures.csv (path
relative to IN_DIR, message) and the others go on; so is a model whose worker
died while rendering it (a worker dies at most once for it on a LocalCluster:
it is not retried). Pictures are written whole or not at all, so a run that
was stopped and started again skips every model whose picture exists and
tries the rest, the failed ones included. Exit status: 0 when every model is
rendered or skipped, 1 when some failed, 2 for a bad command line.
"""

import argparse
import csv
import glob
import itertools
import logging
import os
import sys
import tempfile
import time

FAILURES_FILE = "failures.csv"
# The most models one task renders (see run).
MAX_GROUP = 16

# A worker process sets itself up once, on its first model.
_worker_ready = False


def _prepare_worker():
    global _worker_ready
    if _worker_ready:
        return
    # The workers' standard error is the terminal of the run; what went
    # wrong with a model comes back in its result instead.
    logging.getLogger("tessaloom").setLevel(logging.ERROR)
    # The work is spread over the workers: each draws with one thread of
    # Mesa's software renderer (which would otherwise start one per CPU in
    # every worker), unless the environment chose a number. It is read when
    # the first GL context is made, after this.
    os.environ.setdefault("LP_NUM_THREADS", "1")
    _worker_ready = True


def render_one(model, output, size):
    """Renders model into output (a PNG file); returns None, or the message
    of what went wrong. Runs on a worker."""
    import tessaloom

    _prepare_worker()
    try:
        # One thread a load, for the same reason.
        image = tessaloom.render(model, size=(size, size), threads=1)
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
        tessaloom.save_png(image, output)
    except (tessaloom.Error, OSError) as error:
        return str(error) or type(error).__name__
    return None


def render_group(task, jobs, size):
    """Runs task for each (model, output) of jobs on a worker; returns
    (model, message) pairs. A picture already there (the group is being sent
    again after its worker died) is not drawn twice."""
    results = []
    for model, output in jobs:
        results.append((model, None if os.path.exists(output) else task(model, output, size)))
    return results


def find_models(in_dir, pattern):
    """The model files under in_dir matching pattern, in sorted order."""
    paths = glob.glob(os.path.join(glob.escape(in_dir), pattern), recursive=True)
    return sorted(p for p in paths if os.path.isfile(p))


def output_for(model, in_dir, out_dir):
    relative = os.path.relpath(model, in_dir)
    return os.path.join(out_dir, os.path.splitext(relative)[0] + ".png")


def write_failures(path, failures):
    """failures.csv, replaced whole (a temporary file renamed over it)."""
    directory = os.path.dirname(path) or "."
    os.makedirs(directory, exist_ok=True)
    handle, temporary = tempfile.mkstemp(prefix=".failures-", suffix=".csv", dir=directory)
    try:
        with os.fdopen(handle, "w", newline="", encoding="utf-8", errors="surrogateescape") as out:
            writer = csv.writer(out)
            writer.writerow(["path", "message"])
            for model, message in failures:
                writer.writerow([model, message])
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


class Progress:
    """A one-line progress bar on a terminal; silent elsewhere."""

    def __init__(self, total, stream=None, enabled=None):
        self.total = total
        self.done = 0
        self.failed = 0
        self.stream = stream or sys.stderr
        self.enabled = self.stream.isatty() if enabled is None else enabled
        self.start = time.monotonic()

    def step(self, failed):
        self.done += 1
        self.failed += failed
        if self.enabled:
            self.draw()

    def draw(self):
        width = 30
        filled = width * self.done // self.total if self.total else width
        elapsed = max(time.monotonic() - self.start, 1e-9)
        line = "\r[{}{}] {}/{} models, {} failed, {:.1f} models/s".format(
            "#" * filled, "." * (width - filled), self.done, self.total, self.failed, self.done / elapsed)
        self.stream.write(line)
        self.stream.flush()

    def finish(self):
        if self.enabled and self.total:
            self.stream.write("\n")
            self.stream.flush()


def _start_client(scheduler, workers, memory_limit):
    import dask
    from distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    # A model whose worker died is failed at once, not given to the next
    # worker to kill too. The scheduler of a LocalCluster runs in this
    # process and reads the setting when it starts.
    # Tasks wait at the scheduler until a worker is free, so that a worker
    # that dies takes down only the task it was running, not those queued on it.
    dask.config.set({"distributed.scheduler.allowed-failures": 0, "distributed.scheduler.worker-saturation": 1.0})
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, memory_limit=memory_limit,
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster), cluster


def run(in_dir, out_dir, scheduler=None, workers=None, size=256, pattern="**/*.obj", memory_limit="2GiB",
        progress=None, out=None, task=None):
    """Renders the models; returns a dict of counts and the failures. task,
    render_one by default, is what a worker runs for one model (it must be
    importable on the workers)."""
    task = task or render_one
    out = out or sys.stdout
    models = find_models(in_dir, pattern)
    todo = []
    skipped = 0
    for model in models:
        output = output_for(model, in_dir, out_dir)
        if os.path.exists(output):
            skipped += 1
        else:
            todo.append((model, output))
    failures = []
    start = time.monotonic()
    bar = Progress(len(todo), enabled=progress)
    client = cluster = None
    try:
        if todo:
            from distributed import as_completed

            client, cluster = _start_client(scheduler, workers or os.cpu_count() or 1, memory_limit)
            # Models go to the workers in small groups: a task costs the
            # scheduler about as much as drawing a small model, so one a
            # model would leave the workers waiting. A group whose worker died
            # is sent again one model a task, so that only the model that
            # kills a worker is recorded as failed.
            slots = max(1, sum(client.nthreads().values()))
            group = max(1, min(MAX_GROUP, len(todo) // (slots * 4)))
            futures = {}
            submitted = itertools.count()

            def submit(jobs):
                # Keys are never used twice: Dask would hand back the old task.
                future = client.submit(render_group, task, jobs, size, pure=False, key="tessaloom-render-{}-{}".format(
                    next(submitted), os.path.basename(jobs[0][0])))
                futures[future] = jobs
                return future

            pending = as_completed([submit(todo[i:i + group]) for i in range(0, len(todo), group)])
            for future in pending:
                jobs = futures.pop(future)
                try:
                    results = future.result()
                except Exception as error:  # the worker died, or the cluster failed the task
                    if len(jobs) > 1:
                        for job in jobs:
                            pending.add(submit([job]))
                        continue
                    results = [(jobs[0][0], "the worker rendering it died ({}: {})".format(type(error).__name__, error))]
                for model, message in results:
                    if message is not None:
                        failures.append((os.path.relpath(model, in_dir), message))
                    bar.step(message is not None)
    finally:
        bar.finish()
        failures.sort()
        write_failures(os.path.join(out_dir, FAILURES_FILE), failures)
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    seconds = time.monotonic() - start
    rendered = len(todo) - len(failures)
    rate = len(todo) / seconds if todo and seconds > 0 else 0.0
    summary = {"models": len(models), "rendered": rendered, "skipped": skipped, "failed": len(failures),
               "seconds": seconds, "models_per_second": rate, "failures": failures}
    out.write("tessaloom.batch: {models} models: {rendered} rendered, {skipped} skipped (already written), "
              "{failed} failed{where}; {seconds:.1f} seconds, {rate:.2f} models per second\n".format(
                  models=len(models), rendered=rendered, skipped=skipped, failed=len(failures),
                  where=" (see {})".format(os.path.join(out_dir, FAILURES_FILE)) if failures else "",
                  seconds=seconds, rate=rate))
    out.flush()
    return summary


def _positive(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("expected a whole number, not {!r}".format(text))
    if value < 1:
        raise argparse.ArgumentTypeError("expected a number from 1 up, not {}".format(value))
    return value


def _size(text):
    import tessaloom

    value = _positive(text)
    if value > tessaloom.MAX_SIZE:
        raise argparse.ArgumentTypeError("expected at most {} pixels, not {}".format(tessaloom.MAX_SIZE, value))
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tessaloom.batch",
        description="Render every OBJ model under IN_DIR to a PNG file under OUT_DIR, on a Dask cluster.")
    parser.add_argument("in_dir", metavar="IN_DIR")
    parser.add_argument("out_dir", metavar="OUT_DIR")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="an existing Dask scheduler (tcp://host:8786); default: a LocalCluster on this machine")
    parser.add_argument("--workers", type=_positive, metavar="N",
                        help="worker processes of the LocalCluster (default: one per CPU)")
    parser.add_argument("--size", type=_size, default=256, help="pixels a side (default 256)")
    parser.add_argument("--pattern", default="**/*.obj", help="which files under IN_DIR (default '**/*.obj')")
    parser.add_argument("--memory-limit", default="2GiB",
                        help="memory of each LocalCluster worker, past which it is restarted (default 2GiB)")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.in_dir):
        parser.error("{} is not a directory".format(args.in_dir))
    if args.scheduler and args.workers:
        parser.error("--workers is for the LocalCluster; the scheduler's workers are started with 'dask worker'")
    summary = run(os.path.abspath(args.in_dir), os.path.abspath(args.out_dir), scheduler=args.scheduler,
                  workers=args.workers, size=args.size, pattern=args.pattern, memory_limit=args.memory_limit,
                  progress=False if args.no_progress else None)
    return 1 if summary["failed"] else 0


if __name__ == "__main__":
    # The workers unpickle render_one by its module's name: run the one
    # imported as tessaloom.batch, not this copy named __main__.
    from tessaloom import batch

    sys.exit(batch.main())
