"""Go route handlers named by a package-level function bind to it in whichever file of its
package it is defined, for every Go router, as a call to it does."""
import json
import os
import unittest

import vesk_py
from test_build import CaptureStderr
from test_go import routes_and_handlers

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "go",
                       "package_handlers")


def handler_qnames(g):
    nodes = {n["id"]: n["qname"] for n in json.loads(g.nodes_json())}
    cats = dict(vesk_py.category_names())
    out = {}
    for e in json.loads(g.edges_json()):
        if cats[e["category"]] == "HANDLED_BY" and e["from"] in nodes and e["to"] in nodes:
            out.setdefault(nodes[e["from"]], set()).add(nodes[e["to"]])
    return out


class PackageFunctionHandlers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(FIXTURE, overlay=False)
        cls.handlers = handler_qnames(cls.g)

    def test_a_handler_binds_in_any_file_of_its_package(self):
        kCases = [
            # (case, route, the one handler qname)
            ("gin, the package's first file", "POST /auth", "api::auth::GetAuth"),
            ("gin, another file of the package", "POST /upload", "api::upload::UploadImage"),
            ("gin, the package's last file", "GET /tags", "api::v1_tag::GetTags"),
            ("echo", "GET /e/upload", "api::upload::UploadImage"),
            ("chi", "GET /c/upload", "api::upload::UploadImage"),
            ("fiber", "GET /f/upload", "api::upload::UploadImage"),
            ("gorilla", "POST /g/upload", "api::upload::UploadImage"),
            ("net/http", "ANY /n/upload", "api::upload::UploadImage"),
            ("a bare name of a sibling file", "GET /home", "web::pages::home"),
            ("a bare call in a function-literal handler", "GET /about", "web::pages::about"),
            ("a package call in a function-literal handler", "GET /inline", "api::v1_tag::GetTags"),
        ]
        for label, route, handler in kCases:
            with self.subTest(case=label):
                self.assertEqual(self.handlers.get(route), {handler})

    def test_a_namesake_of_another_package_is_never_the_handler(self):
        got = {h for hs in self.handlers.values() for h in hs}
        self.assertEqual(sorted(h for h in got if h.startswith("other::")), [])

    def test_no_route_is_left_without_its_handler(self):
        routes, handlers = routes_and_handlers(self.g)
        self.assertEqual(sorted(r for r in routes if not handlers.get(r)), [])


if __name__ == "__main__":
    unittest.main()
