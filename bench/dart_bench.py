"""Dart benchmark: a generated Dart repository (bench/gen_dart_corpus.py, 5,000 files, about
50 MB), then, when given, a real one (bench/fetch_dart_corpus.sh OUT gives OUT/dart).

    python3 bench/dart_bench.py [--repo DIR] [--build build/release] [--threads 8] [--files 5000]
                                [--http]

For each repository prints the raw tree-sitter parse of the same files on the same threads,
the build's wall time and peak RSS, and the three figures the goals read: the per-file stage
(parse and extract of every file on the pool, the build's "[timing] repo=" parse figure)
against the raw parse, the build against the raw parse, and peak RSS per source byte. Not a
test: numbers depend on the machine.

With --http the generated files are HTTP services instead (Dio fields, 30 requests, 20
GoRoutes and one BaseOptions each), plus one file of 20,000 GoRoute calls without path
literals, which is also built alone against its own raw parse.
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_bench import run_raw  # noqa: E402
from gen_dart_corpus import write_corpus, write_hostile_routes, write_http_corpus  # noqa: E402
from go_bench import run_build  # noqa: E402
from goals import report  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repo", help="a real Dart repository (bench/fetch_dart_corpus.sh OUT: OUT/dart)")
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--files", type=int, default=5000)
    ap.add_argument("--http", action="store_true")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        if args.http:
            write_http_corpus(tmp, args.files)
            write_hostile_routes(os.path.join(tmp, "lib", "routes", "hostile.dart"))
        else:
            write_corpus(tmp, args.files)
        report("generated", tmp, args.threads, args.build)
    if args.http:
        with tempfile.TemporaryDirectory() as tmp:
            write_hostile_routes(os.path.join(tmp, "lib", "hostile.dart"))
            raw = run_raw(tmp, 1, args.build)
            b = run_build(tmp, 1, args.build)
            print(f"hostile GoRoute file: raw={raw['wall']:.3f}s build={b['wall']:.3f}s "
                  f"build/raw={b['wall'] / raw['wall']:.2f} (goal <= 2)")
    if args.repo and os.path.isdir(args.repo):
        report("real", os.path.abspath(args.repo), args.threads, args.build)


if __name__ == "__main__":
    main()
