#!/usr/bin/env python3
"""Concurrent writers of one repository: P processes each make N `overlay_accept` calls that
add a distinct `[[edge]]`, then P processes each run M `history_sync`. Prints, per writer, the
calls that reported success, the calls that failed (with their distinct messages) and, for
the accepts, the reported successes whose stanza is missing from the final file (lost
writes). Goal: 0 lost writes, and every failure a clear "another writer holds" refusal.

    PYTHONPATH=build/release/py python3 bench/writers_bench.py [--procs 4] [--accepts 10] [--syncs 5]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

ACCEPTS = r"""
import json, sys, vesk_py
repo, me, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
out = []
for i in range(n):
    stanza = '[[edge]]\nfrom = "p%d_%d"\nto = "t"\ncategory = "CALLS"\n' % (me, i)
    try:
        r = vesk_py.overlay_accept(repo, stanza)
        out.append(["ok", "p%d_%d" % (me, i), r["added"].get("edge", 0)])
    except Exception as e:
        out.append(["fail", "p%d_%d" % (me, i), str(e)])
print(json.dumps(out))
"""

SYNCS = r"""
import json, sys, vesk_py
repo, n = sys.argv[1], int(sys.argv[2])
out = []
for i in range(n):
    try:
        vesk_py.history_sync(repo)
        out.append(["ok", ""])
    except Exception as e:
        out.append(["fail", str(e)])
print(json.dumps(out))
"""


def git(repo, *args):
    env = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="t",
               GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@t")
    subprocess.run(["git", "-C", repo, *args], env=env, check=True, capture_output=True)


def run_all(script, argsets):
    procs = [subprocess.Popen([sys.executable, "-c", script, *a], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True) for a in argsets]
    return [json.loads(p.communicate()[0]) for p in procs]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--procs", type=int, default=4)
    ap.add_argument("--accepts", type=int, default=10)
    ap.add_argument("--syncs", type=int, default=5)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as repo:
        os.makedirs(os.path.join(repo, ".vesk"))
        with open(os.path.join(repo, ".vesk", "overlay.toml"), "w") as f:
            f.write("version = 1\n")
        results = run_all(ACCEPTS, [[repo, str(p), str(a.accepts)] for p in range(a.procs)])
        with open(os.path.join(repo, ".vesk", "overlay.toml")) as f:
            text = f.read()
        rows = [r for rs in results for r in rs]
        ok = [r for r in rows if r[0] == "ok" and r[2] == 1]
        lost = [r for r in ok if 'from = "%s"' % r[1] not in text]
        fails = sorted({r[2] for r in rows if r[0] == "fail"})
        print(f"overlay_accept {a.procs} x {a.accepts}: reported added={len(ok)} failed={len(rows) - len(ok)} "
              f"lost={len(lost)} stanzas_in_file={text.count('[[edge]]')}")
        for m in fails:
            print(f"  failure: {m[:160]}")

        for i in range(3):
            with open(os.path.join(repo, f"m{i}.py"), "w") as f:
                f.write(f"def f{i}():\n    return {i}\n")
            git(repo, "init", "-q") if i == 0 else None
            git(repo, "add", "-A")
            git(repo, "commit", "-qm", f"c{i}")
        results = run_all(SYNCS, [[repo, str(a.syncs)] for _ in range(a.procs)])
        rows = [r for rs in results for r in rs]
        fails = [r[1] for r in rows if r[0] == "fail"]
        raw = [m for m in fails if "rename" in m]
        print(f"history_sync {a.procs} x {a.syncs}: ok={len(rows) - len(fails)} failed={len(fails)} "
              f"raw_rename_errors={len(raw)}")
        for m in sorted(set(fails)):
            print(f"  failure: {m[:160]}")


if __name__ == "__main__":
    main()
