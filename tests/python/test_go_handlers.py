"""Go route handlers named by a package-level function bind to it in whichever file of its
package it is defined, for every Go router, as a call to it does."""
import json
import os
import shutil
import tempfile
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


class MethodValueHandlers(unittest.TestCase):
    """A method value handler (`users.List`) binds to the method of its variable's type, the
    variable typed where the route is registered, whatever other type has a method of that
    name; where the type is not known, nothing binds."""

    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as cap:
            cls.g = vesk_py.generate(os.path.join(FIXTURES, "receiver_handlers"), overlay=False)
        cls.lines = cap.lines
        cls.handlers = handler_qnames(cls.g)

    def test_the_handler_is_its_receivers_method(self):
        kCases = [
            # (case, route, the one handler qname)
            ("a local built by &T{}", "GET /users", "handler::user::UserHandler::List"),
            ("a local built by T{}", "GET /tasks", "handler::task::TaskHandler::List"),
            ("a name only one type has", "POST /users", "handler::user::UserHandler::Store"),
            ("a local built by new(T)", "GET /fresh", "handler::user::UserHandler::List"),
            ("a constructor's result", "GET /built", "handler::task::TaskHandler::List"),
            ("a parameter", "GET /param", "handler::task::TaskHandler::List"),
            ("a package variable", "GET /shared", "handler::task::TaskHandler::List"),
            ("a method promoted from an embedded struct", "GET /health", "handler::user::Base::Health"),
            ("inside a group's block", "GET /v1/users/:id", "handler::user::UserHandler::Get"),
            ("its namesake inside the group", "GET /v1/tasks/:id", "handler::task::TaskHandler::Get"),
            ("a struct field of a pointer type", "GET /field/users", "handler::user::UserHandler::List"),
            ("a struct field of a value type", "GET /field/tasks", "handler::task::TaskHandler::Get"),
            ("a local of the type's own package, echo", "GET /articles",
             "handler::article::ArticleHandler::List"),
        ]
        for label, route, handler in kCases:
            with self.subTest(case=label):
                self.assertEqual(self.handlers.get(route), {handler})

    def test_an_untyped_receiver_binds_no_namesake(self):
        self.assertIsNone(self.handlers.get("GET /unknown"))

    def test_the_typed_bindings_are_counted(self):
        self.assertIn("[go-handlers] method-value handlers bound by their variable's type: 13 "
                      "(promoted=1) field chains left untyped=0 variables left untyped=1", self.lines)


class FieldChainHandlers(unittest.TestCase):
    """A method value's receiver is typed through package variables read from another package's
    field chains (`baseApi = api.ApiGroupApp.SystemApiGroup.BaseApi`) and through the package a
    field's type names (`*controller_admin.BadgeController` beside `*controller.BadgeController`);
    a namesake method of another type is never the handler, and what stays untyped is counted."""

    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as cap:
            cls.g = vesk_py.generate(os.path.join(FIXTURES, "field_chain_handlers"), overlay=False)
        cls.lines = cap.lines
        cls.handlers = handler_qnames(cls.g)

    def test_the_handler_is_the_chain_types_method(self):
        kCases = [
            # (case, route, the one handler qname)
            ("a package variable read through another package's field chain", "POST /login",
             "api::v1::system::base::BaseApi::Login"),
            ("the same variable, a method no other type has", "POST /captcha",
             "api::v1::system::base::BaseApi::Captcha"),
            ("the namesake method of the other group's type", "POST /files/login",
             "api::v1::example::enter::FileApi::Login"),
            ("a variable holding the group, read through its own chain", "GET /files",
             "api::v1::example::enter::FileApi::List"),
            ("a chain from a package variable at the route", "GET /users",
             "api::v1::system::base::UserApi::List"),
            ("a local read through the chain", "GET /local/users",
             "api::v1::system::base::UserApi::List"),
            ("a field typed by one package", "GET /badges",
             "controller::badge::BadgeController::GetBadgeList"),
            ("a field typed by the namesake's package", "GET /admin/badges",
             "controller_admin::badge::BadgeController::GetBadgeList"),
        ]
        for label, route, handler in kCases:
            with self.subTest(case=label):
                self.assertEqual(self.handlers.get(route), {handler})

    def test_the_parse_cache_keeps_what_types_them(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "repo")
            shutil.copytree(os.path.join(FIXTURES, "field_chain_handlers"), root)
            with CaptureStderr():
                vesk_py.generate(root, incremental=True, overlay=False)
                again = vesk_py.generate(root, incremental=True, overlay=False)
        self.assertEqual(handler_qnames(again), self.handlers)

    def test_a_value_of_an_outside_package_stays_untyped_and_counted(self):
        self.assertIsNone(self.handlers.get("GET /mystery"))
        self.assertIn("[go-handlers] method-value handlers bound by their variable's type: 8 "
                      "(promoted=0) field chains left untyped=0 variables left untyped=1", self.lines)


if __name__ == "__main__":
    unittest.main()
