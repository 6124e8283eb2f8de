"""The change-impact methods of PyGraph over the shop fixture (tests/fixtures/impact/shop): a
cart module, a test module paired with it by name, a test function calling into it."""
import json
import os
import unittest

import vesk_py
from test_build import CaptureStderr

ROOT = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SHOP = os.path.join(ROOT, "tests", "fixtures", "impact", "shop")
HERITAGE = os.path.join(ROOT, "tests", "fixtures", "impact", "heritage")
EFFECTS = os.path.join(ROOT, "tests", "fixtures", "impact", "effects")
INTERFACE = os.path.join(ROOT, "tests", "fixtures", "impact", "interface")
SIDEWAYS = os.path.join(ROOT, "tests", "fixtures", "impact", "sideways")
UNBOUND = os.path.join(ROOT, "tests", "fixtures", "impact", "unbound_calls")
ACCESSES_DATA = dict((name, i) for i, name in vesk_py.category_names())["ACCESSES_DATA"]

ROW_KEYS = ["qname", "name", "kind", "file", "line", "tier", "reason", "depth", "covers", "path", "signals",
            "cochange_permille", "fails", "window"]
ANSWER_KEYS = ["seeds", "tests", "omitted", "test_files", "untested", "unresolved", "absence"]

HUNK = "--- a/shop/cart.py\n+++ b/shop/cart.py\n@@ -13,1 +13,1 @@\n-        return 0\n+        return sum(self.items)\n"
CHECKOUT = "--- a/shop/cart.py\n+++ b/shop/cart.py\t2024-05-01 10:00\n@@ -17,1 +17,1 @@\n+    return cart.add(0)\n"


class TestsFor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(SHOP)

    def test_changed_test_is_its_own_row(self):
        with CaptureStderr() as err:
            r = self.g.tests_for(["tests::test_cart::test_add"])
        self.assertEqual(list(r), ANSWER_KEYS)
        self.assertEqual(len(r["tests"]), 1)
        row = r["tests"][0]
        self.assertEqual(list(row), ROW_KEYS)
        self.assertEqual((row["reason"], row["tier"], row["depth"], row["path"]), ("changed_test", "fact", 0, []))
        self.assertEqual((row["signals"], row["cochange_permille"], row["fails"], row["window"]), ([], None, None, None))
        self.assertIn("[tests-for] seeds=1 tests=1 fact=1 derived=0 heuristic=0 untested=0 files=1", err.lines)
        self.assertIn("[tests-for] signals failed_last_run=0 on_failing_trace=0 cochange=0 cochange_only=0 omitted=0",
                      err.lines)

    def test_module_pairing_path(self):
        with CaptureStderr():
            on = self.g.tests_for(["shop::cart::Cart::total"])
            off = self.g.tests_for(["total"], module_level=False, signals=False)
        self.assertEqual([(t["reason"], t["tier"], t["depth"], t["path"]) for t in on["tests"]], [
            ("module_tests_edge", "heuristic", 3,
             [["shop::cart", "TESTS"], ["shop::cart::Cart", "DEFINES"], ["shop::cart::Cart::total", "DEFINES"]])])
        self.assertEqual(on["untested"], ["shop::cart::Cart::total"])
        self.assertEqual(off["tests"], [])
        self.assertEqual(off["untested"], ["shop::cart::Cart::total"])
        self.assertEqual(off["absence"]["reason"], "no_edges")
        self.assertEqual(off["absence"]["unparsed_files"], len(self.g.parse_errors))

    def test_unresolved_names_and_checks(self):
        with CaptureStderr() as err:
            r = self.g.tests_for(["CHECKOUT"])
        self.assertEqual(r["unresolved"], ["CHECKOUT"])
        self.assertEqual(r["absence"]["reason"], "unknown_symbol")
        self.assertEqual(r["absence"]["suggestions"], ["shop::cart::checkout"])
        self.assertIn("[tests-for] seeds=0 tests=0 fact=0 derived=0 heuristic=0 untested=0 files=0", err.lines)
        for call, message in [
            (lambda: self.g.tests_for([" ", ""], limit=0), "tests_for: no seed qname given"),
            (lambda: self.g.tests_for(["nothing"], limit=0), "tests_for: a limit of 0 keeps no test; give 1 or more"),
            (lambda: self.g.tests_for_diff("", limit=0), "tests_for: a limit of 0 keeps no test; give 1 or more"),
        ]:
            with self.subTest(message=message):
                with CaptureStderr(), self.assertRaises(ValueError) as cm:
                    call()
                self.assertEqual(str(cm.exception), message)
        with self.assertRaises(TypeError):
            self.g.tests_for("checkout")

    def test_from_a_diff(self):
        with CaptureStderr():
            r = self.g.tests_for_diff(CHECKOUT)
            empty = self.g.tests_for_diff("")
        self.assertEqual(r["seeds"], ["shop::cart::checkout"])
        self.assertEqual(r["unresolved"], [])
        self.assertEqual([(t["qname"], t["reason"]) for t in r["tests"]][0], ("tests::test_cart::test_add", "tests_edge"))
        self.assertEqual(empty["seeds"], [])
        self.assertEqual((empty["absence"]["reason"], empty["absence"]["query"]), ("no_signal_match", "diff"))
        self.assertEqual(empty["absence"]["note"], "no added line of the diff sits in a node of this graph")


class DiffImpact(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(SHOP)

    def test_hunks_become_seeds_in_one_order(self):
        with CaptureStderr() as err:
            a = self.g.diff_impact(HUNK + CHECKOUT.replace("b/shop", "b/./shop"))
            b = self.g.diff_impact(CHECKOUT.replace("b/shop", "b/./shop") + HUNK)
        self.assertEqual(list(a), ["base", "changed", "edges_added", "edges_removed", "impact", "unresolved_diff_files"])
        self.assertIsNone(a["base"])
        self.assertEqual([s["qname"] for s in a["impact"]["seeds"]], ["shop::cart::Cart::total", "shop::cart::checkout"])
        self.assertEqual(a["impact"]["seeds"], b["impact"]["seeds"])
        self.assertEqual([(c["qname"], c["change"], c["seed"]) for c in a["changed"]],
                         [("shop::cart::Cart::total", "diff_hit", True), ("shop::cart::checkout", "diff_hit", True)])
        self.assertTrue(any(l.startswith("[diff-impact] mode=diff base=- changed=2 seeds=2 ") for l in err.lines))

    def test_files_that_place_nothing(self):
        with CaptureStderr() as err:
            make = self.g.diff_impact("Makefile\n")
            quoted = self.g.diff_impact('+++ "b/shop/cart.py"\n@@ -1 +1 @@\n+x\n')
            deleted = self.g.diff_impact("--- a/shop/gone.py\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n")
        self.assertEqual((make["changed"], make["unresolved_diff_files"]), ([], []))
        self.assertEqual(make["impact"]["absence"]["note"], "the diff resolved to no node")
        self.assertEqual(make["impact"]["absence"]["query"], "diff")
        self.assertIn("[diff-impact] mode=diff base=- changed=0 seeds=0 impact=0 edges +0 -0 unresolved_files=0",
                      err.lines)
        self.assertEqual(quoted["unresolved_diff_files"], ['"b/shop/cart.py"'])
        self.assertEqual(deleted["unresolved_diff_files"], ["shop/gone.py"])
        self.assertEqual(deleted["impact"]["absence"]["note"],
                         "the diff resolved to no node: no added line of shop/gone.py sits in a node of this graph "
                         "(a deletion-only hunk, a deleted file, or a file vesk does not parse)")

    def test_file_list_seeds_the_finer_nodes(self):
        with CaptureStderr():
            r = self.g.diff_impact("shop/cart.py\n", direction="backward", depth=2)
        rows = {c["qname"]: c for c in r["changed"]}
        self.assertFalse(rows["shop::cart"]["seed"])
        self.assertTrue(rows["shop::cart::checkout"]["seed"])
        self.assertEqual(r["unresolved_diff_files"], [])


class Implementors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(HERITAGE)

    def rows(self, *args, **kwargs):
        with CaptureStderr() as err:
            r = self.g.implementors(*args, **kwargs)
        return r, err.lines

    def test_down_and_up(self):
        down, err = self.rows("Repo")
        self.assertEqual(list(down), ["results", "absence"])
        self.assertEqual(list(down["results"][0]),
                         ["id", "qname", "name", "kind", "file", "line", "live", "relation", "depth", "via", "tier"])
        self.assertEqual([(r["name"], r["relation"], r["depth"], r["via"], r["tier"]) for r in down["results"]], [
            ("SqlRepo", "IMPLEMENTS", 1, None, "FACT"),
            ("CachedRepo", "INHERITS_FROM", 2, "src::repo::SqlRepo", "FACT")])
        self.assertIn("[implementors] target=Repo direction=Down transitive=true found=2 fact=2 derived=0 heuristic=0", err)
        up, _ = self.rows(" SqlRepo ", direction=" UP ", transitive=False)
        self.assertEqual([r["name"] for r in up["results"]], ["Repo"])
        override, _ = self.rows("src::repo::CachedRepo::get", "up")
        self.assertEqual([r["qname"] for r in override["results"]], ["src::repo::SqlRepo::get"])

    def test_absences_and_checks(self):
        top, _ = self.rows("Repo", "up")
        self.assertEqual(top["absence"]["note"], "`src::repo::Repo` (INTERFACE) in this graph: no IMPLEMENTS / "
                                                 "INHERITS_FROM edge leaves it, so it has no supertype")
        self.assertEqual(top["absence"]["unparsed_files"], len(self.g.parse_errors))
        missing, _ = self.rows("Nothing")
        self.assertEqual(missing["absence"]["reason"], "unknown_symbol")
        with self.assertRaises(ValueError) as cm:
            self.g.implementors("Repo", "sideways")
        self.assertEqual(str(cm.exception), "unknown direction 'sideways'; valid: down, up")


class Effects(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(EFFECTS)

    def test_an_outgoing_call_two_hops_down(self):
        with CaptureStderr() as err:
            r = self.g.effects(["refresh", " refresh "])
        self.assertEqual(list(r), ["seeds", "effects", "counts", "writes", "unresolved", "absence"])
        self.assertEqual(r["seeds"], ["svc::client::refresh"])
        row = r["effects"][0]
        self.assertEqual(list(row), ["class", "qname", "name", "kind", "file", "line", "mode", "depth", "seed",
                                     "via_config", "services_crossed", "downstream", "path", "tier", "external_hosts"])
        self.assertEqual((row["class"], row["kind"], row["depth"], row["tier"]), ("http_call", "ENDPOINT", 2, "derived"))
        self.assertEqual([(h["from_qname"], h["category"], h["site_line"]) for h in row["path"]],
                         [("svc::client::refresh", "CALLS", 9), ("svc::client::fetch_rates", "CALLS", 5)])
        self.assertEqual(list(r["counts"]), sorted(r["counts"]))
        self.assertEqual((r["counts"]["http_call"], r["writes"]), (1, 1))
        self.assertIn("[effects] seeds=1 reached=2 effects=1 (db=0 queue_produce=0 http_call=1 event_emit=0 other=0) "
                      "writes=1 config_seeds=0", err.lines)

    def test_filters_and_checks(self):
        with CaptureStderr():
            db = self.g.effects(["refresh"], classes=["DB"])
            none = self.g.effects(["refresh"], depth=0)
        self.assertEqual(db["absence"]["note"], "1 effect reached, none of class db")
        self.assertEqual(none["absence"]["note"], "no effect sink is reachable from svc::client::refresh within 0 hops")
        self.assertEqual(none["absence"]["unparsed_files"], len(self.g.parse_errors))
        with self.assertRaises(ValueError) as cm:
            self.g.effects(["refresh"], classes=["disk"])
        self.assertTrue(str(cm.exception).startswith("unknown effect class `disk`; valid: db, email,"))
        with self.assertRaises(ValueError):
            self.g.effects([])


class UnboundOnTheWay(unittest.TestCase):
    """An absence over a walk that passed a call the build left unbound is no fact."""

    def test_a_test_through_a_call_operator_is_not_ruled_out(self):
        with CaptureStderr():
            g = vesk_py.generate(os.path.join(UNBOUND, "cpp"), overlay=False)
            r = g.tests_for(["arc::Out::saveBinary"])
        self.assertEqual(r["tests"], [])
        self.assertEqual(r["absence"]["tier"], "DERIVED")
        self.assertTrue(r["absence"]["note"].endswith(
            "; 1 bare call(s) the build left unbound may call `operator()` through an object on the way"),
            r["absence"]["note"])

    def test_an_effect_behind_a_receiver_call_left_unbound_is_not_ruled_out(self):
        with CaptureStderr():
            g = vesk_py.generate(os.path.join(UNBOUND, "go"), overlay=False)
            create = g.effects(["repository::user::UserRepo::Create"])["absence"]
            count = g.effects(["repository::user::UserRepo::Count"])["absence"]
        self.assertEqual((create["tier"], create["reason"]), ("DERIVED", "no_edges"))
        self.assertTrue(create["note"].endswith("; 1 call(s) on a receiver made on the way were left unbound "
                                                "(`InsertOne`), so one may lead to what was not found"), create["note"])
        # A builtin (`len`) is no receiver call: nothing unbound stands on that walk.
        self.assertEqual(count["tier"], "FACT", count["note"])


class ThroughInterfaces(unittest.TestCase):
    """Ctl.handle calls Repo.load, an interface method HttpRepo.load implements with an HTTP call;
    the route GET /items is handled by Api.items, which calls Ctl.handle."""

    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(INTERFACE)

    def test_walks_cross_the_method_level_implements_edges(self):
        app = "src::main::java::app::"
        with CaptureStderr():
            tests = self.g.tests_for([app + "HttpRepo::load"])
            effects = self.g.effects([app + "Ctl::handle"])
            flows = self.g.entry_flows()
        cases = [
            ("entry flows: the route's flow goes on through the implementation to its sink",
             [[(h["mechanism"], h["to_qname"]) for h in f["hops"]] for f in flows],
             [[("HANDLED_BY", app + "Api::items"), ("CALLS", app + "Ctl::handle"), ("CALLS", app + "Repo::load"),
               ("IMPLEMENTS", app + "HttpRepo::load"), ("CALLS", "endpoint:GET:/items/${\u2026}")]]),
            ("tests_for: up from the implementation to the interface method's callers",
             [(t["qname"], t["reason"], [h[1] for h in t["path"]]) for t in tests["tests"]],
             [("src::test::java::app::CtlTest::handles", "reaches", ["CALLS", "CALLS", "IMPLEMENTS"])]),
            ("effects: down from the interface method into its implementation's sink",
             [(e["class"], e["qname"], [h["category"] for h in e["path"]]) for e in effects["effects"]],
             [("http_call", "endpoint:GET:/items/${\u2026}", ["CALLS", "IMPLEMENTS", "CALLS"])]),
        ]
        for name, got, want in cases:
            with self.subTest(name):
                self.assertEqual(got, want)
        self.assertIsNone(effects["absence"])


class NoSidewaysSteps(unittest.TestCase):
    """HttpRepo and MirrorRepo both implement Repo.load; Ctl.handle calls Repo.load and CtlTest calls
    Ctl.handle; MirrorRepoTest calls MirrorRepo.load. TripService.get calls TripRepository.findByTripId,
    a CrudRepository over the document class Trip, and StationService.find calls a MongoRepository's
    method; TicketRepository serves Ticket, which no class declares an entity."""

    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as err:
            cls.g = vesk_py.generate(SIDEWAYS)
        cls.build_lines = err.lines

    def test_walks_and_repository_data(self):
        app = "src::main::java::app::"
        g = self.g
        with CaptureStderr():
            tests = {(q, d): [(t["qname"], [h[1] for h in t["path"]]) for t in g.tests_for([app + q], depth=d)["tests"]]
                     for q, d in [("HttpRepo::load", 6), ("HttpRepo::load", 2), ("Repo::load", 2)]}
            effects = {q: [(e["class"], e["qname"], [h["category"] for h in e["path"]]) for e in g.effects([app + q])["effects"]]
                       for q in ["HttpRepo::load", "TripService::get", "StationService::find"]}
            trace = [[h["to_qname"] for h in p["hops"]] for p in g.cross_stack_trace(app + "HttpRepo::load")["paths"]]
        ctl = ("src::test::java::app::CtlTest::handles", ["CALLS", "CALLS", "IMPLEMENTS"])
        cases = [
            ("tests_for: no step from the implementation through the interface into another one",
             tests[("HttpRepo::load", 6)], [ctl]),
            ("tests_for: the step up to the interface method costs no depth",
             tests[("HttpRepo::load", 2)], [ctl]),
            ("tests_for: the interface method still reaches the tests of each implementation",
             tests[("Repo::load", 2)], [("src::test::java::app::CtlTest::handles", ["CALLS", "CALLS"]),
                                        ("src::test::java::app::MirrorRepoTest::loads", ["CALLS", "IMPLEMENTS"])]),
            ("effects: the implementation's own sink only",
             effects["HttpRepo::load"], [("http_call", "endpoint:GET:/items/${\u2026}", ["CALLS"])]),
            ("effects: a repository method call reaches the entity of the repository",
             effects["TripService::get"], [("db", "data_entity:nosql:Trip", ["CALLS", "ACCESSES_DATA"])]),
            ("effects: the same through a MongoRepository",
             effects["StationService::find"], [("db", "data_entity:nosql:Station", ["CALLS", "ACCESSES_DATA"])]),
            ("trace: no path into the other implementation",
             trace, [["endpoint:GET:/items/${\u2026}"], [app + "Repo::load"]]),
        ]
        for name, got, want in cases:
            with self.subTest(name):
                self.assertEqual(got, want)

    def test_blast_radius_and_why_step_up_to_the_interface(self):
        app = "src::main::java::app::"
        g = self.g
        with CaptureStderr():
            back = [(r["qname"], r["reason"], r["depth"])
                    for r in g.blast_radius(app + "HttpRepo::load", direction="backward", depth=4)["results"]]
            up = g.why(app + "Ctl::handle", app + "HttpRepo::load")
            side = g.why(app + "MirrorRepo::load", app + "HttpRepo::load")
        cases = [
            ("blast backward: up to the interface method and on to its callers, at no depth",
             sorted(q for q, _, _ in back),
             sorted([app + "Repo::load", app + "Ctl::handle", "src::test::java::app::CtlTest::handles"])),
            ("blast backward: the callers are one hop from the implementation",
             {q: d for q, _, d in back}[app + "Ctl::handle"], 1),
            ("why: the witness path goes down the implements edge",
             [(e["from_qname"], e["category"], e["to_qname"]) for e in up["path"]],
             [(app + "Ctl::handle", "CALLS", app + "Repo::load"),
              (app + "HttpRepo::load", "IMPLEMENTS", app + "Repo::load")]),
            ("why: never from one implementation through the interface into another",
             (side["found"], side["path"]), (False, [])),
        ]
        for name, got, want in cases:
            with self.subTest(name):
                self.assertEqual(got, want)

    def test_every_edge_end_is_a_node(self):
        nodes = {n["id"]: n["qname"] for n in json.loads(self.g.nodes_json())}
        edges = json.loads(self.g.edges_json())
        self.assertEqual([e for e in edges if e["from"] not in nodes or e["to"] not in nodes], [])
        accesses = sorted((nodes[e["from"]], nodes[e["to"]]) for e in edges if e["category"] == ACCESSES_DATA)
        self.assertEqual(accesses, [("src::main::java::app::StationRepository", "data_entity:nosql:Station"),
                                    ("src::main::java::app::StationRepository::findByName", "data_entity:nosql:Station"),
                                    ("src::main::java::app::TripRepository", "data_entity:nosql:Trip"),
                                    ("src::main::java::app::TripRepository::findByTripId", "data_entity:nosql:Trip")])
        self.assertIn("[orm-repo] repository methods reaching their entity: 2 (edges moved to the entity's store: 1)",
                      self.build_lines)
        self.assertIn("[edges] dangling ends: 1 edge(s) to no node dropped (ACCESSES_DATA=1)", self.build_lines)


# A typed declarator of an overloaded function, its overloads on lines 1-3 of the file, its
# value a wrapper call on line 4; and a caller in another file.
TYPED_DECLARATOR = {
    "src/option.ts": "export const flatMap: {\n  <A, B>(f: (a: A) => B): (self: A) => B\n"
                     "  <A, B>(self: A, f: (a: A) => B): B\n} = dual(2, (self, f) => f(self))\n",
    "src/use.ts": "import { flatMap } from \"./option\"\n\nexport function twice(x: number) {\n"
                  "  return flatMap(x, (y: number) => y * 2)\n}\n",
}


class TypedDeclarators(unittest.TestCase):
    """A change to a signature line of a typed declarator is a change to its node."""

    def test_a_signature_line_seeds_the_declarator(self):
        import tempfile
        from test_build import write_tree
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, TYPED_DECLARATOR)
            with CaptureStderr():
                g = vesk_py.generate(tmp, overlay=False)
                r = g.diff_impact("--- a/src/option.ts\n+++ b/src/option.ts\n@@ -2,1 +2,1 @@\n-x\n+y\n")
        self.assertEqual([s["qname"] for s in r["impact"]["seeds"]], ["src::option::flatMap"])
        self.assertIn("src::use::twice", [row["qname"] for row in r["impact"]["results"]])


if __name__ == "__main__":
    unittest.main()
