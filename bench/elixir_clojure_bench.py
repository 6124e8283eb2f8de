"""Elixir and Clojure benchmark: the real corpora and a generated 5,000-file corpus.

    python3 bench/elixir_clojure_bench.py [--elixir DIR] [--clojure DIR] [--build build/release]
                                          [--threads 8] [--files 5000]

Real corpora: the Elixir sources (bench/fetch_elixir_corpus.sh OUT puts them in OUT/elixir) and
the Clojure packages (bench/fetch_clojure_corpus.sh OUT puts them in OUT/clojure), unless
--elixir and --clojure name other folders. For each corpus it prints the build and the raw
tree-sitter parse of the same files at the same thread count with their ratio, the per-file
stage (the parse figure of the build's "[timing] repo=" line: parse and extract of every file
on the pool) against the raw parse, and the build's peak RSS as a multiple of the source
bytes, also above the peak RSS of a build of an empty folder (the interpreter and the module,
which dominate a corpus of a few MB). Goals: per-file parse+extract within 1.5x the raw
parse, build within 2x, peak RSS within 8x the source. Not a test: numbers depend on the
machine.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_bench import run_raw  # noqa: E402
from go_bench import run_build  # noqa: E402
from swift_bench import report  # noqa: E402


def above_empty(repo, threads, build_dir, empty_kb):
    raw = run_raw(repo, threads, build_dir)
    b = run_build(repo, threads, build_dir)
    print(f"  peak_rss above an empty build: {(b['rss_kb'] - empty_kb) / 1024:.1f}MB "
          f"= {(b['rss_kb'] - empty_kb) * 1024 / max(raw['bytes'], 1):.1f}x source")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--elixir", default="/tmp/ex/elixir")
    ap.add_argument("--clojure", default="/tmp/clj/clojure")
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--files", type=int, default=5000)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as empty:
        empty_kb = run_build(empty, args.threads, args.build)["rss_kb"]
    for name, repo, fetch in (("elixir", args.elixir, "fetch_elixir_corpus.sh"),
                              ("clojure", args.clojure, "fetch_clojure_corpus.sh")):
        if os.path.isdir(repo):
            report(f"{name} corpus {os.path.abspath(repo)}", os.path.abspath(repo), args.threads,
                   args.build)
            above_empty(os.path.abspath(repo), args.threads, args.build, empty_kb)
        else:
            print(f"{name} corpus {repo} not found (run bench/{fetch} or pass --{name})")
    with tempfile.TemporaryDirectory() as root:
        gen = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen_elixir_clojure_corpus.py")
        subprocess.run([sys.executable, gen, root, "--files", str(args.files)], check=True)
        report(f"generated {args.files} files", root, args.threads, args.build)
        above_empty(root, args.threads, args.build, empty_kb)


if __name__ == "__main__":
    main()
