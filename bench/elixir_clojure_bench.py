"""Elixir and Clojure benchmark: the real corpora and a generated 5,000-file corpus.

    python3 bench/elixir_clojure_bench.py [--elixir DIR] [--clojure DIR] [--build build/release]
                                          [--threads 8] [--files 5000]

Real corpora: the Elixir sources (bench/fetch_elixir_corpus.sh OUT puts them in OUT/elixir) and
the Clojure packages (bench/fetch_clojure_corpus.sh OUT puts them in OUT/clojure), unless
--elixir and --clojure name other folders. For each corpus it prints the figures of
bench/goals.py: the build and the raw tree-sitter parse of the same files at the same thread
count, the per-file stage against the raw parse, and peak RSS per source byte, also above the
interpreter's baseline, with the live heap the graph holds. Goals: per-file parse+extract
within 1.5x the raw parse, build within 2x, peak RSS within 8x the source. Not a test: numbers
depend on the machine.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from goals import report  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--elixir", default="/tmp/ex/elixir")
    ap.add_argument("--clojure", default="/tmp/clj/clojure")
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--files", type=int, default=5000)
    args = ap.parse_args()
    for name, repo, fetch in (("elixir", args.elixir, "fetch_elixir_corpus.sh"),
                              ("clojure", args.clojure, "fetch_clojure_corpus.sh")):
        if os.path.isdir(repo):
            report(f"{name} corpus", os.path.abspath(repo), args.threads, args.build)
        else:
            print(f"{name} corpus {repo} not found (run bench/{fetch} or pass --{name})")
    with tempfile.TemporaryDirectory() as root:
        gen = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen_elixir_clojure_corpus.py")
        subprocess.run([sys.executable, gen, root, "--files", str(args.files)], check=True)
        report(f"generated {args.files} files", root, args.threads, args.build)


if __name__ == "__main__":
    main()
