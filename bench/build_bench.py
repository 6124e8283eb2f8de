"""Build benchmark: `generate` on one repository next to the raw tree-sitter floor.

    python3 bench/build_bench.py <repo> [--threads 1,2,4,8] [--build build/release]

Each measurement runs in its own process (the worker count is read once per process). Prints
files, source MB, wall and CPU seconds, peak RSS and MB/s for the build and for the raw floor
(same files, same grammars, same thread count, parsing only), the build/raw wall and CPU
ratios, the build's peak RSS over the raw floor's, peak RSS, resident set and live heap after
the build as multiples of the source bytes,
the peak RSS above the resident set right after import as a multiple of the source bytes,
the statements recovered after errors that swallowed the rest of their file, and the five
files slowest to parse with their raw parse times (vesk_raw_parse --slowest).
Not a test: numbers depend on the machine.
"""
import argparse
import json
import os
import subprocess
import sys
import time

CHILD = r"""
import ctypes, json, resource, sys, time, vesk_py


class MallInfo2(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
                 "uordblks", "fordblks", "keepcost")]


def heap():
    # Live heap (bytes in use) and heap held by the process, from glibc; None elsewhere.
    try:
        libc = ctypes.CDLL("libc.so.6")
        libc.mallinfo2.restype = MallInfo2
        m = libc.mallinfo2()
        return m.uordblks + m.hblkhd, m.arena + m.hblkhd
    except (OSError, AttributeError):
        return None, None


def rss_now():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


rss0 = rss_now()
live0, _ = heap()
t0 = time.perf_counter(); c0 = time.process_time()
g = vesk_py.generate(sys.argv[1])
wall = time.perf_counter() - t0; cpu = time.process_time() - c0
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
live1, held1 = heap()
print(json.dumps({"wall": wall, "cpu": cpu, "rss_kb": rss, "nodes": g.node_count(),
                  "edges": g.edge_count(), "rss_after": rss_now(), "rss_import": rss0,
                  "live_after": None if live1 is None else live1 - live0,
                  "held_after": held1}))
"""


def run_build(repo, threads, build_dir):
    env = dict(os.environ, VESK_THREADS=str(threads), PYTHONPATH=os.path.join(build_dir, "py"))
    p = subprocess.run([sys.executable, "-c", CHILD, repo], env=env, check=True,
                       capture_output=True, text=True)
    out = json.loads(p.stdout.strip().splitlines()[-1])
    # "[ts-resume] resumed=R statements=S file=F" (and "[dart-resume] ..."): statements
    # recovered after an error that swallowed the rest of their file.
    out["resumed_files"] = out["recovered"] = 0
    for line in p.stderr.splitlines():
        if line.startswith(("[ts-resume] ", "[dart-resume] ")):
            fields = dict(kv.split("=", 1) for kv in line.split()[1:] if "=" in kv)
            out["resumed_files"] += 1
            out["recovered"] += int(fields.get("statements", 0))
    return out


def run_raw(repo, threads, build_dir):
    exe = os.path.join(build_dir, "bench", "vesk_raw_parse")
    out = subprocess.run([exe, repo, str(threads)], check=True, capture_output=True,
                         text=True).stdout
    fields = dict(kv.split("=") for kv in out.split())
    return {"files": int(fields["files"]), "bytes": int(fields["bytes"]),
            "wall": float(fields["wall"]), "cpu": float(fields["cpu"]),
            "rss_kb": int(fields["rss_kb"])}


def run_file_parse(repo, threads, build_dir):
    exe = os.path.join(build_dir, "bench", "vesk_raw_parse")
    out = subprocess.run([exe, repo, str(threads), "--slowest", "5"], check=True, capture_output=True,
                         text=True).stdout
    return out.splitlines()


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
              f"mb_s={mb / b['wall'] if b['wall'] else 0:.1f} nodes={b['nodes']} edges={b['edges']}")
        print(f"  raw:   wall={raw['wall']:.3f}s cpu={raw['cpu']:.3f}s peak_rss={raw['rss_kb'] / 1024:.1f}MB "
              f"mb_s={mb / raw['wall'] if raw['wall'] else 0:.1f}")
        ratios[n] = b["wall"] / raw["wall"] if raw["wall"] else float("inf")
        cpu_ratio = b["cpu"] / raw["cpu"] if raw["cpu"] else float("inf")
        src = raw["bytes"] or 1
        live = b["live_after"]
        held = b["held_after"]
        fmt = lambda v: "n/a" if v is None else f"{v / src:.2f}"
        print(f"  build/raw wall={ratios[n]:.2f} cpu={cpu_ratio:.2f} "
              f"peak_rss={b['rss_kb'] / raw['rss_kb'] if raw['rss_kb'] else 0:.2f}  "
              f"peak_rss/source={b['rss_kb'] * 1024 / src:.2f} "
              f"rss_after/source={b['rss_after'] / src:.2f} "
              f"live_heap_after/source={fmt(live)} held_heap_after/source={fmt(held)}")
        # The interpreter and the module take a fixed resident set before any file is read;
        # on small corpora it dominates the ratio above.
        above = b["rss_kb"] * 1024 - b["rss_import"]
        print(f"  post-import rss={b['rss_import'] / 2**20:.1f}MB "
              f"peak_rss_above_import/source={above / src:.2f}")
        print(f"  recovered after swallowing errors: statements={b['recovered']} "
              f"files={b['resumed_files']}")
    if 8 in ratios:
        print(f"build/raw ratio at 8 threads: {ratios[8]:.2f}")
    print("slowest files by parser time (processor time, next to their raw parse):")
    for line in run_file_parse(repo, max(ratios), args.build):
        print(f"  {line}")


if __name__ == "__main__":
    main()
