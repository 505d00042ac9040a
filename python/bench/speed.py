# SPDX-License-Identifier: MIT
"""The Python package's speed figures for docs/performance.md, as Markdown.

    PYTHONPATH=build/python python3 python/bench/speed.py BUILD_DIR DATA_DIR CORPUS_DIR [--rounds 7]

DATA_DIR holds the benchmark files (tessaloom-generate-obj --out DATA_DIR);
BUILD_DIR the build with load-once-tessaloom and tessaloom-thumbnailer.
Measures, each as a median over interleaved rounds (warm page cache):
1. whole-process loads: python3 -c "tessaloom.load(FILE)" against the C++
   load-once-tessaloom (both on all CPUs), and the Python OBJ readers Debian
   packages where they are installed (one round each, with a time limit);
2. 256 px renders of the corpus models, many in one process, against the
   thumbnailer's whole-process time per model;
3. the batch renderer on a LocalCluster of 1 and of 8 workers over the corpus
   repeated, in models per second.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

FILES = ["sphere.obj", "grid.obj", "quads.obj"]

# Debian's Python OBJ readers: package, module, the statement that reads FILE.
PEERS = [
    ("python3-pywavefront", "pywavefront", "pywavefront.Wavefront(FILE, collect_faces=True, parse=True)"),
    ("python3-meshio", "meshio", "meshio.read(FILE)"),
    ("python3-pyassimp", "pyassimp", "exec(\"with pyassimp.load(FILE) as scene: pass\")"),
    ("python3-open3d", "open3d", "open3d.io.read_triangle_mesh(FILE)"),
    ("python3-trimesh", "trimesh", "trimesh.load(FILE)"),
]


def wall(command, env=None, timeout=None):
    start = time.monotonic()
    subprocess.run(command, check=True, env=env, timeout=timeout, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def median_ms(values):
    return 1000 * statistics.median(values)


def python_load(path):
    return [sys.executable, "-c", "import sys, tessaloom; tessaloom.load(sys.argv[1])", path]


def loads(build, data, rounds):
    env = dict(os.environ, TESSALOOM_LOAD_THREADS="0")
    cpp = os.path.join(build, "bench", "load-once-tessaloom")
    rows = []
    startup = [wall([sys.executable, "-c", "import tessaloom"]) for _ in range(rounds)]
    for name in FILES:
        path = os.path.join(data, name)
        wall(python_load(path), env)  # warm the page cache
        times = {"cpp": [], "python": []}
        for _ in range(rounds):
            times["cpp"].append(wall([cpp, path], env))
            times["python"].append(wall(python_load(path), env))
        ratios = [p / c for p, c in zip(times["python"], times["cpp"])]
        rows.append((name, os.path.getsize(path) / 1e6, median_ms(times["cpp"]), median_ms(times["python"]),
                     statistics.median(ratios)))
    out = ["| file | size (MB) | C++ load-once-tessaloom (ms) | python3 -c tessaloom.load (ms) | Python / C++ |",
           "|---|---:|---:|---:|---:|"]
    for name, size, cpp_ms, py_ms, ratio in rows:
        out.append("| {} | {:.1f} | {:.0f} | {:.0f} | {:.2f}x |".format(name, size, cpp_ms, py_ms, ratio))
    out.append("")
    out.append("python3 -c 'import tessaloom' alone: {:.0f} ms.".format(median_ms(startup)))
    return out, rows


def peers(data, tessaloom_rows, limit, files=None):
    files = files or FILES
    rows = {row[0]: row for row in tessaloom_rows}
    out = ["| reader (Debian package) | " + " | ".join(files) + " |", "|---|" + "---:|" * len(files)]
    for package, module, statement in PEERS:
        probe = subprocess.run([sys.executable, "-c", "import " + module], capture_output=True)
        if probe.returncode != 0:
            out.append("| {} | {} |".format(package, " | ".join(["not installed"] * len(files))))
            continue
        cells = []
        for name in files:
            row = rows[name]
            path = os.path.join(data, name)
            code = "import sys, {}; FILE = sys.argv[1]; {}".format(module, statement)
            try:
                seconds = wall([sys.executable, "-c", code, path], timeout=limit)
                cells.append("{:.0f} ms = {:.1f}x Tessaloom's".format(1000 * seconds, 1000 * seconds / row[3]))
            except subprocess.TimeoutExpired:
                cells.append("> {} s (stopped) = > {:.0f}x".format(limit, 1000 * limit / row[3]))
            except subprocess.CalledProcessError:
                cells.append("fails")
        out.append("| {} | {} |".format(package, " | ".join(cells)))
    return out


def corpus_models(corpus):
    found = []
    for root, _, names in os.walk(corpus):
        found += [os.path.join(root, n) for n in names if n.lower().endswith(".obj")]
    return sorted(found)


def renders(build, corpus, rounds):
    models = corpus_models(corpus)
    code = """
import sys, time, tessaloom
models = sys.argv[1:]
done = 0
start = time.monotonic()
for path in models:
    try:
        tessaloom.render(path, size=256)
        done += 1
    except tessaloom.Error:
        pass
print(done, time.monotonic() - start)
"""
    in_process = []
    for _ in range(rounds):
        result = subprocess.run([sys.executable, "-c", code, *models], capture_output=True, text=True, check=True)
        done, seconds = result.stdout.split()
        in_process.append(float(seconds) / int(done))
    thumbnailer = os.path.join(build, "programs", "tessaloom-thumbnailer")
    per_model = []
    with tempfile.TemporaryDirectory() as out:
        for _ in range(rounds):
            total = 0.0
            count = 0
            for path in models:
                start = time.monotonic()
                status = subprocess.run([thumbnailer, "-s", "256", path, os.path.join(out, "t.png")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
                if status == 0:
                    total += time.monotonic() - start
                    count += 1
            per_model.append(total / count)
    return ["| | ms per model |", "|---|---:|",
            "| tessaloom.render(path, size=256), {} models in one process (load included) | {:.1f} |".format(
                int(done), median_ms(in_process)),
            "| tessaloom-thumbnailer -s 256, one process per model | {:.1f} |".format(median_ms(per_model)),
            "", "Render / thumbnailer: {:.2f}x.".format(statistics.median(in_process) / statistics.median(per_model))]


def batch(corpus, copies, worker_counts):
    with tempfile.TemporaryDirectory() as work:
        in_dir = os.path.join(work, "in")
        os.mkdir(in_dir)
        for copy in range(copies):
            os.symlink(os.path.abspath(corpus), os.path.join(in_dir, "copy{:03d}".format(copy)))
        rows = []
        for workers in worker_counts:
            out_dir = os.path.join(work, "out{}".format(workers))
            start = time.monotonic()
            result = subprocess.run([sys.executable, "-m", "tessaloom.batch", in_dir, out_dir, "--workers",
                                     str(workers), "--no-progress"], capture_output=True, text=True)
            seconds = time.monotonic() - start
            summary = result.stdout.strip().splitlines()[-1]
            rate = float(summary.split(",")[-1].split()[0])
            models = int(summary.split(":")[1].split()[0])
            rows.append((workers, models, seconds, rate, summary))
    out = ["| workers | models | whole command (s) | models per second (batch's summary) | speed-up over 1 worker |",
           "|---:|---:|---:|---:|---:|"]
    for workers, models, seconds, rate, _ in rows:
        out.append("| {} | {} | {:.1f} | {:.1f} | {:.2f}x |".format(workers, models, seconds, rate, rate / rows[0][3]))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("data")
    parser.add_argument("corpus")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--peer-limit", type=float, default=120.0)
    parser.add_argument("--copies", type=int, default=30)
    parser.add_argument("--peer-files", nargs="*", default=None, help="the files the peers read (default: all)")
    args = parser.parse_args()
    table, rows = loads(args.build, args.data, args.rounds)
    print("\n".join(table), "\n")
    print("\n".join(peers(args.data, rows, args.peer_limit, args.peer_files)), "\n")
    print("\n".join(renders(args.build, args.corpus, max(3, args.rounds // 2))), "\n")
    print("\n".join(batch(args.corpus, args.copies, [1, 8])), "\n")


if __name__ == "__main__":
    main()
