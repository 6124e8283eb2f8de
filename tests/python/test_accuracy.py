"""Facts of small repositories shaped like real services: which functions construct gRPC
clients, the prefixes routes are served under, the handlers routes are bound to."""
import json
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "accuracy")

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate(sys.argv[1])
cats = {i: n for i, n in vesk_py.category_names()}
nodes = json.loads(g.nodes_json())
names = {n["id"]: n.get("qname") for n in nodes}
edges = [[cats[e["category"]], names.get(e["from"]), names.get(e["to"])]
         for e in json.loads(g.edges_json())]
print(json.dumps({"nodes": nodes, "edges": edges}))
"""


def build(case):
    p = subprocess.run([sys.executable, "-c", CHILD, os.path.join(FIXTURES, case)],
                       capture_output=True, text=True, check=True)
    out = json.loads(p.stdout.strip().splitlines()[-1])
    return out["nodes"], {tuple(e) for e in out["edges"]}, p.stderr


def qnames(nodes, kind=None):
    return {n.get("qname") for n in nodes if kind is None or n.get("kind") == kind}


def edges_of(edges, category):
    return {(f, t) for c, f, t in edges if c == category}


ROUTE, GRPC_CLIENT = 5, 12


class AccuracyTest(unittest.TestCase):
    def test_grpc_stub_declarations_are_no_clients(self):
        nodes, edges, _ = build("grpc_stub_declarations")
        self.assertEqual(qnames(nodes, GRPC_CLIENT), {"grpc_client:CartService", "grpc_client:Greeter"})
        # Only the functions that construct a stub use it; generated and declaring files don't.
        self.assertEqual({(f, t) for f, t in edges_of(edges, "USES") if t.startswith("grpc_client:")},
                         {("checkout::main::checkout", "grpc_client:CartService"),
                          ("legacy::greeter_stub::greet", "grpc_client:Greeter")})
        self.assertFalse([e for e in edges if e[2] and e[2].startswith("grpc_client:")
                          and e[1] and e[1].startswith("gen::")])


    def test_csharp_route_groups_in_locals(self):
        nodes, edges, _ = build("csharp_route_groups")
        self.assertEqual(qnames(nodes, ROUTE), {"GET /api/orders/{id}", "POST /api/orders/v2",
                                                "GET /admin/stats", "GET /catalog/items/{id}",
                                                "GET /items"})
        self.assertIn(("GET /catalog/items/{id}", "Shop::CatalogEndpoints::MapCatalog"),
                      edges_of(edges, "HANDLED_BY"))


    def test_csharp_actions_without_templates_use_the_conventional_route(self):
        nodes, edges, _ = build("csharp_conventional_actions")
        self.assertEqual(qnames(nodes, ROUTE), {"GET /home", "GET /home/index", "GET /home/privacy",
                                                "POST /feedback", "ANY /api/orders", "GET /api/orders"})
        handled = edges_of(edges, "HANDLED_BY")
        self.assertIn(("GET /home", "Web::Controllers::HomeController::Index"), handled)
        self.assertIn(("GET /home/privacy", "Web::Controllers::HomeController::Privacy"), handled)

    def test_bare_handler_names_bind_to_the_enclosing_type_file_and_namespace(self):
        _, edges, _ = build("csharp_bare_handlers")
        self.assertEqual({(f, t) for f, t in edges_of(edges, "HANDLED_BY") if f.split()[0] in
                          ("GET", "POST", "DELETE")},
                         {("GET /items/{id}", "Shop::Items::ItemsEndpoints::GetItemById"),
                          ("POST /items", "Shop::Items::ItemsEndpoints::CreateItem"),
                          ("DELETE /items/{id}", "Shop::Items::Handlers::DeleteItem")})

    def test_spring_class_mapping_is_a_prefix_of_its_methods(self):
        nodes, _, _ = build("spring_class_mappings")
        self.assertEqual(qnames(nodes, ROUTE), {"GET /owners/{ownerId}", "POST /owners", "ANY /legacy"})

    def test_python_router_root_keeps_the_slash(self):
        nodes, _, _ = build("python_router_slash")
        self.assertEqual(qnames(nodes, ROUTE), {"GET /items/", "GET /items/{item_id}", "GET /admin/"})

    def test_python_overloads_are_represented_by_the_implementation(self):
        nodes, _, _ = build("python_overloads")
        spans = {n["qname"]: (n["start_line"], n["end_line"]) for n in nodes if n["kind"] in (3, 4)}
        self.assertEqual(spans, {"pkg::convert::parse": (9, 12), "pkg::convert::Codec::encode": (20, 22),
                                 "pkg::stubs::only": (5, 5)})

    def test_requirements_txt_marks_a_python_service(self):
        nodes, edges, _ = build("python_requirements_services")
        self.assertTrue({"project:orders", "project:billing"} <= qnames(nodes))
        self.assertEqual(edges_of(edges, "HANDLED_BY"),
                         {("GET /health @orders", "orders::main::health"),
                          ("GET /health @billing", "billing::main::health")})

    def test_typescript_folder_imports_reach_the_index_and_its_reexports(self):
        _, edges, _ = build("ts_directory_imports")
        self.assertIn(("src::pages::items", "src::client::index"), edges_of(edges, "IMPORTS"))
        calls = edges_of(edges, "CALLS")
        self.assertIn(("src::pages::items::loadItems", "src::client::services::ItemsService::readItems"), calls)
        self.assertIn(("src::pages::items::loadItems", "src::client::models::itemLabel"), calls)

    def test_root_cmake_project_reads_its_compile_database_once(self):
        _, _, err = build("cmake_root_database")
        warnings = [l for l in err.splitlines() if l.startswith("[c-includes] warning: skipped malformed")]
        self.assertEqual(len(warnings), 1, err)

    def test_template_base_with_a_trailing_slash_joins_at_one_slash(self):
        nodes, _, _ = build("ts_template_base")
        endpoints = {q for q in qnames(nodes) if q and q.startswith("endpoint:")}
        self.assertEqual(endpoints, {"endpoint:GET:/api/v1${…}", "endpoint:GET:/api/v1/items"})

    def test_service_map_links_projects_through_contracts(self):
        code = ("import json, sys, vesk_py\n"
                "m = vesk_py.generate(sys.argv[1]).service_map()\n"
                "print(json.dumps({'services': [s['id'] for s in m['services']],\n"
                "                  'links': [[l['from'], l['to'], l['mechanism'], l['channel']]\n"
                "                            for l in m['links']]}))\n")
        p = subprocess.run([sys.executable, "-c", code, os.path.join(FIXTURES, "service_map_contracts")],
                           capture_output=True, text=True, check=True)
        m = json.loads(p.stdout.strip().splitlines()[-1])
        self.assertEqual(m["services"], [".", "cart", "checkout"])
        self.assertEqual(m["links"], [["checkout", "cart", "GRPC_CALLS", "CartService"]])
        _, edges, _ = build("service_map_contracts")
        self.assertEqual(edges_of(edges, "TESTS"), set())

    def test_csharp_global_usings_open_the_grpc_gate_of_their_project(self):
        nodes, edges, _ = build("csharp_global_usings")
        self.assertIn("grpc_client:Cart @Orders", qnames(nodes, GRPC_CLIENT))
        self.assertIn(("grpc_client:Cart @Orders", "grpc:shop.v1.Cart"), edges_of(edges, "GRPC_CALLS"))

    def test_csharp_servers_found_through_any_form_of_project_usings(self):
        # b's usings are parted by no-break spaces, c's are an item of its project file; a's
        # backend-for-frontend calls both.
        code = ("import json, sys, vesk_py\n"
                "m = vesk_py.generate(sys.argv[1]).service_map()\n"
                "print(json.dumps([[l['from'], l['to'], l['mechanism'], l['channel']] for l in m['links']]))\n")
        p = subprocess.run([sys.executable, "-c", code, os.path.join(FIXTURES, "csharp_project_usings")],
                           capture_output=True, text=True, check=True)
        links = json.loads(p.stdout.strip().splitlines()[-1])
        self.assertEqual(sorted(tuple(l) for l in links if l[2] == "GRPC_CALLS"),
                         [("a", "b", "GRPC_CALLS", "Basket"), ("a", "c", "GRPC_CALLS", "Ordering")])
        nodes, edges, _ = build("csharp_project_usings")
        self.assertEqual({q for q in qnames(nodes) if q and q.startswith("grpc_server:")},
                         {"grpc_server:Basket @b", "grpc_server:Ordering @c"})


if __name__ == "__main__":
    unittest.main()
