"""Generates a Rust workspace for timing the Rust graph pass: N crates, each with a lib root,
modules that re-export one another through `pub use` chains and globs, and calls through
those paths. Prints the build's language-graph time at two sizes (N and 2N crates).

    python3 bench/gen_rust_workspace.py OUT_DIR [--crates 40] [--build build/release]

Not a test: numbers depend on the machine.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

MODULES = 12  # per crate


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def generate(root, crates):
    shutil.rmtree(root, ignore_errors=True)
    for c in range(crates):
        base = os.path.join(root, "crates", f"c{c}")
        write(os.path.join(base, "Cargo.toml"), f'[package]\nname = "c{c}"\nversion = "0.1.0"\n')
        lib = [f"pub mod m{m};" for m in range(MODULES)]
        # A chain of re-exports: m0 re-exports from m1, ... the last defines the items.
        lib.append("pub use m0::*;")
        if c > 0:
            lib.append(f"pub fn call_prev() {{ c{c - 1}::m0::item_{MODULES - 1}(); }}")
        write(os.path.join(base, "src", "lib.rs"), "\n".join(lib) + "\n")
        for m in range(MODULES):
            body = [f"pub struct S{m} {{ pub n: u32 }}",
                    f"impl S{m} {{ pub fn get(&self) -> u32 {{ self.n }} }}",
                    f"pub fn item_{m}() {{}}",
                    f"pub enum E{m} {{ A, B }}"]
            if m + 1 < MODULES:
                body.append(f"pub use crate::m{m + 1}::*;")
                body.append(f"pub use super::m{m + 1}::S{m + 1} as Next{m};")
            body.append(f"pub fn use_{m}(s: S{m}) {{ s.get(); item_{m}(); crate::m{m}::item_{m}(); "
                        f"let _e = E{m}::A; }}")
            write(os.path.join(base, "src", f"m{m}.rs"), "\n".join(body) + "\n")


def time_build(root, build):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "py"), VESK_THREADS="8")
    out = subprocess.run([sys.executable, "-c", "import sys, vesk_py; vesk_py.generate(sys.argv[1])", root],
                         env=env, capture_output=True, text=True, check=True)
    ms = re.search(r"language_build=([0-9.]+)ms", out.stderr)
    uses = re.search(r"^\[rust-uses\].*$", out.stderr, re.M)
    return float(ms.group(1)) if ms else float("nan"), uses.group(0) if uses else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--crates", type=int, default=40)
    ap.add_argument("--build", default="build/release")
    a = ap.parse_args()
    times = []
    for n in (a.crates, 2 * a.crates):
        root = os.path.join(a.out, f"ws{n}")
        generate(root, n)
        best = min(time_build(root, a.build)[0] for _ in range(3))
        line = time_build(root, a.build)[1]
        times.append(best)
        print(f"crates={n} files={n * (MODULES + 1)} language_build_ms={best:.1f}")
        print(f"  {line}")
    print(f"doubling ratio={times[1] / times[0]:.2f}")


if __name__ == "__main__":
    main()
