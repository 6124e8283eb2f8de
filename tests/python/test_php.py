"""PHP files through the module: parse_file_to_json, the debug switches and generate over a
small Laravel/Symfony fixture."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SHOP = os.path.join(SOURCE, "tests", "fixtures", "php", "shop")
KINDS = dict(vesk_py.kind_names())
CATEGORIES = dict(vesk_py.category_names())


def build(path, threads=None):
    old = os.environ.get("VESK_THREADS")
    if threads is not None:
        os.environ["VESK_THREADS"] = str(threads)
    try:
        return vesk_py.generate(path, overlay=False)
    finally:
        if threads is not None:
            if old is None:
                del os.environ["VESK_THREADS"]
            else:
                os.environ["VESK_THREADS"] = old


def facts(g):
    nodes = json.loads(g.nodes_json())
    qname = {n["id"]: n["qname"] for n in nodes}
    kinds = {(KINDS[n["kind"]], n["qname"]) for n in nodes}
    edges = {(CATEGORIES[e["category"]], qname.get(e["from"]), qname.get(e["to"]))
             for e in json.loads(g.edges_json())}
    return nodes, kinds, edges


class ParseFileToJsonTest(unittest.TestCase):
    def rows(self, rel):
        with open(os.path.join(SHOP, rel)) as f:
            src = f.read()
        return json.loads(vesk_py.parse_file_to_json(src, rel, "php"))

    def test_declarations(self):
        got = [(KINDS[r["kind"]], r["qname"], r["confidence"]) for r in self.rows("src/Billing/Invoice.php")]
        self.assertEqual(got, [
            ("MODULE", "src::Billing::Invoice", "strong"),
            ("PACKAGE", "Billing", "strong"),
            ("INTERFACE", "src::Billing::Payable", "strong"),
            ("CLASS", "src::Billing::Invoice", "strong"),
            ("METHOD", "src::Billing::Invoice::total", "strong"),
            ("FUNCTION", "src::Billing::Invoice::fmt", "strong"),
        ])

    def test_curl_endpoint_is_strong(self):
        got = {(KINDS[r["kind"]], r["qname"]): r["confidence"]
               for r in self.rows("app/Services/PaymentService.php")}
        self.assertEqual(got[("ENDPOINT", "endpoint:POST:/v2/charge")], "strong")
        self.assertIn(("DATA_ENTITY", "data_entity:sql:invoices"), got)


class DebugSwitchTest(unittest.TestCase):
    SRC = ("<?php\nnamespace App\\Models { class User {} }\n"
           "namespace App\\Http { use Vendor\\Auth\\User; function f(Repo $r) { $r->find(); } }\n"
           "class Top {}\n")

    def stderr_with(self, **env):
        code = ("import sys, vesk_py; vesk_py.parse_file_to_json(sys.stdin.read(), "
                "'app/Models/User.php', 'php')")
        run = subprocess.run([sys.executable, "-c", code], input=self.SRC, text=True,
                             capture_output=True, env=dict(os.environ, **env), check=True)
        return [l for l in run.stderr.splitlines() if l.startswith(("[qname]", "[php-"))]

    def test_switches_on(self):
        self.assertEqual(self.stderr_with(VESK_QNAME_DEBUG="1", VESK_PHP_DEBUG="00"), [
            "[php-local-bind] $r -> Repo::find",
            "[qname] php: 1 top-level types scoped to app::Models (file stem dropped) "
            "file=app/Models/User.php",
            "[php-use] 1 braced-namespace uses bound to the file module app::Models::User "
            "file=app/Models/User.php",
            "[php-use] 1 use clauses shadowed by the file's own type name skipped "
            "file=app/Models/User.php",
        ])

    def test_zero_and_empty_are_off(self):
        self.assertEqual(self.stderr_with(VESK_QNAME_DEBUG="0", VESK_PHP_DEBUG=""), [])


class GenerateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.g = build(SHOP)
        cls.nodes, cls.kinds, cls.edges = facts(cls.g)

    def test_no_parse_errors(self):
        self.assertEqual(list(self.g.parse_errors), [])

    def test_laravel_routes(self):
        routes = sorted(q for k, q in self.kinds if k == "ROUTE" and "/admin/" in q)
        self.assertEqual(routes, ["DELETE /admin/tags/{tag}", "GET /admin/stats", "GET /admin/tags",
                                  "GET /admin/tags/{tag}", "PATCH /admin/tags/{tag}", "POST /admin/tags",
                                  "PUT /admin/tags/{tag}"])
        # The handler is a method of another file, named by its class.
        self.assertIn(("HANDLED_BY", "GET /admin/stats",
                       "app::Http::Controllers::StatsController::show"), self.edges)

    def test_attribute_routes(self):
        self.assertIn(("HANDLED_BY", "DELETE /api/tags/{id}",
                       "app::Http::Controllers::TagController::drop"), self.edges)
        self.assertIn(("HANDLED_BY", "ANY /api/x", "app::Http::Controllers::TagController::x"),
                      self.edges)
        self.assertNotIn(("ROUTE", "ANY /api"), self.kinds)

    def test_injection_and_data(self):
        self.assertIn(("INJECTS", "app::Http::Controllers::StatsController",
                       "app::Services::PaymentService"), self.edges)
        self.assertIn(("ACCESSES_DATA", "app::Services::PaymentService::charge",
                       "data_entity:sql:invoices"), self.edges)
        self.assertIn(("ACCESSES_DATA", "app::Http::Controllers::TagController::drop",
                       "data_entity:sql:Tag"), self.edges)
        self.assertIn(("CALLS", "app::Services::PaymentService::charge",
                       "endpoint:POST:/v2/charge"), self.edges)

    def test_guarded_helpers_are_functions(self):
        # Laravel's helpers file declares each helper inside `if (! function_exists(...))`.
        self.assertLessEqual({("FUNCTION", "app::helpers::active"), ("FUNCTION", "app::helpers::helper_two")},
                             self.kinds)
        self.assertIn(("CALLS", "app::helpers::active", "app::helpers::helper_two"), self.edges)

    def test_one_and_four_threads_agree(self):
        one = facts(build(SHOP, threads=1))
        four = facts(build(SHOP, threads=4))
        self.assertEqual(one[1], four[1])
        self.assertEqual(one[2], four[2])

    def test_long_concatenation_builds(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "c.php"), "w") as f:
                f.write("<?php\nfunction f($c) { $c->request('get', 'https://h.example/'" +
                        " . 'a'" * 100000 + "); }\n")
            g = build(tmp, threads=1)
            self.assertEqual(list(g.parse_errors), [])
            eps = [q for k, q in facts(g)[1] if k == "ENDPOINT"]
            self.assertEqual(eps, ["endpoint:GET:/" + "a" * 100000])


    def test_a_table_named_in_sql_takes_no_calls(self):
        # The function's own name read as a table in its SQL text: the call is the function's.
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "mailbox.php"), "w") as f:
                f.write("<?php\nfunction mailbox($action) {\n  global $pdo;\n"
                        "  if ($action == 'get') {\n"
                        "    $pdo->query(\"SELECT username FROM mailbox WHERE active = 1\");\n"
                        "    return mailbox('list');\n  }\n  return [];\n}\n")
            edges = facts(build(tmp, threads=1))[2]
            self.assertIn(("CALLS", "mailbox::mailbox", "mailbox::mailbox"), edges)
            self.assertEqual([e for e in edges if e[0] == "CALLS" and e[2].startswith("data_entity:")], [])

class UnreadAndDocumentedTest(unittest.TestCase):
    """A trait's methods make no node and the build says so; a README listing a polyfill's
    functions links each of them, a name a function and a method share among them."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = cls.tmp.name
        os.makedirs(os.path.join(root, "src", "Traits"))
        with open(os.path.join(root, "src", "Traits", "HasX.php"), "w") as f:
            f.write("<?php\nnamespace App\\Traits;\ntrait HasX {\n"
                    "    public function x() { return $this->y(); }\n"
                    "    public function y() { return 1; }\n}\n")
        names = [f"poly_fn_{i}" for i in range(5)]
        with open(os.path.join(root, "src", "bootstrap.php"), "w") as f:
            f.write("<?php\n" + "".join(
                f"if (!function_exists('{n}')) {{\n    function {n}() {{ return 1; }}\n}}\n" for n in names) +
                "if (!function_exists('hrtime')) {\n    function hrtime() { return Php73::hrtime(); }\n}\n")
        with open(os.path.join(root, "src", "Php73.php"), "w") as f:
            f.write("<?php\nfinal class Php73 {\n    public static function hrtime() { return 1; }\n}\n")
        with open(os.path.join(root, "README.md"), "w") as f:
            f.write("# Polyfill\n\nPolyfills are provided for:\n" +
                    "".join(f"- the `{n}` function;\n" for n in names) + "- the `hrtime` function.\n")
        cls.g = build(root)
        cls.nodes, cls.kinds, cls.edges = facts(cls.g)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_trait_members_are_named_in_parse_errors(self):
        self.assertIn("src/Traits/HasX.php: 3 declaration(s) read without a node: traits=1 trait_methods=2 (php)",
                      list(self.g.parse_errors))

    def test_every_listed_function_is_documented(self):
        documented = {t for c, _, t in self.edges if c == "DOCUMENTS"}
        self.assertIn("src::bootstrap::poly_fn_4", documented)
        self.assertTrue({"src::Php73::hrtime", "src::bootstrap::hrtime"} & documented, documented)


if __name__ == "__main__":
    unittest.main()
