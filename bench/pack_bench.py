"""Cost of the context pack and the text projections on one built repository: the cold build;
median and p99 `pack` over 100 queries from the graph's names beside `activate` from the
same seeds; one `pack` with candidates=20000 and budget=1000000; `dense_text_subset` of 200
ids; whole-graph `dense_text` (MB/s); and how many packs end above their budget at budgets
2,000, 8,000 and 32,000. The answers' lines on standard error go to /dev/null while timing.

    bench/fetch_kotlin_corpus.sh /tmp/kotlin-src
    PYTHONPATH=build/release/py python3 bench/pack_bench.py /tmp/kotlin-src/kotlin

The synthetic 1M-node graph has no repository: vesk_answers_bench --synthetic times the same
calls on it.
"""
import json
import os
import random
import sys
import time

import vesk_py


class Quiet:
    """Sends file descriptor 2 to /dev/null."""

    def __enter__(self):
        sys.stderr.flush()
        self.saved = os.dup(2)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 2)
        os.close(null)

    def __exit__(self, *exc):
        os.dup2(self.saved, 2)
        os.close(self.saved)


def timed(call):
    t = time.perf_counter()
    out = call()
    return (time.perf_counter() - t) * 1e3, out


def stats(ms):
    ms = sorted(ms)
    return ms[len(ms) // 2], ms[min(len(ms) - 1, -(-99 * len(ms) // 100) - 1)]


def main():
    repo = sys.argv[1]
    with Quiet():
        build_ms, g = timed(lambda: vesk_py.generate(repo, overlay=False))
        nodes = json.loads(g.nodes_json())
        g.pack("warm-up")  # the index, projection and live set, built once per graph
    names = sorted({n["name"] for n in nodes if n.get("name") and n.get("path")})
    rng = random.Random(11)
    queries = [rng.choice(names) for _ in range(100)]
    print(f"graph={repo} nodes={len(nodes)} cold_build_ms={build_ms:.0f}")

    pack_ms, act_ms = [], []
    with Quiet():
        for q in queries:
            ms, r = timed(lambda: g.pack(q))
            pack_ms.append(ms)
            seeds = [n["id"] for n in r["nodes"] if n["reason"] == "seed"]
            act_ms.append(timed(lambda: g.activate(seeds))[0])
    print("pack         queries=100 median_ms=%.2f p99_ms=%.2f" % stats(pack_ms))
    print("activate     queries=100 median_ms=%.2f p99_ms=%.2f" % stats(act_ms))

    with Quiet():
        ms, r = timed(lambda: g.pack(queries[0], candidates=20000, budget=1_000_000))
    print(f"pack_large   candidates={r['candidates']} packed={len(r['nodes'])} tokens={r['used_tokens']}"
          f" rerenders={r['rerenders']} ms={ms:.0f} share_of_build={ms / build_ms:.1%}")

    ids = [n["id"] for n in rng.sample(nodes, min(200, len(nodes)))]
    ms, text = timed(lambda: g.dense_text_subset(ids))
    print(f"dense_subset ids={len(ids)} bytes={len(text.encode())} ms={ms:.1f}")
    ms, text = timed(g.dense_text)
    mb = len(text.encode()) / 1e6
    print(f"dense_text   mb={mb:.1f} ms={ms:.0f} mb_per_s={mb / (ms / 1e3):.0f} share_of_build={ms / build_ms:.1%}")

    for budget in (2000, 8000, 32000):
        with Quiet():
            over = sum(g.pack(q, budget=budget)["used_tokens"] > budget for q in queries)
        print(f"over_budget  budget={budget} packs=100 above={over}")


if __name__ == "__main__":
    main()
