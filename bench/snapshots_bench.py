#!/usr/bin/env python3
"""The snapshot writers against their floors: history_sync(blame=True) next to a shell script
running the same git commands into /dev/null, and tests_ingest of generated JUnit reports, CI
logs and lcov tracefiles next to xml.etree.ElementTree.parse and `grep -c FAIL` of the same
files. Prints figures only.

    python3 bench/gen_history.py /tmp/ts/package /tmp/tshist --commits 2000
    PYTHONPATH=build/release/py python3 bench/snapshots_bench.py /tmp/tshist [--mib 50]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import vesk_py

GIT = ["git", "-c", "core.quotepath=off", "-c", "log.showSignature=false", "-c", "core.fsmonitor=false"]


def best_of(n, fn):
    best = None
    for _ in range(n):
        t = time.perf_counter()
        fn()
        d = time.perf_counter() - t
        best = d if best is None or d < best else best
    return best


def quiet(fn):
    """Runs fn with standard error sent to /dev/null (the engine's summary lines)."""
    saved = os.dup(2)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    try:
        return fn()
    finally:
        os.dup2(saved, 2)
        os.close(null)
        os.close(saved)


def history(repo, rounds):
    out = quiet(lambda: vesk_py.history_sync(repo, blame=True))
    snap = os.path.join(repo, ".vesk", "history-snapshot")
    with open(os.path.join(snap, "blame.jsonl")) as f:
        blamed = [json.loads(line)["p"] for line in f]
    head = out["head"]
    script = os.path.join(tempfile.mkdtemp(), "floor.sh")
    with open(script, "w") as f:
        f.write("set -e\ncd %s\n" % shlex_quote(repo))
        g = " ".join(GIT)
        f.write("%s rev-parse --show-prefix >/dev/null\n" % g)
        f.write("%s rev-parse --verify --quiet 'HEAD^{commit}' >/dev/null\n" % g)
        f.write("%s log -z --numstat -M --no-merges --relative --no-color --no-ext-diff --no-textconv "
                "'--format=%%x1e%%H%%x1f%%ct' --max-count=2000 %s >/dev/null\n" % (g, head))
        f.write("%s ls-tree -r -z %s >/dev/null\n" % (g, head))
        for p in blamed:
            f.write("%s blame --porcelain -w --no-textconv %s -- %s >/dev/null\n" % (g, head, shlex_quote(p)))
    floor = best_of(rounds, lambda: subprocess.run(["sh", script], check=True))
    ours = best_of(rounds, lambda: quiet(lambda: vesk_py.history_sync(repo, blame=True)))
    shutil.rmtree(os.path.dirname(script))
    print("history_sync blame=True commits=%d blame_files=%d runs=%d: %.3f s; git commands alone %.3f s; ratio %.2f"
          % (out["commits"], out["blame_files"], out["runs"], ours, floor, ours / floor))


def shlex_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def junit_report(rng, n_cases):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<testsuites name="bench">\n']
    for s in range(max(1, n_cases // 200)):
        parts.append('  <testsuite name="suite%d" tests="200">\n' % s)
        for c in range(200):
            name = "test_case_%d_%d" % (s, c)
            r = rng.random()
            if r < 0.05:
                trace = "\n".join("    at frame%d (src/mod%d.js:%d:%d)" % (k, rng.randrange(50), rng.randrange(900), k)
                                  for k in range(12))
                parts.append('    <testcase classname="pkg.mod%d" name="%s" file="src/mod%d.js" line="%d">'
                             '<failure message="expected 1 &lt; 2">%s</failure></testcase>\n'
                             % (s, name, s, c + 1, trace))
            elif r < 0.1:
                parts.append('    <testcase classname="pkg.mod%d" name="%s"><skipped/></testcase>\n' % (s, name))
            else:
                parts.append('    <testcase classname="pkg.mod%d" name="%s" time="0.01">'
                             '<system-out>ok %s</system-out></testcase>\n' % (s, name, "x" * 40))
        parts.append("  </testsuite>\n")
    parts.append("</testsuites>\n")
    return "".join(parts)


def ci_log(rng, n_lines):
    out = []
    for i in range(n_lines):
        r = rng.random()
        stamp = "2024-05-01T10:11:%02d.1234567Z " % (i % 60)
        if r < 0.01:
            out.append(stamp + "--- FAIL: TestThing%d (0.00s)" % i)
            out.append(stamp + "    thing_test.go:%d: want %d got %d" % (i % 90, i, i + 1))
        elif r < 0.02:
            out.append(stamp + "FAILED tests/test_m%d.py::TestK::test_%d - AssertionError: assert 1 == 2" % (i % 40, i))
        else:
            out.append(stamp + "=== RUN   TestThing%d some ordinary progress output line %d" % (i, i))
    return "\n".join(out) + "\n"


def lcov(rng, n_files):
    out = []
    for f in range(n_files):
        out.append("TN:\nSF:src/dir%d/file%d.js" % (f % 37, f))
        for line in range(1, 400):
            out.append("DA:%d,%d" % (line, rng.randrange(20)))
        out.append("LF:399\nLH:300\nend_of_record")
    return "\n".join(out) + "\n"


def write_until(path_fmt, mib, make, per_file_mib=10):
    paths, total, i = [], 0, 0
    while total < mib * 1048576:
        text = make(i)
        p = path_fmt % i
        with open(p, "w") as f:
            f.write(text)
        paths.append(p)
        total += len(text.encode())
        i += 1
    return paths, total


def reports(mib, rounds):
    """One kind at a time, its files removed before the next: the disk holds one kind only."""
    rng = random.Random(7)
    kinds = (("junit", "junit%d.xml", lambda i: junit_report(rng, 24000)),
             ("logs", "ci%d.log", lambda i: ci_log(rng, 120000)),
             ("lcov", "cov%d.info", lambda i: lcov(rng, 2000)))
    for kind, pattern, make in kinds:
        tmp = tempfile.mkdtemp()
        repo = os.path.join(tmp, "repo")
        os.makedirs(repo)
        try:
            paths, size = write_until(os.path.join(tmp, pattern), mib, make)
            ours = best_of(rounds, lambda: quiet(lambda: vesk_py.tests_ingest(repo, reset=True, **{kind: paths})))
            if kind == "junit":
                floor = best_of(rounds, lambda: [ET.parse(p) for p in paths])
                what = "ElementTree.parse"
            else:
                # Into a pipe: with its output on /dev/null grep stops at the first match.
                floor = best_of(rounds, lambda: subprocess.run(["grep", "-c", "FAIL", *paths], stdout=subprocess.PIPE))
                what = "grep -c FAIL"
            print("tests_ingest %s %.1f MiB in %d files: %.3f s; %s %.3f s; ratio %.2f"
                  % (kind, size / 1048576, len(paths), ours, what, floor, ours / floor))
        finally:
            shutil.rmtree(tmp)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("history", nargs="?", help="a repository made by gen_history.py")
    ap.add_argument("--mib", type=int, default=50)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    if a.history:
        history(a.history, a.rounds)
    reports(a.mib, a.rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
