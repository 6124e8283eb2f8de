"""The answer methods of PyGraph over the fixture repositories under tests/fixtures/answers:
a Python service and a TypeScript module, each with a stack trace, a diff and a test id."""
import os
import unittest

import vesk_py
from test_build import CaptureStderr

ROOT = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "answers")


def signal(case, name):
    with open(os.path.join(FIXTURES, case, name), encoding="utf-8") as f:
        return f.read()


def qnames(rows):
    return [r["qname"] for r in rows]


class PythonService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(os.path.join(FIXTURES, "python_users"))

    def test_stack_trace_resolves_frames_in_order(self):
        with CaptureStderr() as err:
            r = self.g.resolve(signal("python_users", "stacktrace.txt"))
        self.assertIsNone(r["absence"])
        self.assertEqual(qnames(r["results"]), ["api::users::create_user", "api::users::validate"])
        self.assertEqual([r["line"] for r in r["results"]], [17, 7])
        self.assertEqual(list(r["results"][0]), ["id", "qname", "name", "kind", "score", "live", "file", "line"])
        self.assertIn("[resolve] file signal: path-suffix=2 basename-fallback=0", err.lines)
        self.assertIn("[live] annotate surface=resolve rows=2 live=2 entry_kinds=11", err.lines)

    def test_diff_and_test_id(self):
        with CaptureStderr():
            d = self.g.resolve(signal("python_users", "change.diff"), kind="diff")
            t = self.g.resolve(signal("python_users", "test_id.txt"))
        self.assertEqual(qnames(d["results"]), ["api::users::save"])
        self.assertEqual(qnames(t["results"]), ["tests::test_users::TestUsers::test_create"])

    def test_scope_and_unknown_kind(self):
        with CaptureStderr() as err:
            scoped = self.g.resolve(signal("python_users", "stacktrace.txt"), scope="web")
            bad = self.g.resolve("x", kind="Diff")
        self.assertEqual(scoped["absence"]["note"], "2 results outside scope `web`")
        self.assertIn("[scope] resolve scope=web: 2 -> 0 (unlocatable=0)", err.lines)
        self.assertEqual(bad["absence"]["reason"], "no_signal_match")
        self.assertEqual(bad["absence"]["note"],
                         "`Diff` is not a signal kind (stacktrace, test, diff or auto), so nothing was resolved")
        self.assertEqual(bad["absence"]["unparsed_files"], len(self.g.parse_errors))

    def test_blast_radius_backward_reaches_the_route(self):
        with CaptureStderr() as err:
            b = self.g.blast_radius("validate", direction="backward")
        self.assertEqual(qnames(b["results"]), [
            "api::users::create_user", "tests::test_users::TestUsers::test_create",
            "api::users::post_user", "POST /api/users", "docs::docs::users::users"])
        self.assertEqual([r["reason"] for r in b["results"]],
                         ["CALLS", "CALLS", "CALLS", "HANDLED_BY", "DOCUMENTS"])
        self.assertEqual([r["depth"] for r in b["results"]], [1, 2, 2, 3, 2])
        route = b["results"][3]
        self.assertEqual((route["file"], route["line"]), ("api/users.py", 23))  # through its handler
        self.assertEqual(list(b["seeds"][0]), ["query", "id", "qname", "kind", "file", "line", "linked_seeds"])
        self.assertIn("[blast] seeds=1 unresolved=0 reached=5 linked_seeds=0 walk=Backward", err.lines)

    def test_blast_radius_absences_and_argument_errors(self):
        with CaptureStderr():
            none = self.g.blast_radius(["nope", "nope"])
            module = self.g.blast_radius("api::users", direction="forward")
        self.assertEqual(none["unresolved"], ["nope"])
        self.assertEqual(none["absence"]["reason"], "unknown_symbol")
        self.assertEqual(none["absence"]["unparsed_files"], len(self.g.parse_errors))
        self.assertEqual(module["absence"]["reason"], "no_edges")
        self.assertEqual(module["absence"]["mechanisms"], ["CALLS"])
        self.assertTrue(module["absence"]["note"].endswith("so seed a symbol inside it"))
        with self.assertRaisesRegex(TypeError, "qnames must be a str or a list of str"):
            self.g.blast_radius(3)
        with self.assertRaisesRegex(ValueError, "direction must be forward|backward|both, got `up`"):
            self.g.blast_radius("validate", direction="up")

    def test_why_reports_the_edge_with_its_tier(self):
        with CaptureStderr() as err:
            w = self.g.why("create_user", "save", category="calls")
        self.assertTrue(w["found"])
        e = w["edges"][0]
        self.assertEqual((e["category"], e["tier"], e["emitter"], e["rule"]), ("CALLS", "fact", "parser:python", "intra_file"))
        self.assertEqual(e["site"], {"file": "api/users.py", "line": 19})
        self.assertIn("[why] edges=1 path_hops=0 found=true tiers fact=1 derived=0 heuristic=0", err.lines)
        with self.assertRaisesRegex(ValueError, r"no node with qname/name `nobody`"):
            self.g.why("nobody", "save")
        with self.assertRaisesRegex(ValueError, r"unknown edge category `call`; valid: DEFINES, CONTAINS"):
            self.g.why("create_user", "save", category="call")

    def test_find_and_governing_docs(self):
        with CaptureStderr() as err:
            f = self.g.find("users.create_user", top_k=1)
            d = self.g.governing_docs("create_user")
            nd = self.g.governing_docs("post_user")
            k = self.g.find("save", kinds=["function", "Class"])
        self.assertEqual(f["results"][0]["match"], "qname_suffix")
        self.assertIn("[find] query='users.create_user' matched=1 tiers=qname_suffix:1 top_k=1", err.lines)
        self.assertIsNone(d["absence"])
        self.assertEqual([(r["qname"], r["kind"], r["file"]) for r in d["results"]],
                         [("docs::docs::users::users", "DOC_SECTION", "docs/users.md")])
        self.assertEqual(nd["absence"]["reason"], "no_edges")
        self.assertEqual(nd["absence"]["note"], "no DOCUMENTS edge reaches `api::users::post_user` in this graph")
        self.assertEqual(k["results"][0]["match"], "exact_name")
        with self.assertRaisesRegex(ValueError, "unknown kind 'func'; valid kinds: MODULE, CLASS"):
            self.g.find("save", kinds=["func"])
        with self.assertRaises(TypeError):
            self.g.find("save", top_k=None)

    def test_architecture_methods(self):
        with CaptureStderr() as err:
            self.assertEqual(self.g.project_roots(), [])
            flow = self.g.page_flow()
            cov = self.g.coverage()
            services = self.g.service_map()
        self.assertEqual(flow, {"pages": [], "links": [], "dead": [], "unlinked": []})
        self.assertIn("[pages] surface=vesk_py repos=1 pages=0 links=0 dead=0 unlinked=0", err.lines)
        self.assertEqual(list(cov[0]), ["language", "edge_category", "note", "verify", "edges_found"])
        self.assertEqual(list(services), ["keying", "services", "links", "doc_test_links", "self_links",
                                          "unlocated_nodes"])
        self.assertEqual(services["keying"], "top_level_dir")


class TypeScriptModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(os.path.join(FIXTURES, "ts_cart"))

    def test_signals(self):
        with CaptureStderr():
            s = self.g.resolve(signal("ts_cart", "stacktrace.txt"))
            d = self.g.resolve(signal("ts_cart", "change.diff"))
            t = self.g.resolve(signal("ts_cart", "test_id.txt"), kind="test")
        self.assertEqual(qnames(s["results"]), ["src::cart::Cart::total", "src::cart::Cart::recalc"])
        self.assertEqual(qnames(d["results"]), ["src::cart::Cart::add"])
        self.assertEqual(qnames(t["results"]), ["src::cart::Cart::total"])

    def test_why_without_direct_edge_gives_a_carry_path(self):
        with CaptureStderr():
            w = self.g.why("add", "total")
        self.assertFalse(w["found"])
        self.assertEqual([(e["from_qname"], e["to_qname"]) for e in w["path"]],
                         [("src::cart::Cart::add", "src::cart::Cart::recalc"),
                          ("src::cart::Cart::recalc", "src::cart::Cart::total")])
        self.assertEqual(w["note"], "no direct edge; `path` is a shortest 2-hop carry path, a witness that they "
                                    "connect, not the reason")
        self.assertEqual(w["absence"]["query"], "add -> total")
        self.assertEqual(w["absence"]["reason"], "no_edges")

    def test_blast_radius_live_only(self):
        with CaptureStderr():
            b = self.g.blast_radius("total", direction="backward", live_only=True)
        self.assertEqual(b["absence"]["note"],
                         "2 nodes in radius of `src::cart::Cart::total`, none reachable from an entry point (live_only)")


if __name__ == "__main__":
    unittest.main()
