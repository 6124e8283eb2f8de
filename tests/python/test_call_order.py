"""Equal inputs give equal answers: an answer on a fresh graph equals the same answer after any
answer (another one, or itself a second time), and at one worker and at four."""
import json
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
REPO = os.path.join(SOURCE, "tests", "fixtures", "answers", "call_order")

# Runs the table in a child (the worker count is read at build): every answer fresh, then
# every answer after every answer (itself included: a later call reads what the first built),
# each on a graph of its own.
CHILD = r"""
import json, sys, vesk_py
repo = sys.argv[1]
DIFF = "--- a/svc-a/app.py\n+++ b/svc-a/app.py\n@@ -8,2 +8,2 @@\n-def a():\n+def a():\n"
def ids(g):
    return {n["qname"]: n["id"] for n in json.loads(g.nodes_json())}
CALLS = {
    "find": lambda g: g.find("a"),
    "resolve": lambda g: g.resolve("svc-a/app.py:9"),
    "why": lambda g: g.why("svc-a::app::a", "GET /b @svc-b"),
    "blast_radius": lambda g: g.blast_radius("svc-a::app::a"),
    "governing_docs": lambda g: g.governing_docs("svc-a::app::a"),
    "page_flow": lambda g: g.page_flow(),
    "service_map": lambda g: g.service_map(),
    "project_roots": lambda g: g.project_roots(),
    "coverage": lambda g: g.coverage(),
    "communities": lambda g: g.communities(),
    "pack": lambda g: g.pack("a"),
    "pack_ids": lambda g: g.pack_ids([ids(g)["svc-a::app::a"]]),
    "activate": lambda g: g.activate([ids(g)["svc-a::app::a"]]),
    "diff_impact": lambda g: g.diff_impact(DIFF),
    "tests_for": lambda g: g.tests_for(["svc-a::app::a"]),
    "tests_for_diff": lambda g: g.tests_for_diff(DIFF),
    "effects": lambda g: g.effects(["svc-a::app::a"]),
    "implementors": lambda g: g.implementors("svc-a::app::a"),
    "entry_flows": lambda g: g.entry_flows(),
    "cross_stack_trace": lambda g: g.cross_stack_trace("a"),
    "feature_flows": lambda g: g.feature_flows(),
    "duplicate_flows": lambda g: g.duplicate_flows(),
    "serves": lambda g: g.serves("/b"),
    "spec_status": lambda g: g.spec_status(),
    "contracts": lambda g: g.contracts(),
    "contract_fields": lambda g: g.contract_fields(),
    "hubs": lambda g: g.hubs(min_degree=0),
    "hubs_scoped": lambda g: g.hubs(scope="svc-b", min_degree=0),
    "flags": lambda g: g.flags(),
    "splits": lambda g: g.splits(),
    "splits_source": lambda g: g.splits(source="svc-a::app::a", sink="svc-b::app::b"),
    "splits_scoped": lambda g: g.splits(scope="does/not/exist"),
    "cycles": lambda g: g.cycles(),
    "patterns": lambda g: g.patterns(min_support=1),
    "check": lambda g: g.check(),
    "gaps": lambda g: g.gaps(),
    "nodes_json": lambda g: g.nodes_json(),
    "edges_json": lambda g: g.edges_json(),
    "dense_text": lambda g: g.dense_text(),
    "neighbours": lambda g: g.neighbours(ids(g)["svc-a::app::a"]),
    "shortest_path": lambda g: g.shortest_path(ids(g)["svc-a::app::a"], ids(g)["svc-b::app::b"]),
}
def answer(name, before=None):
    g = vesk_py.generate(repo)
    if before:
        try:
            CALLS[before](g)
        except Exception:
            pass
    try:
        return json.dumps(CALLS[name](g), sort_keys=True, default=str)
    except Exception as e:  # a refusal is an answer too, and must not depend on history
        return "error: %s: %s" % (type(e).__name__, e)
fresh = {n: answer(n) for n in CALLS}
differ = [[b, n] for n in CALLS for b in CALLS if answer(n, b) != fresh[n]]
print(json.dumps({"fresh": fresh, "differ": differ}))
"""


def table(threads):
    env = dict(os.environ, VESK_THREADS=str(threads), VESK_NO_PERSIST="1")
    p = subprocess.run([sys.executable, "-c", CHILD, REPO], env=env, capture_output=True, text=True,
                       check=True)
    return json.loads(p.stdout.strip().splitlines()[-1])


class CallOrderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.one = table(1)
        cls.four = table(4)

    def test_no_answer_depends_on_the_answers_before_it(self):
        self.assertEqual(self.one["differ"], [])
        self.assertEqual(self.four["differ"], [])

    def test_one_and_four_workers_answer_alike(self):
        for name, got in self.one["fresh"].items():
            with self.subTest(answer=name):
                self.assertEqual(self.four["fresh"][name], got)

    def test_fresh_graph_answers_read_the_whole_index(self):
        fresh = {k: json.loads(v) for k, v in self.one["fresh"].items() if not v.startswith("error")}
        # The cross-service call breaks the rule and is a component dependency.
        self.assertEqual([v["rule_id"] for v in fresh["check"]["violations"]], ["a-not-b"])
        self.assertEqual([(m["from"], m["to"]) for m in fresh["check"]["reflexion"]["matrix"]],
                         [("front", "back")])
        # Route rows carry their handler's file, and a scope keeps only its own.
        routes = [r for r in fresh["hubs"]["fan_out"] if r["kind"] == "ROUTE"]
        self.assertTrue(routes)
        self.assertTrue(all(r["file"] for r in routes))
        scoped = fresh["hubs_scoped"]["fan_in"] + fresh["hubs_scoped"]["fan_out"]
        self.assertTrue(scoped)
        self.assertTrue(all(r["file"].startswith("svc-b/") for r in scoped))
        # A qname source is accepted.
        self.assertIsNone(fresh["splits_source"]["absence"])
        self.assertEqual(fresh["splits_source"]["cut_edges_total"], 1)


if __name__ == "__main__":
    unittest.main()
