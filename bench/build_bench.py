"""Build benchmark: `generate` on one repository next to the raw tree-sitter floor.

    python3 bench/build_bench.py <repo> [--threads 1,2,4,8] [--build build/release]

Each measurement runs in its own process (the worker count is read once per process). Prints
files, source MB, wall and CPU seconds, peak RSS (also per source byte) and MB/s for the build and for the raw floor
(same files, same grammars, same thread count, parsing only), and the build/raw wall ratio.
Not a test: numbers depend on the machine.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time

CHILD = r"""
import json, resource, sys, time, vesk_py
t0 = time.perf_counter(); c0 = time.process_time()
g = vesk_py.generate(sys.argv[1])
wall = time.perf_counter() - t0; cpu = time.process_time() - c0
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"wall": wall, "cpu": cpu, "rss_kb": rss, "nodes": g.node_count(),
                  "edges": g.edge_count()}))
"""


def run_build(repo, threads, build_dir):
    env = dict(os.environ, VESK_THREADS=str(threads), PYTHONPATH=os.path.join(build_dir, "py"))
    out = subprocess.run([sys.executable, "-c", CHILD, repo], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def run_raw(repo, threads, build_dir):
    exe = os.path.join(build_dir, "bench", "vesk_raw_parse")
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    out = subprocess.run([exe, repo, str(threads)], check=True, capture_output=True,
                         text=True).stdout
    fields = dict(kv.split("=") for kv in out.split())
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return {"files": int(fields["files"]), "bytes": int(fields["bytes"]),
            "wall": float(fields["wall"]), "cpu": float(fields["cpu"]), "rss_kb": max(rss, before)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("repo")
    ap.add_argument("--threads", default="1,2,4,8")
    ap.add_argument("--build", default="build/release")
    args = ap.parse_args()
    repo = os.path.abspath(args.repo)
    ratios = {}
    for n in [int(t) for t in args.threads.split(",")]:
        raw = run_raw(repo, n, args.build)
        b = run_build(repo, n, args.build)
        mb = raw["bytes"] / 1e6
        print(f"threads={n} files={raw['files']} source_mb={mb:.2f}")
        print(f"  build: wall={b['wall']:.3f}s cpu={b['cpu']:.3f}s peak_rss={b['rss_kb'] / 1024:.1f}MB "
              f"mb_s={mb / b['wall'] if b['wall'] else 0:.1f} nodes={b['nodes']} edges={b['edges']} "
              f"rss_per_source_byte={b['rss_kb'] * 1024 / raw['bytes'] if raw['bytes'] else 0:.1f}")
        print(f"  raw:   wall={raw['wall']:.3f}s cpu={raw['cpu']:.3f}s peak_rss={raw['rss_kb'] / 1024:.1f}MB "
              f"mb_s={mb / raw['wall'] if raw['wall'] else 0:.1f}")
        ratios[n] = b["wall"] / raw["wall"] if raw["wall"] else float("inf")
        print(f"  build/raw={ratios[n]:.2f}")
    if 8 in ratios:
        print(f"build/raw ratio at 8 threads: {ratios[8]:.2f}")


if __name__ == "__main__":
    main()
