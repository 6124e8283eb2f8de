"""Cost of the history answers against the build: the repository of gen_history_repo.py
(5,000 Python files, 2,000 commits) is synced with blame and built, then cochange is timed with
1, 3 and 9 query files from one co-change group, hotspots() over the whole graph, and
cochange_vs_rev after touching 5 files, against one build of the same tree.

    PYTHONPATH=build/release/py python3 bench/cochange_bench.py [repo_dir]

Prints the seconds of each and its share of the build. Goals: cochange <= 5% and hotspots <=
10% of the build; cochange_vs_rev <= 1.2x one build.
"""
import os
import statistics
import subprocess
import sys
import time

import vesk_py
from pack_bench import Quiet

HERE = os.path.dirname(os.path.abspath(__file__))


def median_seconds(call, runs=5):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        call()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else "/tmp/vesk-history-bench"
    subprocess.run([sys.executable, os.path.join(HERE, "gen_history_repo.py"), repo], check=True)
    with Quiet():
        t = time.perf_counter()
        vesk_py.history_sync(repo, blame=True)
        sync = time.perf_counter() - t
        build = median_seconds(lambda: vesk_py.generate(repo, overlay=False))
        g = vesk_py.generate(repo, overlay=False)
        hot = g.hotspots(top=0)
        # The most-changed module with eight or more co-change rows, and those files, most
        # often first: what a developer editing them would ask about.
        for row in hot["modules"]:
            anchor = row["file"]
            pairs = g.cochange([anchor], top=2 ** 63)
            if len(pairs["rows"]) >= 8:
                break
    print(f"sync {sync:.2f}s  build {build:.3f}s  nodes {g.node_count()}")
    print(f"hotspots rows: {len(hot['modules'])} modules, {len(hot['symbols'])} symbols; query {anchor}")
    modules = [r["file"] for r in pairs["rows"]]
    rows = []
    for n in (1, 3, 9):
        files = ([anchor] + modules)[:n]
        with Quiet():
            got = g.cochange(files)
            s = median_seconds(lambda: g.cochange(files))
        rows.append((f"cochange {n} file(s), {len(got['rows'])} rows", s, s / build, 0.05))
    with Quiet():
        s = median_seconds(lambda: g.hotspots())
    rows.append(("hotspots()", s, s / build, 0.10))
    for path in ([anchor] + modules)[:3] + ["pkg0/m1.py", "pkg1/m101.py"]:
        with open(os.path.join(repo, path), "a") as f:
            f.write("# touched\n")
    # Builds and revision answers taken in turns, so both see the same machine load; the
    # build is a plain one (overlay applied), as the revision answer's own is.
    builds, revs = [], []
    with Quiet():
        r = vesk_py.cochange_vs_rev(repo)
        for _ in range(5):
            builds.append(median_seconds(lambda: vesk_py.generate(repo), runs=1))
            revs.append(median_seconds(lambda: vesk_py.cochange_vs_rev(repo), runs=1))
    s, near = statistics.median(revs), statistics.median(builds)
    rows.append((f"cochange_vs_rev, 5 touched (build {near:.3f}s)", s, s / near, 1.2))
    print(f"cochange_vs_rev: {len(r['query_files'])} query files, {len(r['rows'])} rows")
    for name, s, share, goal in rows:
        print(f"{name:34s} {s * 1000:9.1f}ms  {share:6.3f}x build  goal <= {goal}x  {'ok' if share <= goal else 'OVER'}")
    subprocess.run(["git", "-C", repo, "checkout", "-q", "--", "."], check=True)


if __name__ == "__main__":
    main()
