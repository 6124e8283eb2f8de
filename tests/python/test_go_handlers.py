"""Go route handlers named by a package-level function bind to it in whichever file of its
package it is defined, for every Go router, as a call to it does."""
import json
import os
import unittest

import vesk_py
from test_build import CaptureStderr
from test_go import routes_and_handlers

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "go")
FIXTURE = os.path.join(FIXTURES, "package_handlers")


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


class MiddlewareBeforeTheHandler(unittest.TestCase):
    """A route's handler is the argument its router runs after every middleware: the last one
    for gin and fiber, the one after the path for echo; middleware is never the handler."""

    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(os.path.join(FIXTURES, "route_middleware"), overlay=False)
        cls.handlers = handler_qnames(cls.g)

    def test_the_handler_is_what_the_router_runs_last(self):
        kCases = [
            # (case, route, the one handler qname)
            ("gin, one middleware", "GET /g/items", "api::items::ListItems"),
            ("gin, two middleware and a comment", "POST /g/items", "api::items::AddItem"),
            ("gin, method first", "DELETE /g/items", "api::items::DropItem"),
            ("gin, a list of verbs", "PUT /g/items", "api::items::AddItem"),
            ("gin, no middleware", "GET /g/one", "api::items::ListItems"),
            ("fiber", "GET /f/items", "api::items::ListItems"),
            ("fiber, method first", "POST /f/items", "api::items::AddItem"),
            ("echo, middleware after the handler", "GET /e/items", "api::items::ListItems"),
            ("echo, method first", "POST /e/items", "api::items::AddItem"),
            ("chi", "GET /c/items", "api::items::ListItems"),
            ("routers of both kinds in one file keep the one after the path", "GET /m/items",
             "api::items::ListItems"),
        ]
        for label, route, handler in kCases:
            with self.subTest(case=label):
                self.assertEqual(self.handlers.get(route), {handler})


if __name__ == "__main__":
    unittest.main()
