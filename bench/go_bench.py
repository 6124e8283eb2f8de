"""Go benchmark: a large Go repository, then generated Go monorepos at two sizes.

    python3 bench/go_bench.py [--repo DIR] [--build build/release] [--threads 8]
                              [--files 8000] [--modules 40]

Large repository: the Go standard library sources (Debian package golang-1.19-src, installed
under /usr/share/go-1.19/src), unless --repo names another. Prints build and raw tree-sitter
parse (same files, same thread count) with their ratio, the Go pass's seconds (the
language_build figure of the build's "[timing] repo=" line) and the build's peak RSS; then
the per-file stage alone against the raw parse: the same line's parse figure (parse and
extract of every file on the pool), with and without its walk.

Monorepos: generated under a temporary folder, `--modules` go.mod modules and `--files`
files, then twice as many files; each file declares structs with embeds, methods, calls into
sibling packages and other modules, and routes registered on router groups handed across
files. Prints the Go pass's seconds for both sizes and their ratio. Not a test: numbers
depend on the machine.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_bench import run_raw  # noqa: E402

CHILD = r"""
import json, resource, sys, time, vesk_py
t0 = time.perf_counter()
g = vesk_py.generate(sys.argv[1])
wall = time.perf_counter() - t0
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"wall": wall, "rss_kb": rss, "nodes": g.node_count(), "edges": g.edge_count()}))
"""

TIMING = re.compile(r"^\[timing\] repo=.* language_build=([0-9.]+)ms$")
# The per-file stages of the same line: the walk and the parse-and-extract of every file.
STAGE = re.compile(r"\b(walk|parse)=([0-9.]+)ms\b")


def run_build(repo, threads, build_dir):
    env = dict(os.environ, VESK_THREADS=str(threads), PYTHONPATH=os.path.join(build_dir, "py"))
    p = subprocess.run([sys.executable, "-c", CHILD, repo], env=env, check=True,
                       capture_output=True, text=True)
    out = json.loads(p.stdout.strip().splitlines()[-1])
    out["pass_s"] = None
    out["walk_s"] = out["parse_s"] = None
    for line in p.stderr.splitlines():
        m = TIMING.match(line)
        if m:
            out["pass_s"] = float(m.group(1)) / 1000.0
            stages = {k: float(v) / 1000.0 for k, v in STAGE.findall(line)}
            out["walk_s"] = stages.get("walk")
            out["parse_s"] = stages.get("parse")
    return out


FILE = """package {pkg}

import (
\t"github.com/labstack/echo/v4"

\t"{other}"
)

type Base{i} struct{{ id int }}

func (b *Base{i}) Close() error {{ return nil }}

type Repo{i} struct {{
\tBase{i}
\tname string
}}

func NewRepo{i}() *Repo{i} {{ return &Repo{i}{{}} }}

func (r *Repo{i}) Find(id int) error {{
\tr.Close()
\tx := NewRepo{i}()
\tx.Find(id)
\thelper{i}()
\t{otherpkg}.Helper0()
\treturn nil
}}

func helper{i}() {{}}

func Helper{i}() {{}}

func Register{i}(g *echo.Group) {{
\tg.GET("/items{i}", list{i})
\tg.POST("/items{i}", create{i})
}}

func Mount{i}(e *echo.Echo) {{
\tRegister{i}(e.Group("/v1"))
\tRegister{i}(e.Group("/v2"))
}}

func list{i}(c echo.Context) error   {{ return nil }}
func create{i}(c echo.Context) error {{ return nil }}
"""


def generate_monorepo(root, modules, files):
    per_module = max(1, files // modules)
    dirs_per_module = max(1, per_module // 10)
    for m in range(modules):
        mod = f"mod{m:02d}"
        os.makedirs(os.path.join(root, mod), exist_ok=True)
        with open(os.path.join(root, mod, "go.mod"), "w") as f:
            f.write(f"module example.com/{mod}\n\ngo 1.22\n")
        other_mod = f"mod{(m + 1) % modules:02d}"
        for i in range(per_module):
            d = i % dirs_per_module
            pkg = f"pkg{d}"
            path = os.path.join(root, mod, pkg, f"file{i}.go")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(FILE.format(pkg=pkg, i=i, other=f"example.com/{other_mod}/pkg0",
                                    otherpkg="pkg0"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repo", default="/usr/share/go-1.19/src")
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--files", type=int, default=8000)
    ap.add_argument("--modules", type=int, default=40)
    args = ap.parse_args()
    n = args.threads
    if os.path.isdir(args.repo):
        repo = os.path.abspath(args.repo)
        raw = run_raw(repo, n, args.build)
        b = run_build(repo, n, args.build)
        print(f"large repo={repo} threads={n} files={raw['files']} source_mb={raw['bytes'] / 1e6:.2f}")
        print(f"  build: wall={b['wall']:.3f}s peak_rss={b['rss_kb'] / 1024:.1f}MB nodes={b['nodes']} "
              f"edges={b['edges']}")
        print(f"  raw:   wall={raw['wall']:.3f}s")
        print(f"  build/raw={b['wall'] / raw['wall']:.2f} go_pass={b['pass_s']:.3f}s")
        if b["walk_s"] is not None and b["parse_s"] is not None:
            # The per-file stage alone (walk, then parse and extract on the pool) against
            # the raw parse of the same files: the other reading of the 2x goal.
            stage = b["walk_s"] + b["parse_s"]
            print(f"  walk={b['walk_s']:.3f}s parse+extract={b['parse_s']:.3f}s "
                  f"parse+extract/raw={stage / raw['wall']:.2f} (with the walk; "
                  f"without it {b['parse_s'] / raw['wall']:.2f}) build/raw={b['wall'] / raw['wall']:.2f}")
    else:
        print(f"large repo {args.repo} not found (install golang-1.19-src or pass --repo)")
    passes = []
    for files in (args.files, 2 * args.files):
        with tempfile.TemporaryDirectory() as root:
            generate_monorepo(root, args.modules, files)
            b = run_build(root, n, args.build)
            passes.append(b["pass_s"])
            print(f"monorepo modules={args.modules} files={files} threads={n}: build wall={b['wall']:.3f}s "
                  f"go_pass={b['pass_s']:.3f}s peak_rss={b['rss_kb'] / 1024:.1f}MB nodes={b['nodes']} "
                  f"edges={b['edges']}")
    if passes[0]:
        print(f"monorepo pass ratio (2x files): {passes[1] / passes[0]:.2f}")


if __name__ == "__main__":
    main()
