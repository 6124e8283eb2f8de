"""Cost of the gap report against the cold build: a generated polyglot monorepo (Flask services
with routes, TypeScript clients calling them (every fifth call on a path no route serves), Kafka producers with
folded and unfolded topics, overlay stanzas and sidecar rows) at a base size, twice the
services, and twice the routes and endpoints per service; then any real trees given.

    PYTHONPATH=build/release/py python3 bench/gaps_bench.py [services] [real_tree ...]

Prints per run: cold build seconds, median gaps() seconds over 5 calls (after one warm call
that builds the answer index and live set, which every answer shares), the ratio, and the rows
per category. Goals: gaps() <= 0.10x the cold build; twice the services <= 2.2x the gaps()
time; twice routes and endpoints <= 2.5x.
"""
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

import vesk_py
from pack_bench import Quiet


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def generate(root, services, per_service):
    """One repository: services/s{i}/app.py serves /s{i}/r{j}; web/s{i}.ts calls them (every
    fifth call on a legacy path no route serves), produces to Kafka, and a helper is unused."""
    overlay = ["version = 1", ""]
    cells = []
    for i in range(services):
        routes, calls = [], []
        for j in range(per_service):
            routes.append(f"@app.route('/s{i}/r{j}')\ndef h{j}():\n    return 'ok'\n")
            path = f"/legacy/s{i}/x{j}" if j % 5 == 0 else f"/s{i}/r{j}"
            calls.append(f"export async function c{j}() {{\n  return fetch(`{path}`);\n}}\n")
        write(os.path.join(root, f"services/s{i}/app.py"),
              "from flask import Flask\napp = Flask(__name__)\n\n\n" + "\n\n".join(routes)
              + "\n\ndef unused_helper():\n    return 1\n")
        calls.append(f"export async function publish(topic: string) {{\n"
                     f"  const producer = new Kafka({{ brokers: [] }}).producer();\n"
                     f"  await producer.send({{ topic: topic, messages: [] }});\n"
                     f"  await producer.send({{ topic: 'orders-{i}', messages: [] }});\n}}\n")
        write(os.path.join(root, f"web/s{i}.ts"), "import { Kafka } from 'kafkajs';\n\n" + "\n".join(calls))
        overlay += [f'[[note]]\nanchor = "services::s{i}::app::h0"\ntext = "entry"\n',
                    f'[[note]]\nanchor = "services::s{i}::gone"\ntext = "rotted"\n',
                    f'[[edge]]\nfrom = "web::s{i}::c1"\nto = "services::s{i}::app::h1"\ncategory = "CALLS"\n']
        cells.append(json.dumps({"qname": f"services::s{i}::app::h2", "cell": "CONV",
                                 "entry": {"id": f"c{i}", "text": "kept"}}))
        cells.append(json.dumps({"qname": f"services::s{i}::removed", "cell": "CONV",
                                 "entry": {"id": f"d{i}", "text": "orphaned"}}))
    write(os.path.join(root, ".vesk/overlay.toml"), "\n".join(overlay))
    write(os.path.join(root, ".vesk/cells.jsonl"), "\n".join(cells) + "\n")


def measure(label, repo):
    with Quiet():
        t = time.perf_counter()
        g = vesk_py.generate(repo)
        build_s = time.perf_counter() - t
        g.gaps()
        times = []
        for _ in range(5):
            t = time.perf_counter()
            r = g.gaps()
            times.append(time.perf_counter() - t)
    gaps_s = statistics.median(times)
    counts = " ".join(f"{k}={v}" for k, v in r["counts"].items() if v)
    print(f"{label}: build_s={build_s:.3f} gaps_s={gaps_s:.4f} ratio={gaps_s / build_s:.3f} rows={len(r['rows'])} "
          f"[{counts}]", flush=True)
    return gaps_s


def main():
    services = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    reals = sys.argv[2:]
    tmp = tempfile.mkdtemp(prefix="vesk-gaps-bench-")
    try:
        runs = {}
        for label, n, per in (("base", services, 20), ("services_x2", 2 * services, 20),
                              ("routes_x2", services, 40)):
            repo = os.path.join(tmp, label)
            generate(repo, n, per)
            runs[label] = measure(f"{label} services={n} routes_per_service={per}", repo)
        print(f"scaling: services_x2={runs['services_x2'] / runs['base']:.2f}x (goal 2.2x) "
              f"routes_x2={runs['routes_x2'] / runs['base']:.2f}x (goal 2.5x)")
        for real in reals:
            measure(f"real {real}", real)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
