"""Solidity and Terraform benchmark: a real Solidity corpus (bench/fetch_solidity_corpus.sh OUT
gives OUT/solidity) and a Terraform corpus (bench/gen_terraform_corpus.py OUT: 5,000
generated modules beside the .tf/.hcl files of a Debian source package).

    python3 bench/solidity_terraform_bench.py [--sol DIR] [--tf DIR] [--build build/release]
                                              [--threads 8]

For each corpus it prints the raw tree-sitter parse of the same files on the same threads, the
build's wall time and peak RSS, and the three figures the goals read: the per-file stage (parse
and extract of every file on the pool, the build's "[timing] repo=" parse figure) against the
raw parse, the build against the raw parse, and peak RSS per source byte. Goals: per-file
parse+extract within 1.5x the raw parse, build within 2x, peak RSS within 8x the source. Not a
test: numbers depend on the machine.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from goals import report  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sol", default="/tmp/sol/solidity",
                    help="bench/fetch_solidity_corpus.sh OUT gives OUT/solidity")
    ap.add_argument("--tf", default="/tmp/tf", help="bench/gen_terraform_corpus.py OUT")
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--threads", type=int, default=8)
    args = ap.parse_args()
    for label, repo in (("solidity", args.sol), ("terraform", args.tf)):
        if os.path.isdir(repo):
            report(label, os.path.abspath(repo), args.threads, args.build)
        else:
            print(f"{label}: {repo} not found (see the usage above)")


if __name__ == "__main__":
    main()
