#!/usr/bin/env python3
"""The timeline against its plain equivalents, each step in a fresh interpreter (wall time
measured inside it, peak RSS from wait4):

- timeline_build(revs=N) against N runs of `git archive | tar -x` plus generate(incremental=True)
  on one parse cache (goal <= 1.2x);
- timeline_as_of (goal <= 0.01x) and timeline_history on a fresh layout (goal <= 0.05x) against
  one cold build;
- the build's peak RSS against one cold build's (goal <= 2.5x).

    python3 bench/gen_history.py /tmp/tscorpus/typescript /tmp/tshist
    PYTHONPATH=build/release/py python3 bench/timeline_bench.py /tmp/tshist --revs 20
The materialisation alone: build/release/bench/vesk_materialize_bench /tmp/tshist HEAD.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile


def step(code, *args, env=None):
    """Runs `code` in a new interpreter; it prints a JSON object. Returns it with peak RSS in MiB."""
    full_env = dict(os.environ, **(env or {}))
    p = subprocess.Popen([sys.executable, "-c", code, *args], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=full_env)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = status
    if status != 0:
        sys.exit("step failed: %s" % code.splitlines()[0])
    r = json.loads(out)
    r["rss_mib"] = usage.ru_maxrss / 1024.0
    return r


TIMED = "import json, sys, time, vesk_py\nt0 = time.perf_counter()\n%s\nprint(json.dumps({'ms': (time.perf_counter() - t0) * 1000}))\n"
# A query twice in one interpreter: the first call also pays for touching the module's pages.
TWICE = ("import json, sys, time, vesk_py\nms = []\nfor _ in range(2):\n    t0 = time.perf_counter()\n    %s\n"
         "    ms.append((time.perf_counter() - t0) * 1000)\nprint(json.dumps({'ms': ms[0], 'warm_ms': ms[1]}))\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("repo")
    ap.add_argument("--revs", type=int, default=20)
    ap.add_argument("--qname", default="createProgram")
    a = ap.parse_args()
    repo = os.path.abspath(a.repo)
    shas = subprocess.run(["git", "-C", repo, "rev-list", "--first-parent", "--max-count=%d" % a.revs, "HEAD"],
                          check=True, capture_output=True, text=True).stdout.split()[::-1]
    shutil.rmtree(os.path.join(repo, ".vesk"), ignore_errors=True)

    cold = step(TIMED % "vesk_py.generate(sys.argv[1], incremental=False)", repo)

    work = tempfile.mkdtemp(prefix="vesk-timeline-bench-")
    try:
        plain = step(TIMED % (
            "import os, shutil, subprocess\n"
            "repo, work = sys.argv[1], sys.argv[2]\n"
            "for sha in sys.argv[3:]:\n"
            "    for e in os.listdir(work):\n"
            "        if e != '.vesk':\n"
            "            p = os.path.join(work, e)\n"
            "            shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)\n"
            "    subprocess.run(['sh', '-c', 'git -C \"$1\" archive \"$2\" | tar -x -C \"$3\"', 'sh', repo, sha, work],\n"
            "                   check=True)\n"
            "    vesk_py.generate(work, incremental=True)\n"), repo, work, *shas)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    built = step(TIMED % "vesk_py.timeline_build(sys.argv[1], revs=int(sys.argv[2]))", repo, str(a.revs),
                 env={"VESK_NO_PERSIST": "0"})
    as_of = step(TWICE % "vesk_py.timeline_as_of(sys.argv[1], str(int(sys.argv[2]) // 2))", repo, str(len(shas)))
    # A fresh current layout first, so the history call is served from it.
    step("import json, sys, vesk_py\nvesk_py.generate(sys.argv[1]).save_to_default(sys.argv[1])\nprint('{}')", repo)
    history = step(TWICE % "vesk_py.timeline_history(sys.argv[1], sys.argv[2])", repo, a.qname)

    print("revs=%d cold_build_ms=%.0f cold_rss_mib=%.0f" % (len(shas), cold["ms"], cold["rss_mib"]))
    print("timeline_build_ms=%.0f plain_ms=%.0f ratio=%.2f (goal <= 1.2)" % (built["ms"], plain["ms"], built["ms"] / plain["ms"]))
    for name, r, goal in (("timeline_as_of", as_of, 0.01), ("timeline_history", history, 0.05)):
        print("%s_ms=%.1f ratio=%.4f warm_ms=%.1f warm_ratio=%.4f (goal <= %s)"
              % (name, r["ms"], r["ms"] / cold["ms"], r["warm_ms"], r["warm_ms"] / cold["ms"], goal))
    print("timeline_build_rss_mib=%.0f ratio=%.2f (goal <= 2.5)" % (built["rss_mib"], built["rss_mib"] / cold["rss_mib"]))


if __name__ == "__main__":
    main()
