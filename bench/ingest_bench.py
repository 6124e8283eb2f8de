#!/usr/bin/env python3
"""What the snapshots and the overlay add to a cold build: the same tree built without
`.vesk/`, then with each of the history snapshot (churn, blame, co-change), the test snapshot
(failures and coverage), a SCIP index and an overlay of declared edges, one at a time. The
SCIP index is made from the tree's own graph: a definition row per class, function and method,
and references and relationships drawn at random among them. Prints figures only.

    bench/fetch_ts_corpus.sh /tmp/tscorpus
    python3 bench/gen_history.py /tmp/tscorpus/typescript/package /tmp/tshist --commits 2000
    PYTHONPATH=build/release/py python3 bench/ingest_bench.py /tmp/tshist [--rounds 3]
"""
import argparse
import json
import os
import random
import shutil

import vesk_py

from snapshots_bench import best_of, junit_report, lcov, quiet


def build_time(repo, rounds):
    return best_of(rounds, lambda: quiet(lambda: vesk_py.generate(repo, incremental=False)))


def scip_snapshot(repo, graph, rng):
    """Writes .vesk/scip-snapshot for the tree's own definitions."""
    names = vesk_py.kind_names()
    kinds = {int(k): v for k, v in (names.items() if isinstance(names, dict) else enumerate(names))}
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
        rows = [(n["start_line"] - 1, i, n["name"]) for i, n in by_file[path]]
        refs = sorted((rng.randrange(lines), rng.randrange(len(defs)), rng.random() < 0.6, False, False)
                      for _ in range(4 * len(rows)))
        documents.append(json.dumps([path, "typescript", source_hash(data), sorted(rows), refs], separators=(",", ":")))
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

    base = build_time(repo, args.rounds)
    graph = quiet(lambda: vesk_py.generate(repo))
    print("cold build %.3f s (%d nodes)" % (base, graph.node_count()))

    def step(label, prepare, goal):
        shutil.rmtree(vesk, ignore_errors=True)
        what = prepare()
        t = build_time(repo, args.rounds)
        extra = max(0.0, t - base)
        print("%-18s %s: build %.3f s, +%.3f s = %.3f of the cold build (goal <= %.2f)"
              % (label, what, t, extra, extra / base, goal))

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
