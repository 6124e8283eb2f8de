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
    return 0


if __name__ == "__main__":
    sys.exit(main())
