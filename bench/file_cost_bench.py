"""Cost of one generated file of a hostile shape, at several sizes: wall time and peak RSS.

    python3 bench/file_cost_bench.py [--build build/release] [--shape NAME] [--sizes 256K,1M,2M]
                                     [--threads 1] [--copies 1] [--timeout 300]

Each run builds a fresh repository holding `--copies` files of the shape (each of the given
size) in its own interpreter with VESK_THREADS set, and prints the wall time, the child's peak
RSS, the node count, the parse errors and the time ratio to the previous size (a linear shape
doubles at most 2.2x when the size doubles). Not a test: numbers depend on the machine.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time


def repeat(unit, size, head="", tail=""):
    body = unit * max(1, (size - len(head) - len(tail)) // len(unit))
    return head + body + tail


def nested(open_, close, size, head=""):
    n = max(1, (size - len(head)) // (len(open_) + len(close)))
    return head + open_ * n + close * n


# name -> (file name, generator of a text of about `size` bytes)
SHAPES = {
    "ts_comments": ("a.ts", lambda n: repeat("// a comment line of the file\n", n, tail="export const x = 1;\n")),
    "ts_injectable": ("a.ts", lambda n: repeat("@Injectable()\n", n, tail="export class S {}\n")),
    "py_environ": ("a.py", lambda n: repeat('os.environ["K"]\n', n, head="import os\n")),
    "cs_getsection": ("a.cs", lambda n: repeat('var v = Configuration.GetSection("A").GetSection("B")["C"];\n', n,
                                               head="class A { void M() {\n", tail="} }\n")),
    "js_mongo": ("a.js", lambda n: repeat('db.collection("users").find({});\n', n)),
    "rust_nested_mod": ("a.rs", lambda n: nested("mod m {\n", "}\n", n)),
    "cpp_nested_ns": ("a.cpp", lambda n: nested("namespace n {\n", "}\n", n)),
    "hcl_string": ("main.tf", lambda n: 'locals {\n  x = "' + "a" * max(1, n - 20) + '"\n}\n'),
    "tf_open_comment": ("main.tf", lambda n: "/*\n" + repeat('resource "a" "b" { x = 1 }\n', n - 3)),
    "dart_sum": ("a.dart", lambda n: "var x = " + "1 + " * max(1, (n - 12) // 4) + "1;\n"),
    "ruby_sum": ("a.rb", lambda n: "x = " + "1 + " * max(1, (n - 8) // 4) + "1\n"),
    # Declaration facts, one per prototype: distinct names, plain, under #ifdef/#else and in
    # namespaces (a header of 64,000 prototypes is some 1.5 MB).
    "c_prototypes": ("a.h", lambda n: "".join(f"int f{i}(int a);\n" for i in range(max(1, n // 18)))),
    "c_ifdef_prototypes": ("a.h", lambda n: "".join(
        f"#ifdef A{i}\nint f{i}(int a);\n#else\nint g{i}(void);\n#endif\n" for i in range(max(1, n // 60)))),
    "cpp_ns_prototypes": ("a.hpp", lambda n: "".join(
        f"namespace n{i % 64} {{ int f{i}(int a); }}\n" for i in range(max(1, n // 36)))),
}

CHILD = r"""
import json, resource, sys, time, vesk_py
start = time.monotonic()
g = vesk_py.generate(sys.argv[1], overlay=False)
wall = time.monotonic() - start
errs = [e[:80] for e in g.parse_errors]
print(json.dumps({"wall": wall, "nodes": g.node_count(), "errors": errs,
                  "rss": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
"""


def size_of(text):
    text = text.strip().upper()
    mult = {"K": 1024, "M": 1024 * 1024}.get(text[-1:], 1)
    return int(float(text.rstrip("KM")) * mult)


def run(build, shape, size, threads, copies, timeout):
    name, gen = SHAPES[shape]
    with tempfile.TemporaryDirectory(prefix="vesk-cost-") as root:
        text = gen(size)
        with open(os.path.join(root, "z.py"), "w") as f:
            f.write("def z():\n    pass\n")  # a build of only a refused file fails as a whole
        for i in range(copies):
            d = os.path.join(root, f"d{i}")
            os.makedirs(d)
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        env = dict(os.environ, PYTHONPATH=os.path.join(build, "py"), VESK_THREADS=str(threads))
        start = time.monotonic()
        try:
            done = subprocess.run([sys.executable, "-c", CHILD, root], capture_output=True, text=True,
                                  env=env, timeout=timeout)
        except subprocess.TimeoutExpired:
            return {"wall": time.monotonic() - start, "rss": float("nan"), "nodes": -1, "errors": ["TIMEOUT"]}
        if done.returncode != 0:
            return {"wall": time.monotonic() - start, "rss": float("nan"), "nodes": -1,
                    "errors": [f"rc={done.returncode} {done.stderr.strip()[-120:]}"]}
        import json
        return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--shape", action="append", choices=sorted(SHAPES))
    ap.add_argument("--sizes", default="256K,1M,2M")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--copies", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=300)
    args = ap.parse_args()
    sizes = [size_of(s) for s in args.sizes.split(",")]
    for shape in args.shape or list(SHAPES):
        prev = None
        for size in sizes:
            r = run(args.build, shape, size, args.threads, args.copies, args.timeout)
            ratio = f"{r['wall'] / prev[1]:5.2f}x/{size / prev[0]:.0f}x" if prev and prev[1] > 0 else "      -"
            prev = (size, r["wall"])
            err = "; ".join(r["errors"])[:100] or "-"
            print(f"{shape:16s} {size // 1024:6d}KB threads={args.threads} copies={args.copies} "
                  f"wall={r['wall']:7.2f}s rss={r['rss'] / 1024:7.1f}MB nodes={r['nodes']:7d} "
                  f"ratio={ratio} errors={err}", flush=True)


if __name__ == "__main__":
    main()
