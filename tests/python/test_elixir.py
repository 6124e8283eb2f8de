"""Elixir files through the module: parse_file_to_json and generate over a small fixture
(a Phoenix router whose action binds to its controller, documented modules, client calls
that meet a route), bad and deep input."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import build, facts  # noqa: E402
from test_build import CaptureStderr, write_tree  # noqa: E402

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SHOP = os.path.join(SOURCE, "tests", "fixtures", "elixir", "shop")
KINDS = dict(vesk_py.kind_names())
CELLS = dict(vesk_py.cell_type_names())
PLACEHOLDER = "${\u2026}"


def parsed(src, path):
    return [(KINDS[r["kind"]], r["qname"], r["confidence"])
            for r in json.loads(vesk_py.parse_file_to_json(src, path, "elixir"))]


class ParseFileToJsonTest(unittest.TestCase):
    def test_router(self):
        with open(os.path.join(SHOP, "lib", "app_web", "router.ex")) as f:
            got = parsed(f.read(), "lib/app_web/router.ex")
        routes = [q for k, q, c in got if k == "ROUTE"]
        def served(path):
            return [f"GET {path}", f"GET {path}/:id/edit", f"GET {path}/new", f"GET {path}/:id",
                    f"POST {path}", f"PATCH {path}/:id", f"PUT {path}/:id", f"DELETE {path}/:id"]
        self.assertEqual(routes, served("/api/users") + served("/api/users/:user_id/posts") +
                         ["GET /api/me"])
        self.assertTrue(all(c == "medium" for k, q, c in got if k == "ROUTE"))

    def test_clients(self):
        got = parsed('defmodule C do\n  def f(id) do\n    Tesla.post(client, "/orders/#{id}", b)\n'
                     '    Finch.build(:get, "http://stock:4000/api/stock")\n  end\nend\n',
                     "lib/c.ex")
        self.assertEqual([r for r in got if r[0] == "ENDPOINT"], [
            # The walk takes later calls first.
            ("ENDPOINT", "endpoint:GET:/api/stock", "strong"),
            ("ENDPOINT", f"endpoint:POST:/orders/{PLACEHOLDER}", "medium"),
        ])

    def test_bad_input(self):
        # Not UTF-8 and not Elixir: still one MODULE node, no error.
        got = parsed("defmodule \udcff do\n))) end end\n".encode("utf-8", "surrogateescape")
                     .decode("latin-1"), "lib/x.ex")
        self.assertEqual(got[0][:2], ("MODULE", "lib::x"))


class GenerateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as err:
            cls.g = build(SHOP)
        cls.stderr = err.lines
        cls.nodes, cls.kinds, cls.edges = facts(cls.g)

    def test_no_parse_errors(self):
        self.assertEqual(list(self.g.parse_errors), [])

    def test_documented_function(self):
        qname = "lib::shop::items::Shop.Items::all"
        node = [n for n in self.nodes if n["qname"] == qname and KINDS[n["kind"]] == "FUNCTION"]
        self.assertEqual(len(node), 1)
        docs = [p for k, p in self.g.node_cells(node[0]["id"]) if CELLS[k] == "DOC"]
        self.assertEqual(docs, ["Lists all."])
        self.assertIn("[doc] elixir attrs attached=1 moduledoc=0 hidden=1 path=lib/shop/items.ex",
                      self.stderr)
        self.assertIn(("STRUCT", "lib::shop::items::Shop.Items::__struct__"), self.kinds)

    def test_route_action_and_client_pairing(self):
        ctrl = "lib::app_web::controllers::user_controller::AppWeb.UserController"
        self.assertIn(("HANDLED_BY", "GET /api/me", ctrl + "::me"), self.edges)
        self.assertIn(("CALLS", ctrl + "::me", "lib::shop::items::Shop.Items::all"), self.edges)
        client = "lib::shop::stock_client::Shop.StockClient"
        self.assertIn(("CALLS", client + "::profile", "endpoint:GET:/api/me"), self.edges)
        self.assertIn(("HTTP_CALLS", "endpoint:GET:/api/me", "GET /api/me"), self.edges)
        self.assertIn(("CALLS", client + "::stock", "endpoint:GET:/api/stock"), self.edges)
        self.assertIn("[elixir-http-client] 3 endpoints in lib/shop/stock_client.ex", self.stderr)

    def test_one_and_four_threads_agree(self):
        one = facts(build(SHOP, threads=1))
        four = facts(build(SHOP, threads=4))
        self.assertEqual(one[1], four[1])
        self.assertEqual(one[2], four[2])

    def test_deep_list_builds(self):
        depth = 100000
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"lib/deep.ex": "defmodule Deep do\n  def f do\n    g(" + "[" * depth +
                             "]" * depth + ")\n  end\nend\n"})
            with CaptureStderr():
                g = build(tmp, threads=1)
            self.assertEqual(list(g.parse_errors), [])
            self.assertIn(("FUNCTION", "lib::deep::Deep::f"), facts(g)[1])


class CrossLanguageTest(unittest.TestCase):
    def test_elixir_and_clojure_services_pair(self):
        # An Elixir client calls a Clojure route and a Clojure client a Phoenix route.
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {
                "shop/lib/shop/catalog.ex": 'defmodule Shop.Catalog do\n  def item(id) do\n'
                '    Req.get!("http://catalog/api/items/#{id}")\n  end\nend\n',
                "shop/lib/shop_web/router.ex": 'defmodule ShopWeb.Router do\n'
                '  scope "/api", ShopWeb do\n    post "/orders", OrderController, :create\n'
                '  end\nend\n',
                "shop/lib/shop_web/order_controller.ex": "defmodule ShopWeb.OrderController do\n"
                "  def create(conn, _p), do: conn\nend\n",
                "catalog/src/catalog/routes.clj":
                "(ns catalog.routes (:require [clj-http.client :as http]))\n"
                '(defroutes app (GET "/api/items/:id" [id] (str id)))\n'
                '(defn order! [b] (http/post "http://shop/api/orders" {:body b}))\n',
            })
            with CaptureStderr():
                g = build(tmp)
        edges = facts(g)[2]
        item = f"endpoint:GET:/api/items/{PLACEHOLDER}"
        self.assertIn(("CALLS", "shop::lib::shop::catalog::Shop.Catalog::item", item), edges)
        self.assertIn(("HTTP_CALLS", item, "GET /api/items/:id"), edges)
        order = "endpoint:POST:/api/orders"
        self.assertIn(("CALLS", "catalog::src::catalog::routes::order!", order), edges)
        self.assertIn(("HTTP_CALLS", order, "POST /api/orders"), edges)
        ctrl = "shop::lib::shop_web::order_controller::ShopWeb.OrderController"
        self.assertIn(("HANDLED_BY", "POST /api/orders", ctrl + "::create"), edges)


if __name__ == "__main__":
    unittest.main()
