"""Cost of one member defined in K files: the language build's time as K grows.

    python3 bench/copies_bench.py [--build build/release|PY_DIR] [--counts 4000,8000] [--shape NAME]
                                  [--threads 1] [--runs 3] [--tree PATH]

Each shape writes K folders, each defining the one member and calling it (a class's method
out of line in each source, a namespaced class's inline method in each header, a C function
declared once and defined in each platform source; with `--tree`, K copies of a real tree, as a
vendored library held in several folders), builds it in a fresh interpreter with
VESK_THREADS set, and prints the median `language_build` of the "[timing] repo=" line over
`--runs` builds with its ratio to the previous count (a linear step at most 2.2x when the count
doubles). Not a test: numbers depend on the machine.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile


def out_of_line(root, k):
    with open(os.path.join(root, "s.h"), "w") as f:
        f.write("namespace n { struct S { void m(); }; }\n")
    for i in range(k):
        d = os.path.join(root, f"p{i % 64}", f"c{i}")
        os.makedirs(d)
        with open(os.path.join(d, "s.cc"), "w") as f:
            f.write(f'#include "../../s.h"\nnamespace n {{ void S::m() {{ int a{i} = 0; (void)a{i}; }} }}\n'
                    f"void call_{i}() {{ n::S s; s.m(); }}\n")


def inline_headers(root, k):
    for i in range(k):
        d = os.path.join(root, f"p{i % 64}", f"c{i}")
        os.makedirs(d)
        with open(os.path.join(d, "s.h"), "w") as f:
            f.write(f"namespace n {{ struct S {{ void m() {{ int a{i} = 0; (void)a{i}; }} }}; }}\n")
        with open(os.path.join(d, "u.cc"), "w") as f:
            f.write(f'#include "s.h"\nvoid call_{i}() {{ n::S s; s.m(); }}\n')


def c_platforms(root, k):
    with open(os.path.join(root, "api.h"), "w") as f:
        f.write("void toggle(void);\n")
    for i in range(k):
        d = os.path.join(root, "platforms", f"p{i % 64}", f"c{i}")
        os.makedirs(d)
        with open(os.path.join(d, "p.c"), "w") as f:
            f.write(f'#include "../../../api.h"\nvoid toggle(void) {{ int a{i} = 0; (void)a{i}; }}\n'
                    f"void call_{i}(void) {{ toggle(); }}\n")


def replicas(root, k, tree):
    # A tree's C/C++ sources, once per folder: its classes are one node holding every copy.
    keep = (".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp", ".c", ".cc", ".cpp", ".cxx")
    for i in range(k):
        for at, dirs, files in os.walk(tree):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            rel = os.path.relpath(at, tree)
            for name in files:
                if name.endswith(keep):
                    out = os.path.join(root, f"c{i}", rel)
                    os.makedirs(out, exist_ok=True)
                    shutil.copyfile(os.path.join(at, name), os.path.join(out, name))


SHAPES = {"out_of_line": out_of_line, "inline_headers": inline_headers, "c_platforms": c_platforms}

CHILD = "import sys, vesk_py; vesk_py.generate(sys.argv[1], overlay=False)"
TIMING = re.compile(r"\[timing\] repo=\S+ .*language_build=([0-9.]+)ms")


def language_build_ms(build, root, threads):
    py = os.path.join(build, "py")
    env = dict(os.environ, PYTHONPATH=py if os.path.isdir(py) else build, VESK_THREADS=str(threads))
    done = subprocess.run([sys.executable, "-c", CHILD, root], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise SystemExit(f"build failed: {done.stderr.strip()[-300:]}")
    for line in done.stderr.splitlines():
        m = TIMING.search(line)
        if m:
            return float(m.group(1))
    raise SystemExit("no [timing] repo= line")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--counts", default="4000,8000")
    ap.add_argument("--shape", action="append", choices=sorted(SHAPES))
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--tree", help="copy this tree K times (shape replicas) instead of the made-up shapes")
    args = ap.parse_args()
    counts = [int(c) for c in args.counts.split(",")]
    if args.tree:
        SHAPES["replicas"] = lambda root, k: replicas(root, k, args.tree)
    for shape in (["replicas"] if args.tree else args.shape or list(SHAPES)):
        prev = None
        for k in counts:
            with tempfile.TemporaryDirectory(prefix="vesk-copies-") as root:
                SHAPES[shape](root, k)
                ms = statistics.median(language_build_ms(args.build, root, args.threads) for _ in range(args.runs))
            ratio = f"{ms / prev[1]:5.2f}x/{k / prev[0]:.0f}x" if prev and prev[1] > 0 else "      -"
            prev = (k, ms)
            print(f"{shape:15s} copies={k:6d} threads={args.threads} language_build={ms / 1000:7.3f}s ratio={ratio}",
                  flush=True)


if __name__ == "__main__":
    main()
