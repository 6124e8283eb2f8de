"""Graph store benchmark: what persistence saves a repeated question about one repository.

    python3 bench/store_bench.py <repo> [--copy-to DIR] [--threads N] [--build build/release]

Works on a copy of the repository (the default layout and the parse cache are written under
<copy>/.vesk/graph). Prints, each from its own process: a cold build, an incremental build
with nothing changed, an incremental build after one file changed, a save of a built graph to
its default layout, that same graph saved again unchanged, load_from_gmap of a fresh layout,
is_stale of a fresh layout, each as seconds and as a multiple of the cold build, and
the layout's bytes on disk per source byte. Not a test: numbers depend on the machine.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

CHILD = r"""
import sys, time, vesk_py
step, repo = sys.argv[1], sys.argv[2]
d = vesk_py.default_gmap_dir(repo)
t = time.perf_counter()
if step == "cold":
    vesk_py.generate(repo)
elif step == "incremental":
    vesk_py.generate(repo, incremental=True)
elif step in ("first-save", "resave"):
    # Times only the save: the first one of a built graph, or that graph's second save.
    g = vesk_py.generate(repo)
    if step == "resave":
        g.save_to_default(repo)
    t = time.perf_counter()
    g.save_to_default(repo)
elif step == "load":
    vesk_py.load_from_gmap(d, rebuild=False)
elif step == "stale":
    assert not vesk_py.is_stale(d, repo)
print(time.perf_counter() - t)
"""


def run(step, repo, env):
    out = subprocess.run([sys.executable, "-c", CHILD, step, repo], env=env, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"{step} failed:\n{out.stderr[-2000:]}")
    return float(out.stdout.strip().splitlines()[-1])


def tree_bytes(root, skip):
    total = 0
    for d, dirs, files in os.walk(root):
        if os.path.abspath(d).startswith(skip):
            dirs[:] = []
            continue
        for f in files:
            p = os.path.join(d, f)
            if os.path.isfile(p) and not os.path.islink(p):
                total += os.path.getsize(p)
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("repo")
    ap.add_argument("--copy-to", default="/tmp/store_bench_repo")
    ap.add_argument("--threads", default="4")
    ap.add_argument("--build", default="build/release")
    a = ap.parse_args()
    shutil.rmtree(a.copy_to, ignore_errors=True)
    shutil.copytree(a.repo, a.copy_to, symlinks=True)
    repo = a.copy_to
    env = dict(os.environ, PYTHONPATH=os.path.join(a.build, "py"), VESK_THREADS=a.threads)
    cold = run("cold", repo, env)
    run("incremental", repo, env)  # fills the parse cache
    same = run("incremental", repo, env)
    # The first source file of a language a line comment ends harmlessly.
    comments = {".py": "#", ".kt": "//", ".java": "//", ".go": "//", ".ts": "//", ".js": "//"}
    victim = None
    for d, _, files in os.walk(repo):
        for f in sorted(files):
            if os.path.splitext(f)[1] in comments:
                victim = os.path.join(d, f)
                break
        if victim:
            break
    with open(victim, "a") as f:
        f.write(f"\n{comments[os.path.splitext(victim)[1]]} bench edit\n")
    one = run("incremental", repo, env)
    first = run("first-save", repo, env)
    again = run("resave", repo, env)
    load = run("load", repo, env)
    stale = run("stale", repo, env)
    layout = os.path.join(repo, ".vesk", "graph")
    shard_bytes = sum(os.path.getsize(os.path.join(layout, n)) for n in os.listdir(layout)
                      if n.endswith(".gmap") or n == "manifest.json")
    src = tree_bytes(repo, os.path.abspath(os.path.join(repo, ".vesk")))
    print(f"repo={a.repo} threads={a.threads} source_bytes={src}")
    for name, t in [("cold build", cold), ("incremental, nothing changed", same),
                    ("incremental, one file changed", one), ("save_to_default, built graph", first),
                    ("save_to_default, unchanged", again), ("load_from_gmap, fresh", load),
                    ("is_stale, fresh", stale)]:
        print(f"{name:32s} {t:8.3f}s  {t / cold:6.3f}x cold")
    print(f"layout bytes per source byte     {shard_bytes / max(src, 1):.3f} ({shard_bytes} bytes)")


if __name__ == "__main__":
    main()
