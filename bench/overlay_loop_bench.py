"""Cost of the overlay loop against a build: a generated Python repository (services of routed
handlers and scheduled functions nothing calls, so every one is a dead-symbol gap), then any real
trees given.

    PYTHONPATH=build/release/py python3 bench/overlay_loop_bench.py [services] [real_tree ...]

Prints per tree (medians of three calls): the cold build and an unchanged incremental rebuild; overlay_propose
without a parse cache (it builds from scratch) and with the one the rebuild wrote, overlay_try of N entry-point
stanzas and overlay_delta against them; overlay_accept of one stanza against the cold build; and accept into a
file of 5,000 and of 10,000 [[edge]] stanzas.
Goals: propose without a cache <= 1.1x the cold build (its own build plus at most 0.1x for the answer), with the
cache <= 1.1x the rebuild; try of N stanzas <= (N + 2) x 1.15 x the unchanged rebuild;
accept <= 0.05x a cold build; the 10,000-stanza accept <= 2.2x the 5,000 one; delta <= 2.2x one
build.
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

import vesk_py
from pack_bench import Quiet


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def generate(root, services, per_service):
    for i in range(services):
        body = ["from flask import Flask", "app = Flask(__name__)", ""]
        for j in range(per_service):
            body += [f"@app.route('/s{i}/r{j}')", f"def h{j}():", f"    return helper{j}()", "",
                     f"def helper{j}():", "    return 'ok'", "",
                     f"def cron{j}():", "    return 1", ""]
        write(os.path.join(root, f"svc{i}/app.py"), "\n".join(body))
    write(os.path.join(root, ".vesk/overlay.toml"), "version = 1\n")


def timed(fn, *args, **kw):
    with Quiet():
        t = time.perf_counter()
        r = fn(*args, **kw)
        return time.perf_counter() - t, r


def median_of(runs, fn, *args, **kw):
    """Median seconds of `runs` calls and the last call's answer: the machine may be shared."""
    times, r = [], None
    for _ in range(runs):
        t, r = timed(fn, *args, **kw)
        times.append(t)
    return statistics.median(times), r


def edges_file(root, n):
    tables = [f'[[edge]]\nfrom = "svc{k}::app::h0"\nto = "svc{k}::app::cron0"\ncategory = "CALLS"\n'
              for k in range(n)]
    write(os.path.join(root, ".vesk/overlay.toml"), "version = 1\n\n" + "\n".join(tables))


def measure(label, repo, patterns):
    os.environ.pop("VESK_NO_PERSIST", None)
    cache = os.path.join(repo, ".vesk", "graph", "parse_cache.bin")
    aside = cache + ".bench-aside"
    if os.path.exists(cache):  # the tree's own cache is set aside for the cold calls, then put back
        os.replace(cache, aside)
    try:
        cold, _ = median_of(3, vesk_py.generate, repo)
        propose_cold, _ = median_of(3, vesk_py.overlay_propose, [repo])
    finally:
        if os.path.exists(aside):
            os.replace(aside, cache)
    warm, _ = median_of(3, vesk_py.generate, repo, incremental=True)
    propose, r = median_of(3, vesk_py.overlay_propose, [repo])
    candidate = "[entrypoints]\nqnames = [" + ", ".join(f'"{p}"' for p in patterns) + "]\n"
    trial, t = median_of(3, vesk_py.overlay_try, [repo], candidate)
    n = len(patterns)
    print(f"{label}: cold_s={cold:.3f} rebuild_s={warm:.3f} propose_cold={propose_cold / cold:.2f}x of the cold build "
          f"(goal 1.1x) propose_cached={propose / warm:.2f}x of the rebuild (goal 1.1x) rows={len(r['rows'])} "
          f"try_n={n} try={trial / ((n + 2) * 1.15 * warm):.2f} of its goal builds={t['builds']} verdict={t['verdict']}",
          flush=True)
    scratch = tempfile.mkdtemp(prefix="vesk-overlay-accept-")
    try:
        copy = os.path.join(scratch, "repo")
        shutil.copytree(os.path.join(repo, ".vesk"), os.path.join(copy, ".vesk"), dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("*.gmap", "cache*"))
        accept, _ = timed(vesk_py.overlay_accept, copy, candidate)
        print(f"{label}: accept_s={accept:.4f} accept={accept / cold:.3f}x (goal 0.05x)", flush=True)
        sizes = {}
        for k in (5000, 10000):
            edges_file(copy, k)
            sizes[k] = statistics.median(
                timed(vesk_py.overlay_accept, copy, candidate, dry_run=True)[0] for _ in range(3))
        print(f"{label}: accept into 5000 stanzas {sizes[5000]:.4f}s, 10000 {sizes[10000]:.4f}s, "
              f"doubling={sizes[10000] / sizes[5000]:.2f}x (goal 2.2x)", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    overlay = os.path.join(repo, ".vesk/overlay.toml")
    before = open(overlay, encoding="utf-8").read() if os.path.isfile(overlay) else None
    write(overlay, "version = 1\n" + candidate)
    try:
        delta, d = median_of(3, vesk_py.overlay_delta, [repo])
        print(f"{label}: delta={delta / cold:.2f}x (goal 2.2x) verdict={d['verdict']}", flush=True)
    finally:
        if before is None:
            os.remove(overlay)
        else:
            write(overlay, before)


def main():
    services = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    tmp = tempfile.mkdtemp(prefix="vesk-overlay-bench-")
    try:
        repo = os.path.join(tmp, "gen")
        generate(repo, services, 20)
        measure(f"generated services={services}", repo, [f"svc{i}::app::cron0" for i in range(3)])
        for real in sys.argv[2:]:
            with Quiet():
                rows = vesk_py.overlay_propose([real], categories=["dead_symbol"], top_k=3)["rows"]
            qnames = [row["qname"] for row in rows if row.get("qname")][:3]
            if not qnames:
                print(f"real {real}: no dead symbols to declare; skipped")
                continue
            measure(f"real {real}", real, qnames)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
