#!/usr/bin/env python3
"""Generates a git history for the revision benchmarks: a source tree committed as it is, then
seeded commits that each edit 1-8 files, with a file renamed every 25th commit.

    python3 bench/gen_history.py /tmp/tscorpus/typescript/package /tmp/tshist --commits 200
"""
import argparse
import os
import random
import shutil
import subprocess

ENV = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1",
           GIT_AUTHOR_NAME="bench", GIT_AUTHOR_EMAIL="bench@example.invalid",
           GIT_COMMITTER_NAME="bench", GIT_COMMITTER_EMAIL="bench@example.invalid")
SOURCE_EXT = (".ts", ".js", ".mts", ".cts", ".tsx")


def git(repo, *args, date=None):
    env = dict(ENV)
    if date is not None:
        env["GIT_AUTHOR_DATE"] = env["GIT_COMMITTER_DATE"] = "@%d +0000" % date
    subprocess.run(["git", "-C", repo, *args], env=env, check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tree")
    ap.add_argument("out")
    ap.add_argument("--commits", type=int, default=200)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    if os.path.exists(a.out):
        shutil.rmtree(a.out)
    shutil.copytree(a.tree, a.out, symlinks=True)
    git(a.out, "init", "-q")
    git(a.out, "add", "-A")
    t = 1_700_000_000
    git(a.out, "commit", "-q", "-m", "import tree", date=t)
    files = sorted(os.path.relpath(os.path.join(d, f), a.out)
                   for d, _, fs in os.walk(a.out) if ".git" not in d.split(os.sep)
                   for f in fs if f.endswith(SOURCE_EXT))
    for i in range(1, a.commits + 1):
        t += 600
        for path in rng.sample(files, min(len(files), rng.randint(1, 8))):
            with open(os.path.join(a.out, path), "a") as f:
                f.write("\nexport function bench_edit_%d_%d() { return %d; }\n" % (i, rng.randrange(1 << 30), i))
        if i % 25 == 0:
            k = rng.randrange(len(files))
            old = files[k]
            base, ext = os.path.splitext(old)
            new = "%s_moved%d%s" % (base, i, ext)
            git(a.out, "mv", old, new)
            files[k] = new
        git(a.out, "add", "-A")
        git(a.out, "commit", "-q", "-m", "bench commit %d" % i, date=t)
    print("history=%s commits=%d files=%d" % (a.out, a.commits + 1, len(files)))


if __name__ == "__main__":
    main()
