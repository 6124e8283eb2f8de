#!/usr/bin/env python3
"""The answers against a revision on a real repository: the sympy Debian source package
committed into a fresh repository, one file edited, then each step in a fresh interpreter
(wall time measured inside it):

- cold generate, and `git archive HEAD | tar -x` into a temporary folder;
- the revision's tree written by materialize_tree (vesk_materialize_bench, when built) against
  that extraction (goal <= 1.5x);
- graph_delta against the cold build with a cold parse cache (goal <= 1.3x) and with a warm
  one (goal <= 0.6x);
- tests_for_rev and diff_impact_vs_rev, cold and warm, against graph_delta (goal <= 1.1x);
- patterns_vs_rev, cold and warm, against graph_delta (the pattern run's share on top of it);
- with an overlay of ten forbid_edge rules between sympy's top-level packages:
  review_vs_rev as a dict, cold and warm, against graph_delta of the same change and overlay
  (goal <= 1.2x), and as markdown; the rendering's share of the review
  (vesk_review_bench, when built; goal <= 0.01).

Each figure is the fastest of --runs runs.

    PYTHONPATH=build/release/py python3 bench/delta_bench.py /tmp/delta-bench
The package is fetched once into the folder (bench/debian_source.sh) and never run.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GIT_ENV = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="b",
               GIT_AUTHOR_EMAIL="b@b", GIT_COMMITTER_NAME="b", GIT_COMMITTER_EMAIL="b@b")
EDITED = "sympy/core/numbers.py"
# (from, to) packages of the review's forbid_edge rules, anchored on a function that exists.
FORBIDDEN = (("core", "polys"), ("core", "functions"), ("core", "matrices"), ("core", "simplify"),
             ("core", "solvers"), ("polys", "solvers"), ("functions", "solvers"), ("matrices", "solvers"),
             ("printing", "solvers"), ("utilities", "core"))


def write_overlay(repo):
    text = "version = 1\n"
    for a, b in FORBIDDEN:
        text += ('\n[[constraint]]\nid = "%s-not-%s"\nkind = "forbid_edge"\nfrom = "sympy/%s"\nto = "sympy/%s"\n'
                 'anchor = "sympy::core::numbers::igcd"\n' % (a, b, a, b))
    os.makedirs(os.path.join(repo, ".vesk"), exist_ok=True)
    with open(os.path.join(repo, ".vesk", "overlay.toml"), "w") as f:
        f.write(text)


def git(repo, *args):
    subprocess.run(["git", "-C", repo, *args], check=True, env=GIT_ENV, stdout=subprocess.DEVNULL)


def prepare(work):
    """The repository under `work`: sympy's upstream tree in one commit, one file then edited."""
    repo = os.path.join(work, "repo")
    if not os.path.isdir(os.path.join(repo, ".git")):
        tarball = subprocess.run(["bash", "-c", 'source "$1"; fetch_debian_source sympy "$2"', "sh",
                                  os.path.join(HERE, "debian_source.sh"), os.path.join(work, "apt")],
                                 check=True, capture_output=True, text=True).stdout.strip()
        if not tarball:
            sys.exit("no sympy source tarball")
        shutil.rmtree(repo, ignore_errors=True)
        os.makedirs(repo)
        subprocess.run(["tar", "-x", "-f", tarball, "-C", repo, "--strip-components=1"], check=True)
        git(repo, "init", "-q")
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", "sympy")
    git(repo, "checkout", "-q", "--", ".")
    path = os.path.join(repo, EDITED)
    with open(path) as f:
        text = f.read()
    # One function body changed, one function added: a change of a few nodes.
    with open(path, "w") as f:
        f.write(text.replace("def igcd(*args):", "def igcd(*args):\n    _ = len(args)", 1)
                + "\n\ndef _delta_bench_probe():\n    return igcd(2, 4)\n")
    return repo


def step(code, *args):
    """Runs `code` in a new interpreter; it prints a JSON object, returned."""
    out = subprocess.run([sys.executable, "-c", code, *args], check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout
    return json.loads(out)


TIMED = ("import json, sys, time, vesk_py\nt0 = time.perf_counter()\nr = %s\n"
         "print(json.dumps({'ms': (time.perf_counter() - t0) * 1000, 'r': %s}))\n")


def timed(call, summary, repo, runs, before=None):
    """The fastest of `runs` fresh interpreters (a shared machine's noise only ever adds)."""
    best = None
    for _ in range(runs):
        if before:
            before()
        r = step(TIMED % (call, summary), repo)
        if best is None or r["ms"] < best["ms"]:
            best = r
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("work", help="folder for the fetched package and the repository (kept)")
    ap.add_argument("--runs", type=int, default=3, help="each figure is the fastest of this many runs")
    a = ap.parse_args()
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    repo = prepare(work)

    def no_cache():
        shutil.rmtree(os.path.join(repo, ".vesk"), ignore_errors=True)

    no_cache()
    cold = timed("vesk_py.generate(sys.argv[1])", "r.node_count()", repo, a.runs)
    scratch = tempfile.mkdtemp(prefix="vesk-delta-bench-")
    try:
        archive = timed("__import__('subprocess').run(['sh', '-c', 'git -C \"$1\" archive HEAD | tar -x -C \"$2\"', "
                        "'sh', sys.argv[1], %r], check=True)" % scratch, "0", repo, a.runs,
                        lambda: (shutil.rmtree(scratch), os.makedirs(scratch)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    rows = {}
    for name, call, summary in (
            ("graph_delta", "vesk_py.graph_delta(sys.argv[1])", "r['counts']"),
            ("tests_for_rev", "vesk_py.tests_for_rev(sys.argv[1])", "[len(r['seeds']), len(r['tests'])]"),
            ("diff_impact_vs_rev", "vesk_py.diff_impact_vs_rev(sys.argv[1])",
             "[len(r['changed']), len(r['impact']['results'])]"),
            ("patterns_vs_rev", "vesk_py.patterns_vs_rev(sys.argv[1])",
             "[r['handlers'], len(r['populations']), len(r['divergences'])]")):
        c = timed(call, summary, repo, a.runs, no_cache)
        w = timed(call, summary, repo, a.runs)
        rows[name] = (c, w)

    # The review's rows: the same change with the rules' overlay beside it.
    def no_cache_overlay():
        no_cache()
        write_overlay(repo)

    review = {}
    for name, call, summary in (
            ("graph_delta", "vesk_py.graph_delta(sys.argv[1])", "r['counts']['nodes_added']"),
            ("review_vs_rev", "vesk_py.review_vs_rev(sys.argv[1])",
             "[r['counts']['impact'], r['counts']['tests'], r['counts']['new_violations'], r['blocking']]"),
            ("review_vs_rev_markdown", "vesk_py.review_vs_rev(sys.argv[1], format='markdown')", "len(r)")):
        c = timed(call, summary, repo, a.runs, no_cache_overlay)
        w = timed(call, summary, repo, a.runs)
        review[name] = (c, w)
    rbench = os.path.join(os.path.dirname(HERE), "build", "release", "bench", "vesk_review_bench")
    rbench_out = None
    if os.path.exists(rbench):
        out = subprocess.run([rbench, repo, "HEAD", str(a.runs)], capture_output=True, text=True)
        rbench_out = out.stdout.strip() or out.stderr.strip()
    no_cache()

    print("repo=%s nodes=%d edited=%s" % (repo, cold["r"], EDITED))
    print("cold_generate_ms=%.0f archive_extract_ms=%.0f" % (cold["ms"], archive["ms"]))
    mbench = os.path.join(os.path.dirname(HERE), "build", "release", "bench", "vesk_materialize_bench")
    if os.path.exists(mbench):
        out = subprocess.run([mbench, repo, "HEAD", str(a.runs)], capture_output=True, text=True)
        print("materialize: " + (out.stdout.strip() or out.stderr.strip()))
    dc, dw = rows["graph_delta"]
    print("graph_delta cold_ms=%.0f ratio=%.2f (goal <= 1.3) warm_ms=%.0f ratio=%.2f (goal <= 0.6) counts=%s"
          % (dc["ms"], dc["ms"] / cold["ms"], dw["ms"], dw["ms"] / cold["ms"], json.dumps(dc["r"])))
    for name in ("tests_for_rev", "diff_impact_vs_rev"):
        c, w = rows[name]
        print("%s cold_ms=%.0f ratio=%.2f warm_ms=%.0f ratio=%.2f (goal <= 1.1 of graph_delta) result=%s"
              % (name, c["ms"], c["ms"] / dc["ms"], w["ms"], w["ms"] / dw["ms"], c["r"]))
    c, w = rows["patterns_vs_rev"]
    print("patterns_vs_rev cold_ms=%.0f ratio=%.2f warm_ms=%.0f ratio=%.2f (of graph_delta) handlers,populations,"
          "divergences=%s" % (c["ms"], c["ms"] / dc["ms"], w["ms"], w["ms"] / dw["ms"], c["r"]))
    rc, rw = review["graph_delta"]
    print("with %d forbid_edge rules: graph_delta cold_ms=%.0f warm_ms=%.0f" % (len(FORBIDDEN), rc["ms"], rw["ms"]))
    for name in ("review_vs_rev", "review_vs_rev_markdown"):
        c, w = review[name]
        print("%s cold_ms=%.0f ratio=%.2f warm_ms=%.0f ratio=%.2f (goal <= 1.2 of graph_delta) result=%s"
              % (name, c["ms"], c["ms"] / rc["ms"], w["ms"], w["ms"] / rw["ms"], c["r"]))
    if rbench_out:
        print("review: " + rbench_out)


if __name__ == "__main__":
    main()
