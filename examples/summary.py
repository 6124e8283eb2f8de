"""Builds one repository with vesk_py and prints a short summary of its graph, with a few
answers whose examples are picked from the graph itself, so it works on any repository."""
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
    facts = Facts(graph)
    files = {n["path"] for n in facts.nodes.values() if n["kind"] == "MODULE" and n.get("path")}
    print(f"repository: {path}")
    print(f"files: {len(files)} parsed")
    print(f"nodes: {graph.node_count()}  edges: {graph.edge_count()}  "
          f"cross edges: {graph.cross_edge_count()}")
    print(f"parse errors: {len(errors)}")
    for line in errors[:5]:
        print(f"  {line}")
    print(f"time: {took:.3f}s")
    print_answers(graph, facts)
    print_legend()
    return 0


class Facts:
    """The graph's nodes by id (kind names resolved) and its edges by category name."""

    def __init__(self, graph):
        kinds = dict(vesk_py.kind_names())
        categories = dict(vesk_py.category_names())
        self.graph = graph
        self.cell_types = {name: i for i, name in vesk_py.cell_type_names()}
        self.nodes = {}
        for n in json.loads(graph.nodes_json()):
            n["kind"] = kinds.get(n["kind"], str(n["kind"]))
            self.nodes[n["id"]] = n
        self.edges = [(e["from"], categories.get(e["category"], ""), e["to"])
                      for e in json.loads(graph.edges_json())]

    def provenances(self, node_id):
        """The provenance words of the node's ORIGIN cells."""
        origin = self.cell_types.get("ORIGIN")
        words = set()
        for kind, payload in self.graph.node_cells(node_id):
            if kind == origin:
                try:
                    words.add(json.loads(payload).get("provenance"))
                except (ValueError, AttributeError):
                    continue
        return words

    def generated(self, node_id):
        """Whether the build tagged the node as generated code (a protobuf stub and the
        like): the examples should show code a user wrote."""
        return bool(self.provenances(node_id) & {"generated", "generated_proto"})

    def test_code(self, node_id):
        """Whether the build tagged the node as test code: a test's call is no link the
        services make at run time."""
        return "test_fixture" in self.provenances(node_id)

    def kind(self, node_id):
        n = self.nodes.get(node_id)
        return n["kind"] if n else ""

    def place(self, node_id):
        """A sort key that puts nodes in file order, for picks that do not depend on ids."""
        n = self.nodes[node_id]
        return (n.get("path") or "", n.get("start_line") or 0, n["qname"])

    def sources(self, target, category=None):
        return [a for a, c, b in self.edges if b == target and (category is None or c == category)]


CODE = ("FUNCTION", "METHOD")


def unique(rows, key="qname"):
    """Rows in order with each name once: several nodes may share one name."""
    seen, out = set(), []
    for r in rows:
        if r[key] not in seen:
            seen.add(r[key])
            out.append(r)
    return out


def located(row) -> str:
    where = f"{row['file']}:{row['line']}" if row.get("file") else "(no file)"
    return f"{row['qname']} [{row['kind']}] at {where}"


def pick_client(facts):
    """A function whose HTTP call reaches a route at run time: the caller of the endpoint that
    is linked, in code that is neither generated nor a test."""
    clients = set()
    for a, c, b in facts.edges:
        if c != "HTTP_CALLS" or facts.kind(b) != "ROUTE":
            continue
        if facts.kind(a) in CODE:
            clients.add(a)
        clients.update(s for s in facts.sources(a) if facts.kind(s) in CODE)
    clients = {c for c in clients if not facts.generated(c) and not facts.test_code(c)}
    return min(clients, key=facts.place) if clients else None


def pick_called(facts, client):
    """A function or method with callers, and one of them: the client call when it has
    callers (what leads to the call), else the one with the most distinct callers."""
    callers = {}
    for a, c, b in facts.edges:
        if c == "CALLS" and facts.kind(a) in CODE and facts.kind(b) in CODE and a != b:
            callers.setdefault(b, set()).add(a)
    if client in callers:
        return client, min(callers[client], key=facts.place)
    for node in sorted(callers, key=lambda n: (-len(callers[n]), facts.place(n))):
        if not facts.generated(node):
            return node, min(callers[node], key=facts.place)
    return None, None


def print_answers(graph, facts) -> None:
    """A few real answers: where a client call goes, what a change touches, and why."""
    client = pick_client(facts)
    if client is None:
        print("client call: no HTTP client call that reaches a route in this repository")
    else:
        qname = facts.nodes[client]["qname"]
        found = graph.find(qname, top_k=1)["results"]
        reach = graph.blast_radius(qname, direction="forward", depth=3)
        routes = unique(r for r in reach["results"] if r["kind"] == "ROUTE")
        print(f"client call: {located(found[0]) if found else qname}")
        for r in routes[:3]:
            print(f"  reaches {located(r)} via {r['reason']}")
        if not routes:
            note = reach["absence"]["note"] if reach["absence"] else "no route within 3 hops"
            print(f"  reaches no route: {note}")

    called, caller = pick_called(facts, client)
    if called is None:
        print("blast radius: no function with callers in this repository")
    else:
        qname = facts.nodes[called]["qname"]
        blast = graph.blast_radius(qname, direction="backward", top_k=5)
        print(f"blast radius of {qname} (what reaches it):")
        for r in unique(blast["results"]):
            print(f"  depth {r['depth']} {located(r)} via {r['reason']} score={r['score']:.3f}")
        if blast["absence"]:
            print(f"  none: {blast['absence']['note']}")

    if called is None:
        print("why: no two linked functions in this repository")
        return
    src, dst = facts.nodes[caller]["qname"], facts.nodes[called]["qname"]
    why = graph.why(src, dst)
    print(f"why {src} -> {dst}:")
    shown = set()
    for e in why["edges"] or why["path"]:
        site = e["site"]
        at = f" at {site['file']}:{site['line']}" if site else ""
        line = f"  {e['from_qname']} -{e['category']}-> {e['to_qname']} ({e['tier']}, {e['emitter']}){at}"
        if line not in shown:
            shown.add(line)
            print(line)
    if why["note"]:
        print(f"  note: {why['note']}")


def print_legend() -> None:
    print("what the figures mean:")
    print("  cross edges link files or services the way the code does at run time, such as a")
    print("  client's HTTP call to the route that serves it; depth counts hops from the node asked")
    print("  about; score is its personalised PageRank from that node (higher: more affected);")
    print("  a tier says how an edge is known: fact (read from the code), derived (from facts),")
    print("  heuristic (a likely guess)")


if __name__ == "__main__":
    sys.exit(main())
