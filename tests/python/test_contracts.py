"""Contract compatibility from Python: queue-topic contracts, the contract field report over
fixture repositories, and contract breaks against a git revision with its refusals."""
import glob
import os
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git
from test_build import CaptureStderr, write_tree

FIXTURES = os.path.join(os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                        "tests", "fixtures", "contracts")
SIDE_KEYS = ["repo_id", "qname", "format", "file", "line"]
CHANGE_KEYS = ["section", "field", "change", "producer", "consumer", "rule", "breaking"]

OPENAPI = """openapi: 3.0.0
info: {title: shop, version: "1"}
paths:
  /orders:
    get:
      responses:
        "200":
          description: ok
  /users:
    get:
      responses:
        "200":
          description: ok
"""
ASYNCAPI = """asyncapi: 2.6.0
info: {title: ev, version: "1"}
channels:
  orders/created:
    publish:
      message:
        payload:
          type: object
          properties:
            id: {type: string}
"""
APP = 'from flask import Flask\napp = Flask(__name__)\n\n@app.route("/users")\ndef users():\n    return "[]"\n'
CLIENT = 'import requests\n\ndef load_users():\n    return requests.get("http://svc/users").json()\n'
AVRO = '{"type":"record","name":"User","namespace":"com.acme","fields":[{"name":"id","type":"int"}]}\n'


def fixture(*parts):
    return os.path.join(FIXTURES, *parts)


class ContractFieldReport(unittest.TestCase):
    def test_schema_copies_are_identical(self):
        with CaptureStderr() as err:
            g = vesk_py.generate_many([fixture("schema_copy", "a"), fixture("schema_copy", "b")])
            rows = g.contract_fields()
        self.assertEqual(len(rows), 1)
        row = rows[0]
        self.assertEqual(list(row), ["pairing", "key", "producer", "consumer", "status", "tier", "note", "changes"])
        self.assertEqual(list(row["producer"]), SIDE_KEYS)
        self.assertEqual((row["pairing"], row["key"], row["status"], row["tier"], row["note"], row["changes"]),
                         ("schema_copy", "com.acme.User", "identical", "derived", None, []))
        self.assertEqual((row["producer"]["file"], row["producer"]["format"]), ("schemas/user.avsc", "avro"))
        self.assertIs(type(row["producer"]["repo_id"]), int)
        self.assertNotEqual(row["producer"]["repo_id"], row["consumer"]["repo_id"])
        self.assertIn("[contract-fields] pairs=1 schema_copy=1 topic=0 channel=0 route=0 identical=1 compatible=0 "
                      "breaking=0 unknown=0", err.lines)
        self.assertEqual(err.lines[-1], "[contract-fields] surface=vesk_py rows=1")

    def test_route_missing_required_field(self):
        with CaptureStderr():
            rows = vesk_py.generate(fixture("route")).contract_fields()
        self.assertEqual([(r["pairing"], r["key"], r["status"]) for r in rows], [("route", "POST /orders", "breaking")])
        self.assertEqual(rows[0]["changes"], [dict(zip(CHANGE_KEYS, ["request", "sku", "producer_only", "string", None,
                                                                       "missing_required_field", True]))])
        self.assertEqual((rows[0]["producer"]["format"], rows[0]["consumer"]["format"]), ("openapi", "pact"))

    def test_kafka_topic_contract(self):
        with CaptureStderr() as err:
            g = vesk_py.generate(fixture("kafka"))
            rows = g.contracts()
        self.assertEqual(err.lines[-2], "[contracts] surface=vesk_py repos=1")
        self.assertEqual(err.lines[-1], "[contracts] topics=1 match=1 mismatch=0 unknown=0 literal=1 tag=0 rows=1")
        self.assertEqual(len(rows), 1)
        r = rows[0]
        self.assertEqual(list(r), ["topic", "topic_is_tag", "pattern", "producer", "consumer", "status", "confidence",
                                   "note"])
        self.assertEqual((r["topic"], r["status"], r["confidence"], r["note"]), ("invoices", "match", "strong", None))
        self.assertEqual(list(r["producer"]), ["node_id", "repo_id", "qname", "topic", "module", "file", "line",
                                               "message_type", "message_type_raw", "form", "window", "types_seen",
                                               "conflicting"])
        self.assertEqual((r["producer"]["message_type"], r["consumer"]["message_type"]), ("Invoice", "Invoice"))

    def test_graph_without_contracts(self):
        with tempfile.TemporaryDirectory() as d:
            write_tree(d, {"a.py": "def f():\n    pass\n"})
            with CaptureStderr() as err:
                g = vesk_py.generate(d)
                self.assertEqual(g.contracts(), [])
                self.assertEqual(g.contract_fields(), [])
        self.assertFalse([l for l in err.lines if l.startswith("[contracts] topics=")])
        self.assertEqual(err.lines[-1], "[contract-fields] surface=vesk_py rows=0")

    def test_operations_past_the_cap_are_named_in_parse_errors(self):
        # 2,003 operations: the first 2,000 are nodes, the document names the three left out.
        paths = ",".join('"/p%d":{"get":{}}' % i for i in range(2003))
        with tempfile.TemporaryDirectory() as d:
            write_tree(d, {"api/openapi.json": '{"openapi":"3.0.0","paths":{%s}}' % paths,
                           "a.py": "def f():\n    pass\n"})
            with CaptureStderr():
                g = vesk_py.generate(d, overlay=False)
            self.assertEqual(list(g.parse_errors),
                             ["api/openapi.json: 3 OpenAPI operations past the first 2000 left out"])


class ContractBreaks(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.repo = os.path.join(self.tmp.name, "svc")
        self.absent = os.path.join(self.tmp.name, "absent")  # never made: no path outside the test
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"openapi.yaml": OPENAPI, "asyncapi.yaml": ASYNCAPI, "schemas/user.avsc": AVRO}, "init")
        self.env = os.environ.get("VESK_NO_PERSIST")
        os.environ["VESK_NO_PERSIST"] = "1"

    def tearDown(self):
        if self.env is None:
            os.environ.pop("VESK_NO_PERSIST", None)
        else:
            os.environ["VESK_NO_PERSIST"] = self.env
        self.tmp.cleanup()

    def breaks(self, *args, **kw):
        with CaptureStderr() as err:
            r = vesk_py.contract_breaks_vs_rev(self.repo, *args, **kw)
        return r, err.lines

    def test_removed_added_and_changed_contracts(self):
        write_tree(self.repo, {"openapi.yaml": OPENAPI.replace("/users:", "/items:"),
                               "asyncapi.yaml": ASYNCAPI.replace("{type: string}", "{type: integer}"),
                               "schemas/user.avsc": AVRO.replace('"int"', '"long"')})
        head = git(self.repo, "rev-parse", "HEAD")
        r, err = self.breaks(avro="full")
        self.assertEqual(list(r), ["base", "schemas", "orphaned_clients", "breaking", "absence"])
        self.assertEqual(r["base"], head)
        rows = [(s["kind"], s["key"], s["status"], s["change"], s["tier"]) for s in r["schemas"]]
        # AsyncAPI 2's `publish` describes what the application receives: its side is subscribe.
        self.assertEqual(rows, [("channel", "subscribe orders/created", "breaking", "modified", "fact"),
                                ("message", "com.acme.User", "breaking", "modified", "fact"),
                                ("operation", "GET /users", "breaking", "removed", "fact"),
                                ("operation", "GET /items", "compatible", "added", "fact")])
        self.assertEqual([c["rule"] for c in r["schemas"][0]["changes"]], ["payload_type_changed"])
        self.assertEqual([(c["rule"], c["producer"], c["consumer"], c["breaking"]) for c in r["schemas"][1]["changes"]],
                         [("avro_promotion", "int", "long", False), ("avro_type_changed", "int", "long", True)])
        removed = r["schemas"][2]
        self.assertEqual((removed["after"], removed["changes"], removed["note"]), (None, [], None))
        self.assertEqual(list(removed["before"]), SIDE_KEYS)
        self.assertEqual((r["breaking"], r["absence"], r["orphaned_clients"]), (3, None, []))
        self.assertIn(f"[contract-breaks] base={head} pairs=3 breaking=3 compatible=1 unknown=0 removed=1 added=1 "
                      "orphaned_clients=0", err)
        self.assertFalse([l for l in err if l.startswith("[contract-breaks] clients=")])
        self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk")))  # nothing saved

        r, _ = self.breaks(avro="backward", breaking_only=True)
        self.assertEqual([s["key"] for s in r["schemas"]], ["subscribe orders/created", "GET /users"])
        self.assertEqual(r["breaking"], 2)

    def test_unchanged_tree_reports_the_absence(self):
        r, err = self.breaks(with_repos=[self.repo, os.path.join(self.repo, ".")])
        self.assertEqual(r["schemas"], [])
        self.assertEqual(r["breaking"], 0)
        self.assertTrue(r["absence"]["note"].startswith("4 contract pairs vs "), r["absence"])
        self.assertIn("[contract-breaks] clients=2 built_twice=0", err)

    def test_a_client_that_lost_its_provider(self):
        commit(self.repo, {"app.py": APP}, "route")
        client = os.path.join(self.tmp.name, "web")
        write_tree(client, {"client.py": CLIENT})
        write_tree(self.repo, {"app.py": APP.replace("/users", "/people")})
        r, err = self.breaks(with_repos=[client, client])
        self.assertIn("[contract-breaks] clients=2 built_twice=1", err)
        self.assertEqual(r["orphaned_clients"], [{
            "client_qname": "endpoint:GET:/users", "file": "client.py", "line": 4, "category": "HTTP_CALLS",
            "target_qname": "GET /users", "reason": "target_removed", "tier": "fact"}])
        self.assertEqual((r["breaking"], r["absence"]), (1, None))
        # Without the client the change breaks nothing the provider's graph can see.
        r, _ = self.breaks()
        self.assertEqual((r["orphaned_clients"], r["breaking"]), ([], 0))

    def test_refusals(self):
        # Only this process's own temporary trees: other test programs running beside this one
        # make and remove entries of their own in the shared folder.
        mine = os.path.join(tempfile.gettempdir(), "vesk-delta-%d-*" % os.getpid())
        before = set(glob.glob(mine))
        cases = [
            (dict(avro="Full"), ValueError, "unknown avro mode `Full`: expected one of backward, forward, full"),
            (dict(avro=""), ValueError, "unknown avro mode ``: expected one of backward, forward, full"),
            (dict(with_repos=[self.absent + "/c"]), ValueError, "not a directory: " + self.absent + "/c"),
            (dict(base="no-such-rev"), ValueError, None),
        ]
        for kw, exc, message in cases:
            with self.subTest(kw=kw):
                with self.assertRaises(exc) as cm:
                    self.breaks(**kw)
                if message:
                    self.assertEqual(str(cm.exception), message)
                else:
                    self.assertIn("no-such-rev", str(cm.exception))
        with self.assertRaises(ValueError) as cm:
            vesk_py.contract_breaks_vs_rev(self.absent + "/r", avro="x")
        self.assertTrue(str(cm.exception).startswith("unknown avro mode"))
        with self.assertRaises(ValueError) as cm:
            vesk_py.contract_breaks_vs_rev(self.absent + "/r")
        self.assertEqual(str(cm.exception), "not a directory: " + self.absent + "/r")
        with self.assertRaises(TypeError):
            vesk_py.contract_breaks_vs_rev(self.repo, with_repos="web")
        self.assertEqual(set(glob.glob(mine)) - before, set())


if __name__ == "__main__":
    unittest.main()
