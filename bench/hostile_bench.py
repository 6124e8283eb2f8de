"""Hostile repositories and damaged layouts: the ten cases, each in its own interpreter.

    python3 bench/hostile_bench.py [--build build/release] [--case N]

Prints, per case, the child's peak RSS, its wall time and its outcome (the typed error it
raised or what it checked). Goals: every case ends in a typed error or a correct graph, none
above 1.2 GB of RSS or 30 s. Not a test: numbers depend on the machine.
"""
import argparse
import os
import subprocess
import sys
import time

PRELUDE = r"""
import json, os, subprocess, sys, tempfile, vesk_py
root = tempfile.mkdtemp(prefix="vesk-hostile-")
def repo_with(files):
    r = os.path.join(root, "repo")
    os.makedirs(r, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(r, name), "w") as f:
            f.write(text)
    return r
def typed(call):
    try:
        call()
        return "no error"
    except (ValueError, TypeError, OSError, MemoryError) as e:
        return f"{type(e).__name__}: {str(e)[:90]}"
def graph_text(g):
    return g.nodes_json() + g.edges_json()
"""

CASES = {
    1: ("links out of the root", r"""
r = repo_with({"a.py": "def f():\n    pass\n"})
out = os.path.join(root, "outside"); os.makedirs(out)
os.symlink(out, os.path.join(r, ".vesk"))
g = vesk_py.generate(r)
print(typed(lambda: g.save_to_default(r)), "| outside files:", len(os.listdir(out)))
"""),
    2: ("one flipped bit in parse_cache.bin", r"""
r = repo_with({f"m{i}.py": f"def f{i}(x):\n    return x + {i}\n" for i in range(20)})
cold = graph_text(vesk_py.generate(r)); vesk_py.generate(r, incremental=True)
p = os.path.join(r, ".vesk", "graph", "parse_cache.bin"); good = open(p, "rb").read()
wrong = 0
for k in range(200):
    bad = bytearray(good); bit = (len(good) * 8 * k) // 200; bad[bit // 8] ^= 1 << (bit % 8)
    open(p, "wb").write(bad)
    wrong += graph_text(vesk_py.generate(r, incremental=True)) != cold
print(f"wrong graphs after 200 flips: {wrong}")
"""),
    3: ("flipped bit in the manifest's cross key", r"""
r = repo_with({"a.py": "def f():\n    pass\n"})
g = vesk_py.generate(r); d = os.path.join(r, ".vesk", "graph"); g.save_to_default(r)
open(os.path.join(d, "cross_stack.gmap"), "wb").write(b"planted")
print("is_stale:", vesk_py.is_stale(d, r))
"""),
    4: ("shard path out of the layout folder", r"""
r = repo_with({"a.py": "def f():\n    pass\n"})
g = vesk_py.generate(r); d = os.path.join(r, ".vesk", "graph"); g.save_to_default(r)
m = json.load(open(os.path.join(d, "manifest.json")))
m["shards"][0]["path"] = "../../../outside/x.gmap"
json.dump(m, open(os.path.join(d, "manifest.json"), "w"))
print(typed(lambda: vesk_py.load_from_gmap(d, rebuild=False)))
"""),
    5: ("merge_gmaps of an empty path", r"""
print(typed(lambda: vesk_py.merge_gmaps([""])))
"""),
    6: ("secrets in a Kotlin doc comment", r"""
r = repo_with({"a.kt": "/**\n * password = hunter2 and https://bob:pw1@db.example.com/x\n */\nfun f() {}\n"})
g = vesk_py.generate(r)
docs = [p for row in json.loads(g.nodes_json()) for k, p in g.node_cells(row["id"]) if k == 2]
print("secret in a DOC cell:", any("hunter2" in p or "pw1" in p for p in docs))
"""),
    7: ("crafted TypeScript and a long Scala line", r"""
r = repo_with({"a.ts": "export function f(a: number { if (x) { [ ( \n" * 400,
               "b.scala": "val x = " + "a b " * 780_000})
g = vesk_py.generate(r, overlay=False)
print(" | ".join(e[:70] for e in g.parse_errors) or "no parse error")
"""),
    8: ("a dense file at the size limit", r"""
# The densest source measured (C# chained calls), just under the limit.
r = repo_with({"b.cs": "class A { int x = " + "f(a)+" * 625_000 + "1; }\n"})
g = vesk_py.generate(r, overlay=False)
print(f"nodes={g.node_count()} parse_errors={len(g.parse_errors)}")
"""),
    9: ("gigabyte sparse inputs", r"""
r = repo_with({"a.py": "def f():\n    pass\n"})
for n in ("big.py", "go.mod", "package.json", "openapi.yaml", ".env", ".gitignore"):
    with open(os.path.join(r, n), "wb") as f:
        f.truncate(1 << 30)
g = vesk_py.generate(r, overlay=False)
print(f"parse_errors={len(g.parse_errors)}")
"""),
    10: ("temporaries of killed saves", r"""
r = repo_with({"a.py": "def f():\n    pass\n"})
g = vesk_py.generate(r); g.save_to_default(r); d = os.path.join(r, ".vesk", "graph")
dead = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True, text=True).stdout.strip()
for i in range(100):
    open(os.path.join(d, f"manifest.json.{dead}.{i:08x}.tmp"), "w").write("x" * 250_000)
g.save_to_default(r)
print("temporaries left:", sum(n.endswith(".tmp") for n in os.listdir(d)))
"""),
}


EPILOGUE = r"""
import resource
print("RSS", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def run(build, n):
    name, body = CASES[n]
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "py"))
    start = time.monotonic()
    try:
        done = subprocess.run([sys.executable, "-c", PRELUDE + body + EPILOGUE], capture_output=True,
                              text=True, env=env, timeout=300)
        lines, rc = done.stdout.strip().splitlines(), done.returncode
    except subprocess.TimeoutExpired:
        lines, rc = ["TIMEOUT"], None
    wall = time.monotonic() - start
    rss = next((int(l.split()[1]) / 1024 for l in lines if l.startswith("RSS ")), float("nan"))
    outcome = next((l for l in lines if not l.startswith("RSS ")), "")
    return name, wall, rss, rc, outcome


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--case", type=int, action="append")
    args = ap.parse_args()
    for n in args.case or sorted(CASES):
        name, wall, rss, rc, out = run(args.build, n)
        print(f"{n:2d} {name:40s} wall={wall:6.2f}s peak_rss={rss:7.1f}MB rc={rc} {out}", flush=True)


if __name__ == "__main__":
    main()
