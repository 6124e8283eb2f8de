"""Cells sidecar benchmark: what a cell write and the declared model cost on one repository.

    python3 bench/cells_bench.py <repo> [--copy-to DIR] [--build build/release]
    python3 bench/cells_bench.py --append-rows 1000,10000,100000 [--build build/release]

Works on a copy of the repository. Prints, each step in its own process: a cold build; with
a fresh default layout, load_from_gmap plus an unchanged save_to_default against one
write_cell that writes through (goal: at most 1.5x), both as the first call of a process and
as a second call (warm: the process has loaded a layout once already); a write_cell without a layout against
the cold build (goal: at most 0.01x); and a build with 10,000 sidecar rows and 2,000 declared
overlay stanzas against the same build without them (goal: at most 1.05x). With
--append-rows, instead: per sidecar size, the median time of write_cell adding a row of a new
key (a note on a new qname, and a note without id on a qname that has notes), in one process
without a layout; the cost should not grow with the rows (compaction amortised over the
writes). Not a test: numbers depend on the machine.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

CHILD = r"""
import io, os, sys, time, vesk_py
step, repo = sys.argv[1], sys.argv[2]
d = vesk_py.default_gmap_dir(repo)
warm = step.endswith("_warm")
step = step.removesuffix("_warm")
def once():
    if step == "load_save":
        vesk_py.load_from_gmap(d, rebuild=False).save_to_default(repo)
    else:
        out = vesk_py.write_cell(repo, sys.argv[3], "CONV", '{"text":"bench note"}')
        print(out["write_through"], file=sys.stderr)
if warm:
    once()
t = time.perf_counter()
if warm:
    once()
elif step == "cold":
    vesk_py.generate(repo)
elif step == "save":
    vesk_py.generate(repo).save_to_default(repo)
elif step == "load_save":
    vesk_py.load_from_gmap(d, rebuild=False).save_to_default(repo)
elif step == "write":
    out = vesk_py.write_cell(repo, sys.argv[3], "CONV", '{"text":"bench note"}')
    print(out["write_through"], file=sys.stderr)
print(time.perf_counter() - t)
"""

APPEND = r"""
import json, os, statistics, sys, tempfile, time, vesk_py
rows, writes = int(sys.argv[1]), int(sys.argv[2])
repo = tempfile.mkdtemp(prefix="vesk-append-")
os.makedirs(os.path.join(repo, ".vesk"))
with open(os.path.join(repo, ".vesk", "cells.jsonl"), "w") as fh:
    for i in range(rows):
        entry = {"id": f"{i % 10:06d}", "source": "api", "text": f"note {i}"}
        fh.write(json.dumps({"cell": "CONV", "entry": entry, "qname": f"pkg::m{i // 10:07d}::f"},
                            sort_keys=True, separators=(",", ":")) + "\n")
def timed(qname):
    t = time.perf_counter()
    vesk_py.write_cell(repo, qname, "CONV", '{"text":"bench note"}')
    return time.perf_counter() - t
timed("pkg::warm::f")
new = [timed(f"pkg::n{i:07d}::f") for i in range(writes)]
more = [timed(f"pkg::m{(i * 7919) % max(1, rows // 10):07d}::f") for i in range(writes)]
print(json.dumps([statistics.median(new), max(new), statistics.median(more), max(more),
                  sum(new) + sum(more)]))
"""

ROWS = 10_000
STANZAS = 2_000


def run(step, repo, env, *extra):
    out = subprocess.run([sys.executable, "-c", CHILD, step, repo, *extra], env=env,
                         capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"{step} failed:\n{out.stderr[-2000:]}")
    return float(out.stdout.strip().splitlines()[-1]), out.stderr


def best(n, step, repo, env, *extra):
    return min(run(step, repo, env, *extra)[0] for _ in range(n))


def qnames_of(repo, env):
    code = ("import json, sys, vesk_py\n"
            "g = vesk_py.generate(sys.argv[1])\n"
            "print(json.dumps([r['qname'] for r in json.loads(g.nodes_json())]))\n")
    out = subprocess.run([sys.executable, "-c", code, repo], env=env, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(out.stderr[-2000:])
    return json.loads(out.stdout.strip().splitlines()[-1])


def write_inputs(repo, qnames):
    vesk = os.path.join(repo, ".vesk")
    os.makedirs(vesk, exist_ok=True)
    with open(os.path.join(vesk, "cells.jsonl"), "w") as fh:
        for i in range(ROWS):
            q = qnames[i % len(qnames)]
            entry = {"id": f"{i:06d}", "source": "api", "text": f"note {i}"}
            fh.write(json.dumps({"cell": "CONV", "entry": entry, "qname": q},
                                sort_keys=True, separators=(",", ":")) + "\n")
    with open(os.path.join(vesk, "overlay.toml"), "w") as fh:
        fh.write("version = 1\n")
        for i in range(STANZAS // 2):
            fh.write(f'[[decision]]\nid = "d{i}"\ntitle = "decision {i}"\nscope = "dir{i % 50}"\n')
            fh.write(f'[[note]]\nanchor = "{qnames[i % len(qnames)]}"\ntext = "declared {i}"\n')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("repo", nargs="?")
    ap.add_argument("--append-rows", help="comma-separated sidecar sizes for the append figures")
    ap.add_argument("--writes", type=int, default=400)
    ap.add_argument("--copy-to", default="/tmp/cells_bench_repo")
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "release"))
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    env = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(args.build, "py")))
    if args.append_rows:
        for n in (int(x) for x in args.append_rows.split(",")):
            out = subprocess.run([sys.executable, "-c", APPEND, str(n), str(args.writes)], env=env,
                                 capture_output=True, text=True)
            if out.returncode != 0:
                sys.exit(f"append at {n} rows failed:\n{out.stderr[-2000:]}")
            new, new_max, more, more_max, total = json.loads(out.stdout.strip().splitlines()[-1])
            print(f"write_cell new key, {n:>7} rows: new qname {new * 1e3:7.3f} ms (max {new_max * 1e3:7.2f}), "
                  f"qname with notes {more * 1e3:7.3f} ms (max {more_max * 1e3:7.2f}); "
                  f"{2 * args.writes} writes {total:6.2f} s")
        return
    if not args.repo:
        ap.error("give a repository, or --append-rows")
    repo = os.path.abspath(args.copy_to)
    shutil.rmtree(repo, ignore_errors=True)
    shutil.copytree(args.repo, repo, symlinks=True)
    shutil.rmtree(os.path.join(repo, ".vesk"), ignore_errors=True)

    cold = best(args.runs, "cold", repo, env)
    print(f"cold build                      {cold:8.3f} s")
    qnames = [q for q in qnames_of(repo, env) if "::" in q]
    target = qnames[len(qnames) // 2]

    write_bare = best(args.runs, "write", repo, env, target)
    print(f"write_cell, no layout           {write_bare:8.3f} s  {write_bare / cold:6.4f}x cold (goal <= 0.01x)")
    bare_warm = best(args.runs, "write_warm", repo, env, target)
    print(f"  warm: {bare_warm:.4f} s  {bare_warm / cold:6.4f}x cold")

    run("save", repo, env)
    load_save = best(args.runs, "load_save", repo, env)
    writes = []
    for _ in range(args.runs):
        t, err = run("write", repo, env, target)
        if "applied" not in err.splitlines()[-1]:
            sys.exit(f"write did not go through:\n{err[-2000:]}")
        writes.append(t)
    write_through = min(writes)
    print(f"load_from_gmap + unchanged save {load_save:8.3f} s")
    print(f"write_cell, written through     {write_through:8.3f} s  {write_through / load_save:6.3f}x (goal <= 1.5x)")
    load_save_warm = best(args.runs, "load_save_warm", repo, env)
    write_warm = best(args.runs, "write_warm", repo, env, target)
    print(f"  warm: load + save {load_save_warm:.3f} s, write through {write_warm:.3f} s  "
          f"{write_warm / load_save_warm:6.3f}x")

    shutil.rmtree(os.path.join(repo, ".vesk"), ignore_errors=True)
    plain = best(args.runs, "cold", repo, env)
    write_inputs(repo, qnames)
    loaded = best(args.runs, "cold", repo, env)
    print(f"build without sidecar/overlay   {plain:8.3f} s")
    print(f"build, {ROWS} rows + {STANZAS} stanzas {loaded:8.3f} s  {loaded / plain:6.3f}x (goal <= 1.05x)")


if __name__ == "__main__":
    main()
