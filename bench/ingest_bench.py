#!/usr/bin/env python3
"""What the snapshots and the overlay add to a cold build: the same tree built without
`.vesk/`, then with each of the history snapshot (churn, blame, co-change), the test snapshot
(failures and coverage), a SCIP index and an overlay of declared edges, one at a time. The
SCIP index is made from the tree's own graph: a definition row per class, function and method,
and references and relationships drawn at random among them. Prints figures only.

    bench/fetch_ts_corpus.sh /tmp/tscorpus
    python3 bench/gen_history.py /tmp/tscorpus/effect/package /tmp/tshist --commits 300
    PYTHONPATH=build/release/py python3 bench/ingest_bench.py /tmp/tshist [--rounds 3]
"""
import argparse
import json
import os
import random
import re
import shutil
import tempfile

import vesk_py

from snapshots_bench import junit_report, lcov, quiet


TIMING = re.compile(r"^\[timing\] build .* post=([0-9.]+)ms finalize=([0-9.]+)ms(?: external_cells=([0-9.]+)ms)? "
                    r"total=([0-9.]+)ms", re.M)


def build_time(repo):
    """(whole build, the steps after the per-repository work: post passes, finalize, external
    cells) in seconds, from the build's own timing line."""
    with tempfile.TemporaryFile() as err:
        saved = os.dup(2)
        os.dup2(err.fileno(), 2)
        try:
            vesk_py.generate(repo, incremental=False)
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        err.seek(0)
        m = TIMING.search(err.read().decode("utf-8", "replace"))
    post, fin, ext, total = (float(x or 0) / 1000 for x in m.groups())
    return total, post + fin + ext


def scip_snapshot(repo, graph, rng):
    """Writes .vesk/scip-snapshot for the tree's own definitions."""
    kinds = dict(vesk_py.kind_names())
    wanted = {"CLASS", "FUNCTION", "METHOD", "INTERFACE"}
    defs = [n for n in json.loads(graph.nodes_json())
            if kinds.get(n["kind"]) in wanted and n.get("path") and n.get("start_line")]
    defs.sort(key=lambda n: n["qname"])
    symbols = []
    for i, n in enumerate(defs):
        impl = []
        if kinds[n["kind"]] == "CLASS" and rng.random() < 0.1 and i:
            impl = [rng.randrange(i)]
        symbols.append(json.dumps([i, "%s#%d" % (n["qname"], i), impl], separators=(",", ":")))
    by_file = {}
    for i, n in enumerate(defs):
        by_file.setdefault(n["path"], []).append((i, n))
    documents = []
    for path in sorted(by_file):
        try:
            with open(os.path.join(repo, path), "rb") as f:
                data = f.read()
        except OSError:
            continue
        lines = data.count(b"\n") + 1
        # Array forms hold (s, line, name) and (s, line, call, write, import), sorted by line first.
        rows = sorted(((n["start_line"] - 1, i, n["name"]) for i, n in by_file[path]))
        refs = sorted((rng.randrange(lines), rng.randrange(len(defs)), rng.random() < 0.6, False, False)
                      for _ in range(10 * len(rows)))
        rows = [[s, line, name] for line, s, name in rows]
        refs = [[s, line, call, write, imp] for line, s, call, write, imp in refs]
        documents.append(json.dumps([path, "typescript", source_hash(data), rows, refs], separators=(",", ":")))
    out = os.path.join(repo, ".vesk", "scip-snapshot")
    os.makedirs(out, exist_ok=True)
    doc_bytes = "".join(d + "\n" for d in documents).encode()
    sym_bytes = "".join(s + "\n" for s in symbols).encode()
    with open(os.path.join(out, "documents.jsonl"), "wb") as f:
        f.write(doc_bytes)
    with open(os.path.join(out, "symbols.jsonl"), "wb") as f:
        f.write(sym_bytes)
    meta = {"version": 1, "generator": "bench", "tool": "bench", "tool_version": "0", "project_root": "",
            "documents": len(documents), "symbols": len(symbols), "skipped_documents": 0,
            "data_hash": data_hash(doc_bytes + sym_bytes)}
    with open(os.path.join(out, "meta.json"), "w") as f:
        json.dump(meta, f)
    return len(documents), len(symbols), sum(len(json.loads(d)[4]) for d in documents)


_XXH = None


def xxh64(data):
    """The snapshot hashes: XXH64 with seed 0, as 16 lower-case hex digits (the system's library)."""
    global _XXH
    if _XXH is None:
        import ctypes
        import ctypes.util
        _XXH = ctypes.CDLL(ctypes.util.find_library("xxhash") or "libxxhash.so.0")
        _XXH.XXH64.restype = ctypes.c_uint64
        _XXH.XXH64.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint64]
    return "%016x" % _XXH.XXH64(data, len(data), 0)


def source_hash(data):
    return xxh64(data)


def data_hash(data):
    return xxh64(data)


def overlay(repo, graph, rng, n):
    nodes = [x["qname"] for x in json.loads(graph.nodes_json()) if x.get("path")]
    with open(os.path.join(repo, ".vesk", "overlay.toml"), "w") as f:
        for _ in range(n):
            a, b = rng.sample(nodes, 2)
            f.write('[[edge]]\nfrom = %s\nto = %s\ncategory = "USES"\nreason = "bench"\n\n'
                    % (json.dumps(a), json.dumps(b)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("repo", help="a git repository (see bench/gen_history.py)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--overlay-edges", type=int, default=2000)
    args = ap.parse_args()
    repo = args.repo
    vesk = os.path.join(repo, ".vesk")
    shutil.rmtree(vesk, ignore_errors=True)
    rng = random.Random(11)

    graph = quiet(lambda: vesk_py.generate(repo))
    print("tree: %d nodes, %d edges" % (graph.node_count(), graph.edge_count()))

    def step(label, prepare, goal):
        # The build without and with the folder, alternated, so both see the same machine load.
        shutil.rmtree(vesk, ignore_errors=True)
        what = prepare()
        off = vesk + ".off"
        without, with_ = [], []
        for _ in range(args.rounds):
            os.rename(vesk, off)
            without.append(build_time(repo))
            os.rename(off, vesk)
            with_.append(build_time(repo))
        total = min(t for t, _ in without)
        a, b = min(p for _, p in without), min(p for _, p in with_)
        extra = max(0.0, b - a)
        print("%-18s %s: after-parse steps %.1f ms without, %.1f ms with: +%.1f ms = %.3f of the cold build "
              "(%.3f s; goal <= %.2f)" % (label, what, a * 1000, b * 1000, extra * 1000, extra / total, total, goal))

    def history():
        out = quiet(lambda: vesk_py.history_sync(repo, blame=True))
        return "commits=%d blame_files=%d" % (out["commits"], out["blame_files"])

    def tests():
        tmp = os.path.join(repo, ".bench-reports")
        os.makedirs(tmp, exist_ok=True)
        jr, lc = os.path.join(tmp, "junit.xml"), os.path.join(tmp, "lcov.info")
        with open(jr, "w") as f:
            f.write(junit_report(rng, 4000))
        with open(lc, "w") as f:
            f.write(lcov(rng, 400))
        out = quiet(lambda: vesk_py.tests_ingest(repo, junit=[jr], lcov=[lc]))
        shutil.rmtree(tmp)
        return "cases=%s" % out.get("cases", "?")

    def scip():
        docs, syms, refs = scip_snapshot(repo, graph, rng)
        return "documents=%d symbols=%d refs=%d" % (docs, syms, refs)

    def declared():
        os.makedirs(vesk, exist_ok=True)
        overlay(repo, graph, rng, args.overlay_edges)
        return "edges=%d" % args.overlay_edges

    step("history+cochange", history, 0.10)
    step("tests+coverage", tests, 0.10)
    step("scip", scip, 0.5)
    step("overlay edges", declared, 0.02)
    shutil.rmtree(vesk, ignore_errors=True)


if __name__ == "__main__":
    main()
