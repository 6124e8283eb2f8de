"""Where an edge's evidence points: each edge into a node that many places share (a client
endpoint, an event, a namespace) cites its own call or declaration, never the shared node's
first one in another file or function."""
import os
import unittest

import vesk_py
from test_build import CaptureStderr

ROOT = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "evidence_sites")

# (fixture, from qname, to qname, category, the site its edge cites)
CASES = [
    ("py_endpoint", "tests::test_b::test_b", "endpoint:GET:/items", "CALLS",
     {"file": "tests/test_b.py", "line": 7}),
    ("py_endpoint", "tests::test_b::test_b_again", "endpoint:GET:/items", "CALLS",
     {"file": "tests/test_b.py", "line": 12}),
    ("py_endpoint", "tests::test_a::test_a", "endpoint:GET:/items", "CALLS",
     {"file": "tests/test_a.py", "line": 5}),
    ("ts_endpoint", "web::b::loadB", "endpoint:GET:/api/items", "CALLS",
     {"file": "web/b.ts", "line": 4}),
    ("ts_event", "src::other::resave", "event_emit:SAVED", "USES",
     {"file": "src/other.ts", "line": 5}),
    ("php_namespace", "src::B", "App", "CONTAINS", {"file": "src/B.php", "line": 4}),
]


class EvidenceSites(unittest.TestCase):
    graphs = {}

    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            for case in {c[0] for c in CASES}:
                cls.graphs[case] = vesk_py.generate(os.path.join(FIXTURES, case))

    def test_each_edge_cites_its_own_site(self):
        for case, src, dst, category, site in CASES:
            with self.subTest(case=case, src=src):
                with CaptureStderr():
                    w = self.graphs[case].why(src, dst, category)
                self.assertTrue(w["found"])
                self.assertEqual([(e["site"], e["basis"]) for e in w["edges"]], [(site, "site")])


if __name__ == "__main__":
    unittest.main()
