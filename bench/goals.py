"""The figures the per-language benchmarks read their goals from, for one repository: the raw
tree-sitter parse of the same files on the same threads, the build's wall time and peak RSS,
the per-file stage (parse and extract of every file on the pool, the build's "[timing] repo="
parse figure) against the raw parse, the build against the raw parse, and peak RSS per source
byte. Goals: per-file stage within 1.5x the raw parse, build within 2x, peak RSS within 8x the
source."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_bench import run_build as run_build_heap  # noqa: E402
from build_bench import run_file_parse, run_raw  # noqa: E402
from go_bench import run_build  # noqa: E402


def report(label, repo, threads, build_dir):
    raw = run_raw(repo, threads, build_dir)
    b = run_build(repo, threads, build_dir)
    print(f"{label} repo={repo} threads={threads} files={raw['files']} "
          f"source_mb={raw['bytes'] / 1e6:.2f}")
    print(f"  raw:   wall={raw['wall']:.3f}s")
    print(f"  build: wall={b['wall']:.3f}s peak_rss={b['rss_kb'] / 1024:.1f}MB nodes={b['nodes']} "
          f"edges={b['edges']}")
    if b["parse_s"] is not None:
        print(f"  parse+extract={b['parse_s']:.3f}s parse+extract/raw={b['parse_s'] / raw['wall']:.2f} "
              f"(goal <= 1.5)")
    for line in run_file_parse(repo, threads, build_dir):
        if line.startswith("all files: "):
            # The same ratio in processor time, file by file: steadier under load.
            print(f"  per-file processor time: {line[len('all files: '):]} (parser/raw)")
    print(f"  build/raw={b['wall'] / raw['wall']:.2f} (goal <= 2)")
    print(f"  peak_rss/source={b['rss_kb'] * 1024 / max(1, raw['bytes']):.2f} (goal <= 8)")
    # The interpreter and the module hold a fixed resident set before any file is read (it
    # dominates a small corpus), and the graph built is what the rest holds.
    h = run_build_heap(repo, threads, build_dir)
    src = max(1, raw["bytes"])
    live = "n/a" if h["live_after"] is None else f"{h['live_after'] / src:.2f}"
    print(f"  peak_rss_above_import/source={(h['rss_kb'] * 1024 - h['rss_import']) / src:.2f} "
          f"live_heap_after/source={live} nodes_per_mb={b['nodes'] / (src / 1e6):.0f}")
