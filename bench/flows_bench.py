"""Cost of the flow answers against the cold build, over the corpus of gen_flows_corpus.py at
10,000 and 20,000 routes (Flask services of 500 routes, handler chains six deep, requests calls
between services, Kafka pairs).

    PYTHONPATH=build/release/py python3 bench/flows_bench.py [routes ...]

Prints per size: the cold generate seconds, then each answer's seconds and its ratio to the
build: entry_flows, feature_flows, the first and a second write_feature_flows, duplicate_flows,
and the median of cross_stack_trace and serves over 7 calls; then the growth of each answer
from one size to the next. Goals: entry_flows <= 0.25x the build, feature_flows 0.5x, the
second write 0.1x the first, duplicate_flows 0.3x, median trace and serves 0.01x; twice the
corpus at most 2.2x per answer.
"""
import os
import statistics
import sys
import tempfile
import time

import vesk_py
from gen_flows_corpus import generate
from pack_bench import Quiet


def timed(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def measure(routes):
    with tempfile.TemporaryDirectory() as root, Quiet():
        repos = generate(os.path.join(root, "corpus"), routes)
        t = time.perf_counter()
        g = vesk_py.generate_many(repos, overlay=False)
        build = time.perf_counter() - t
        g.find("h0")  # the answer index and live set every answer shares
        out = os.path.join(root, "flows")
        r = {"entry_flows": timed(lambda: g.entry_flows()),
             "feature_flows": timed(lambda: g.feature_flows()),
             "write_first": timed(lambda: g.write_feature_flows(out)),
             "write_second": timed(lambda: g.write_feature_flows(out)),
             "duplicate_flows": timed(lambda: g.duplicate_flows())}
        r["cross_stack_trace"] = statistics.median(
            timed(lambda k=k: g.cross_stack_trace(f"GET /s0/r{k}")) for k in range(7))
        r["serves"] = statistics.median(timed(lambda k=k: g.serves(f"GET /s1/r{k}")) for k in range(7))
    print(f"routes={routes} build_s={build:.3f} " + " ".join(
        f"{k}={v:.4f}({v / build:.3f}x)" for k, v in r.items()) +
        f" second_write/first={r['write_second'] / r['write_first']:.3f}", flush=True)
    return r


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [10000, 20000]
    runs = [measure(s) for s in sizes]
    for a, b, sa, sb in zip(runs, runs[1:], sizes, sizes[1:]):
        print(f"growth {sa}->{sb}: " + " ".join(f"{k}={b[k] / a[k]:.2f}x" for k in a), flush=True)


if __name__ == "__main__":
    main()
