"""Nested ignore files: N nested folders, each with a .gitignore of 201 patterns
(patN_k*.log, !keepk/, **/deepk/**) and two .py files; generate, load_from_gmap and is_stale
timed at each depth, and the ratio of the times printed for two depths.

    PYTHONPATH=build/release/py python3 bench/nested_ignore_bench.py [DEPTH ...]   (default 100 300)

Judged (file, ignore file) pairs grow with the square of the depth: x9 for three times the
depth. Not a test: the seconds depend on the machine.
"""
import os, sys, time, tempfile, shutil
import vesk_py

def make(root, depth):
    d = root
    for n in range(depth):
        os.makedirs(d, exist_ok=True)
        lines = []
        for k in range(67):
            lines += [f"pat{n}_{k}*.log", f"!keep{k}/", f"**/deep{k}/**"]
        lines.append(f"pat{n}_x*.log")
        with open(os.path.join(d, ".gitignore"), "w") as fh:
            fh.write("\n".join(lines) + "\n")
        for f in range(2):
            with open(os.path.join(d, f"m{f}.py"), "w") as fh:
                fh.write(f"def f{n}_{f}():\n    return {n}\n")
        d = os.path.join(d, f"d{n}")

def main():
    depths = [int(a) for a in sys.argv[1:]] or [100, 300]
    res = {}
    for depth in depths:
        tmp = tempfile.mkdtemp(prefix="vesk_nested_ignore_")
        root = os.path.join(tmp, "repo")
        make(root, depth)
        t = time.perf_counter(); g = vesk_py.generate(root); tg = time.perf_counter() - t
        g.save_to_default(root)
        t = time.perf_counter(); l = vesk_py.load_from_gmap(vesk_py.default_gmap_dir(root), root); tl = time.perf_counter() - t
        t = time.perf_counter(); st = vesk_py.is_stale(vesk_py.default_gmap_dir(root), root); ts = time.perf_counter() - t
        print(f"depth={depth} generate={tg:.2f}s load_from_gmap={tl:.2f}s is_stale={ts:.2f}s stale={st}", flush=True)
        res[depth] = (tg, tl, ts)
        shutil.rmtree(tmp)
    if len(depths) == 2:
        a, b = res[depths[0]], res[depths[1]]
        print("ratio x%d depth: generate x%.1f load x%.1f is_stale x%.1f" % (depths[1] // depths[0], b[0]/a[0], b[1]/a[1], b[2]/a[2]))

main()
