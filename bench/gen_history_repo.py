#!/usr/bin/env python3
"""Writes a git repository for the history answers' benchmark with `git fast-import`: 5,000
Python modules in packages of 100 that import one another, then 2,000 commits, each editing a
subset of one co-change group (group sizes follow a power law, 2 to 40 files) and now and then
one unrelated file.

    python3 bench/gen_history_repo.py /tmp/histrepo [--files 5000] [--commits 2000] [--seed 11]
"""
import argparse
import os
import random
import shutil
import subprocess

ENV = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")


def path_of(i):
    return f"pkg{i // 100}/m{i}.py"


def module_text(i, imports, rev):
    lines = [f"import pkg{j // 100}.m{j}" for j in imports]
    lines += ["", "", f"def f{i}(x):", f"    total = x + {rev}"]
    lines += [f"    total += pkg{j // 100}.m{j}.f{j}(x)" for j in imports]
    lines += ["    return total", "", "", f"class C{i}:", "    def run(self):", f"        return f{i}({rev})", ""]
    return "\n".join(lines)


def groups_of(rng, files):
    """Disjoint co-change groups covering about half the files, sizes by a power law."""
    order = list(range(files))
    rng.shuffle(order)
    groups, at = [], 0
    while at < files // 2:
        size = min(40, max(2, int(rng.paretovariate(1.3) * 2)))
        groups.append(order[at:at + size])
        at += size
    return groups


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--files", type=int, default=5000)
    ap.add_argument("--commits", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=11)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    if os.path.exists(a.out):
        shutil.rmtree(a.out)
    os.makedirs(a.out)
    subprocess.run(["git", "-C", a.out, "init", "-q"], env=ENV, check=True)
    imports = {i: sorted(rng.sample(range(i), min(i, rng.randint(0, 3)))) for i in range(a.files)}
    revs = {i: 0 for i in range(a.files)}
    groups = groups_of(rng, a.files)
    # Larger groups change less often, as in real code: weight 1 / size.
    weights = [1.0 / len(g) for g in groups]

    out = []
    def data(text):
        raw = text.encode()
        out.append(b"data %d\n" % len(raw) + raw + b"\n")

    t = 1_700_000_000
    for n in range(a.commits + 1):
        touched = range(a.files) if n == 0 else None
        if touched is None:
            g = rng.choices(groups, weights)[0]
            k = max(1, int(len(g) * rng.uniform(0.6, 1.0)))
            touched = rng.sample(g, k)
            if rng.random() < 0.3:
                touched.append(rng.randrange(a.files))
        out.append(b"commit refs/heads/main\n")
        out.append(b"committer bench <bench@example.invalid> %d +0000\n" % (t + n * 3600))
        data(f"change {n}")  # each commit continues the branch: no "from" needed
        for i in sorted(set(touched)):
            revs[i] += 1
            out.append(b"M 100644 inline %s\n" % path_of(i).encode())
            data(module_text(i, imports[i], revs[i]))
    subprocess.run(["git", "-C", a.out, "fast-import", "--quiet"], input=b"".join(out), env=ENV, check=True)
    subprocess.run(["git", "-C", a.out, "symbolic-ref", "HEAD", "refs/heads/main"], env=ENV, check=True)
    subprocess.run(["git", "-C", a.out, "reset", "-q", "--hard"], env=ENV, check=True)
    sizes = sorted((len(g) for g in groups), reverse=True)
    print(f"{a.out}: {a.files} files, {a.commits + 1} commits, {len(groups)} groups (largest {sizes[:5]})")


if __name__ == "__main__":
    main()
