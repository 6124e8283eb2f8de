"""PyGraph.gaps over a small repository: dead symbols in line order, the per-category cut and the
summary line, an overlay note anchored nowhere, argument refusals and equal output on a rebuild."""
import json
import os
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, build_or_skip, write_tree

NIGHTLY = "def run():\n    pass\n\n\nclass Report:\n    def render(self):\n        return 1\n"
CATEGORIES = ["unpaired_endpoint", "ambiguous_endpoint", "unresolved_endpoint", "wrapped_sink", "unpaired_route",
              "tag_only_queue", "dead_symbol", "cochange_no_edge", "suspected_edge", "orphaned_rule",
              "redundant_rule", "orphaned_cell"]

GRPC_FILES = {
    "proto/orders.proto": 'syntax = "proto3";\npackage shop.v1;\n\nservice OrderService {\n'
                          '  rpc Place(PlaceRequest) returns (PlaceReply);\n}\n\n'
                          'message PlaceRequest { string id = 1; }\nmessage PlaceReply { bool ok = 1; }\n',
    "server/serve.py": "import grpc\nimport orders_pb2_grpc\n\n\nclass Orders(orders_pb2_grpc.OrderServiceServicer):\n"
                       "    def Place(self, request, context):\n        return None\n\n\ndef serve(server):\n"
                       "    orders_pb2_grpc.add_OrderServiceServicer_to_server(Orders(), server)\n",
    "client/place.py": "import grpc\nimport orders_pb2_grpc\n\n\ndef place():\n"
                       "    stub = orders_pb2_grpc.OrderServiceStub(grpc.insecure_channel(\"orders:50051\"))\n    return stub\n",
    "gen/orders_pb2_grpc.py": "class OrderServiceStub:\n    def __init__(self, channel):\n        self.Place = channel\n\n\n"
                              "def add_OrderServiceServicer_to_server(servicer, server):\n    pass\n",
}


def note_overlay(anchor):
    return f'version = 1\n\n[[note]]\nanchor = "{anchor}"\ntext = "t"\n'


class Gaps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        write_tree(self.tmp.name, {"jobs/nightly.py": NIGHTLY})

    def tearDown(self):
        self.tmp.cleanup()

    def build(self):
        with CaptureStderr():
            return build_or_skip(self, self.tmp.name)

    def gaps(self, graph, **kw):
        with CaptureStderr() as err:
            r = graph.gaps(**kw)
        return r, err.lines

    def test_dead_symbols_cut_and_summary(self):
        g = self.build()
        r, _ = self.gaps(g, category="dead_symbol")
        self.assertEqual(list(r), ["counts", "skipped", "rows"])
        self.assertEqual(sorted(r["counts"]), sorted(CATEGORIES))
        self.assertEqual(list(r["counts"]), sorted(CATEGORIES))
        self.assertEqual(r["skipped"], [])
        self.assertEqual([(x["qname"], x["kind"], x["line"]) for x in r["rows"]],
                         [("jobs::nightly::run", "FUNCTION", 1), ("jobs::nightly::Report", "CLASS", 5),
                          ("jobs::nightly::Report::render", "METHOD", 6)])
        for row in r["rows"]:
            self.assertEqual(list(row), ["id", "category", "qname", "kind", "file", "line", "detail", "suggest", "tier"])
            self.assertEqual((row["detail"], row["suggest"], row["tier"]),
                             ("no entrypoint reaches it; no incoming call or use", "entrypoints", "heuristic"))
            self.assertRegex(row["id"], r"^gap:[0-9a-f]{16}$")

        cut, err = self.gaps(g, top_k=1)
        self.assertEqual(cut["counts"], r["counts"])
        self.assertEqual(len(cut["rows"]), 1)
        last = err[-1]
        self.assertTrue(last.startswith("[gaps] rows=1 (") and " dead_symbol=3 " in last and last.endswith(" surface=py"),
                        last)

        # A rebuild gives the same answer.
        self.assertEqual(self.gaps(self.build())[0], self.gaps(g)[0])

    def test_served_rpcs_and_generated_code_are_not_dead(self):
        # OrderService.Place is served (the servicer is registered) and called (a stub is made);
        # gen/orders_pb2_grpc.py is generated protobuf code; only the two plain functions stay.
        cases = [
            ("served and called", {}, [("client::place::place", "FUNCTION"), ("server::serve::serve", "FUNCTION")]),
            ("neither served nor called", {"client/place.py": "def place():\n    return 1\n",
                                           "server/serve.py": "def serve(server):\n    return server\n"},
             [("client::place::place", "FUNCTION"), ("grpc:shop.v1.OrderService::Place", "METHOD"),
              ("server::serve::serve", "FUNCTION")]),
        ]
        for name, changed, want in cases:
            with self.subTest(name):
                files = dict(GRPC_FILES)
                files.update(changed)
                with tempfile.TemporaryDirectory() as tmp:
                    write_tree(tmp, files)
                    with CaptureStderr():
                        g = build_or_skip(self, tmp)
                    r, _ = self.gaps(g, category="dead_symbol")
                self.assertEqual(sorted((x["qname"], x["kind"]) for x in r["rows"]), want)

    def test_overlay_note_anchored_nowhere(self):
        os.makedirs(os.path.join(self.tmp.name, ".vesk"))
        path = os.path.join(self.tmp.name, ".vesk", "overlay.toml")
        with open(path, "w") as f:
            f.write(note_overlay("nowhere::x"))
        r, _ = self.gaps(self.build(), category="orphaned_rule")
        self.assertEqual(len(r["rows"]), 1)
        row = r["rows"][0]
        self.assertTrue(row["detail"].endswith("note#1 anchor=nowhere::x (no node)"), row["detail"])
        self.assertEqual((row["file"], row["line"], row["kind"], row["suggest"]), (".vesk/overlay.toml", 3, "note", "remove"))
        with open(path, "w") as f:
            f.write(note_overlay("jobs::nightly::run"))
        r, _ = self.gaps(self.build(), category="orphaned_rule")
        self.assertEqual(r["rows"], [])

    def test_refusals(self):
        g = self.build()
        with CaptureStderr() as err:
            with self.assertRaises(ValueError) as e:
                g.gaps(category="Dead_symbol")
        self.assertEqual(str(e.exception),
                         "unknown gaps category `Dead_symbol` (one of: " + ", ".join(CATEGORIES) + ")")
        self.assertEqual(err.lines, [])
        with self.assertRaises((OverflowError, TypeError, ValueError)):
            g.gaps(top_k=-1)
        with self.assertRaises(TypeError):
            g.gaps(category=3)


if __name__ == "__main__":
    unittest.main()
