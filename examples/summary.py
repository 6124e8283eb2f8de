"""Builds one repository with vesk_py and prints a short summary of its graph."""
import json
import sys
import time

import vesk_py


def main() -> int:
    path = sys.argv[1] if len(sys.argv) > 1 else "examples/sample"
    print(f"vesk {vesk_py.version()} (build {vesk_py.build_stamp()})")
    try:
        start = time.perf_counter()
        graph = vesk_py.generate(path)
        took = time.perf_counter() - start
    except NotImplementedError as e:
        print(f"generate is not available yet: {e}")
        print(f"tables: {len(vesk_py.kind_names())} node kinds, "
              f"{len(vesk_py.category_names())} edge categories, "
              f"{len(vesk_py.cell_type_names())} cell types")
        return 0
    errors = list(graph.parse_errors)
    nodes = json.loads(graph.nodes_json())  # kind 1 is MODULE: one per parsed file
    files = {n["path"] for n in nodes if n["kind"] == 1 and n["path"]}
    print(f"repository: {path}")
    print(f"files: {len(files)} parsed")
    print(f"nodes: {graph.node_count()}  edges: {graph.edge_count()}  "
          f"cross edges: {graph.cross_edge_count()}")
    print(f"parse errors: {len(errors)}")
    for line in errors[:5]:
        print(f"  {line}")
    print(f"time: {took:.3f}s")
    print_answers(graph)
    return 0


def located(row) -> str:
    where = f"{row['file']}:{row['line']}" if row.get("file") else "(no file)"
    return f"{row['qname']} [{row['kind']}] at {where}"


def print_answers(graph) -> None:
    """A few real answers: where a client call goes, what a change touches, and why."""
    # The route a client call reaches: walk forward from the client function.
    client = graph.find("fetchOrders", top_k=1)["results"]
    if client:
        reach = graph.blast_radius(client[0]["qname"], direction="forward", depth=3)
        hits = [r for r in reach["results"] if r["kind"] in ("ROUTE", "ENDPOINT")]
        routes = [r for r in hits if r["kind"] == "ROUTE"]
        print(f"client call: {located(client[0])}")
        for r in (routes or hits)[:3]:
            print(f"  reaches {located(r)} via {r['reason']}")
        if not hits:
            print(f"  reaches nothing: {reach['absence']['note']}")
    # A blast radius: what a change to the page's refresh would affect upstream.
    blast = graph.blast_radius("refresh", direction="backward", top_k=5)
    print("blast radius of refresh (what reaches it):")
    for r in blast["results"]:
        print(f"  depth {r['depth']} {located(r)} via {r['reason']} score={r['score']:.3f}")
    if blast["absence"]:
        print(f"  none: {blast['absence']['note']}")
    # Why two nodes are connected, with the evidence tier of each edge.
    why = graph.why("add", "refresh")
    print("why add -> refresh:")
    for e in why["edges"] or why["path"]:
        site = e["site"]
        at = f" at {site['file']}:{site['line']}" if site else ""
        print(f"  {e['from_qname']} -{e['category']}-> {e['to_qname']} ({e['tier']}, {e['emitter']}){at}")
    if why["note"]:
        print(f"  note: {why['note']}")


if __name__ == "__main__":
    sys.exit(main())
