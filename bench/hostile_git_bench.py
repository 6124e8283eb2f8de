"""Hostile checkouts against the answers that run git: each scenario on a copy of a real
repository, each function in its own interpreter.

    python3 bench/hostile_git_bench.py --build build/release --repo /work/corpora/jq \
        [--scenario NAME] [--function NAME] [--timeout 40]

Scenarios (each made on a fresh copy under a temporary folder; the corpus is never touched):
  clean          the copy as it is
  socket         a socket at .git/fsmonitor--daemon.ipc, as git's file monitor leaves it
  missing_blob   a committed, unchanged source whose blob is gone from the object store
  filter         a committed source stored through a clean/smudge filter (git status clean)
  fifo_ignore    a FIFO .gitignore in an untracked folder
  fifo_alternate an alternate object store whose own info/alternates is a FIFO
  fifo_source    a FIFO in place of a tracked source file
  fifo_cells     a FIFO .vesk/cells.jsonl (generate only)

Prints one line per (scenario, function): wall time and the outcome (OK with the answer's
unread/skipped/query figures, the exception text, or TIMEOUT). Not a test: times depend on the
machine.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

FUNCTIONS = ["history_sync", "graph_delta", "tests_for_rev", "diff_impact_vs_rev", "review_vs_rev",
             "cochange_vs_rev", "patterns_vs_rev", "contract_breaks_vs_rev", "timeline_build"]

CHILD = r"""
import json, sys, vesk_py
fn, repo = sys.argv[1], sys.argv[2]
try:
    if fn == "generate":
        g = vesk_py.generate(repo)
        print("OK nodes=%d parse_errors=%d %s" % (g.node_count(), len(g.parse_errors),
              " | ".join(e[:120] for e in g.parse_errors if "cells" in e)))
        sys.exit(0)
    kw = {"revs": 3} if fn == "timeline_build" else {}
    r = getattr(vesk_py, fn)(repo, **kw)
    bits = []
    if isinstance(r, dict):
        for k in ("commits", "files", "unread", "skipped", "query_files", "revs", "counts"):
            if k in r:
                v = r[k]
                if isinstance(v, list):
                    bits.append("%s=%d%s" % (k, len(v), (" " + json.dumps(v[:2])[:160]) if k in ("unread", "skipped") and v else ""))
                elif isinstance(v, dict):
                    bits.append("%s=%s" % (k, json.dumps({a: b for a, b in v.items() if b})[:160]))
                else:
                    bits.append("%s=%s" % (k, v))
    print("OK " + " ".join(bits))
except Exception as e:
    print("ERR %s: %s" % (type(e).__name__, str(e)[:220].replace("\n", " ")))
"""


def git(repo, *args, env=None):
    e = dict(os.environ, GIT_AUTHOR_NAME="b", GIT_AUTHOR_EMAIL="b@x", GIT_COMMITTER_NAME="b",
             GIT_COMMITTER_EMAIL="b@x", **(env or {}))
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True, text=True, env=e).stdout


def tracked_source(repo):
    exts = (".go", ".c", ".py", ".java", ".kt", ".js", ".ts", ".rb")
    for p in git(repo, "ls-files").splitlines():
        if p.endswith(exts) and "/" in p and os.path.isfile(os.path.join(repo, p)) and not os.path.islink(os.path.join(repo, p)):
            return p
    raise SystemExit("no tracked source in " + repo)


def make(scenario, corpus, work):
    repo = os.path.join(work, "repo")
    shutil.copytree(corpus, repo, symlinks=True)
    shutil.rmtree(os.path.join(repo, ".vesk"), ignore_errors=True)
    if scenario == "socket":
        s = socket.socket(socket.AF_UNIX)
        s.bind(os.path.join(repo, ".git", "fsmonitor--daemon.ipc"))
        s.close()
    elif scenario == "missing_blob":
        with open(os.path.join(repo, "probe_missing.py"), "w") as f:
            f.write("def probe_missing():\n    return 1\n")
        git(repo, "add", "probe_missing.py")
        git(repo, "commit", "-q", "-m", "probe")
        blob = git(repo, "rev-parse", "HEAD:probe_missing.py").strip()
        os.remove(os.path.join(repo, ".git", "objects", blob[:2], blob[2:]))
    elif scenario == "filter":
        with open(os.path.join(repo, ".gitattributes"), "a") as f:
            f.write("\nprobe_filtered.py filter=rot\n")
        rot = "tr A-Za-z N-ZA-Mn-za-m"
        git(repo, "config", "filter.rot.clean", rot)
        git(repo, "config", "filter.rot.smudge", rot)
        with open(os.path.join(repo, "probe_filtered.py"), "w") as f:
            f.write("def probe_filtered():\n    return 1\n")
        git(repo, "add", ".gitattributes", "probe_filtered.py")
        git(repo, "commit", "-q", "-m", "probe")
    elif scenario == "fifo_ignore":
        os.makedirs(os.path.join(repo, "probe_untracked"))
        os.mkfifo(os.path.join(repo, "probe_untracked", ".gitignore"))
    elif scenario == "fifo_alternate":
        alt = os.path.join(work, "alt", "objects")
        os.makedirs(os.path.join(alt, "info"))
        os.mkfifo(os.path.join(alt, "info", "alternates"))
        with open(os.path.join(repo, ".git", "objects", "info", "alternates"), "a") as f:
            f.write(alt + "\n")
    elif scenario == "fifo_source":
        p = os.path.join(repo, tracked_source(repo))
        os.remove(p)
        os.mkfifo(p)
    elif scenario == "fifo_cells":
        os.makedirs(os.path.join(repo, ".vesk"), exist_ok=True)
        os.mkfifo(os.path.join(repo, ".vesk", "cells.jsonl"))
    return repo


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--repo", action="append", required=True)
    ap.add_argument("--scenario", action="append")
    ap.add_argument("--function", action="append")
    ap.add_argument("--timeout", type=float, default=40)
    args = ap.parse_args()
    scenarios = args.scenario or ["clean", "socket", "missing_blob", "filter", "fifo_ignore", "fifo_alternate",
                                  "fifo_source", "fifo_cells"]
    env = dict(os.environ, PYTHONPATH=os.path.join(os.path.abspath(args.build), "py"))
    for corpus in args.repo:
        for sc in scenarios:
            fns = ["generate"] if sc == "fifo_cells" else (args.function or FUNCTIONS)
            for fn in fns:
                work = tempfile.mkdtemp(prefix="vesk-hostile-git-")
                try:
                    repo = make(sc, corpus, work)
                    start = time.monotonic()
                    # A session of its own, so a git left waiting on a FIFO goes with the child.
                    child = subprocess.Popen([sys.executable, "-c", CHILD, fn, repo], stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE, text=True, env=env, stdin=subprocess.DEVNULL,
                                             start_new_session=True)
                    try:
                        stdout, stderr = child.communicate(timeout=args.timeout)
                        out = (stdout.strip().splitlines() or ["rc=%d %s" % (child.returncode, stderr[-200:])])[-1]
                    except subprocess.TimeoutExpired:
                        os.killpg(child.pid, signal.SIGKILL)
                        child.communicate()
                        out = "TIMEOUT"
                    wall = time.monotonic() - start
                    print(f"{os.path.basename(corpus):14s} {sc:14s} {fn:22s} {wall:6.2f}s {out}", flush=True)
                finally:
                    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
