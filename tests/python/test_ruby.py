"""Ruby files through the module: parse_file_to_json and generate over a small Rails-style
fixture (routes bound to controller methods, ActiveRecord, HTTP clients, requires)."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import build, facts  # noqa: E402

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SHOP = os.path.join(SOURCE, "tests", "fixtures", "ruby", "shop")
KINDS = dict(vesk_py.kind_names())
CATEGORIES = dict(vesk_py.category_names())


def parsed(src, path):
    return [(KINDS[r["kind"]], r["qname"], r["confidence"])
            for r in json.loads(vesk_py.parse_file_to_json(src, path, "ruby"))]


class ParseFileToJsonTest(unittest.TestCase):
    def test_declarations(self):
        with open(os.path.join(SHOP, "lib", "tasks.rb")) as f:
            got = parsed(f.read(), "lib/tasks.rb")
        self.assertEqual(got, [
            ("MODULE", "lib::tasks", "strong"),
            ("PACKAGE", "lib::tasks::Jobs", "strong"),
            ("CLASS", "lib::tasks::Jobs::Sweep", "strong"),
            ("METHOD", "lib::tasks::Jobs::Sweep::run", "strong"),
            ("FUNCTION", "lib::tasks::cleanup", "strong"),
        ])

    def test_http_clients(self):
        got = parsed("class S\n  def f\n    Net::HTTP.get_response(URI('https://s.example.com/status'))\n"
                     "    Faraday.new(url: base)\n  end\nend\n", "app/s.rb")
        self.assertEqual([r for r in got if r[0] == "ENDPOINT"],
                         [("ENDPOINT", "endpoint:GET:/status", "strong")])


class GenerateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.g = build(SHOP)
        cls.nodes, cls.kinds, cls.edges = facts(cls.g)

    def test_no_parse_errors(self):
        self.assertEqual(list(self.g.parse_errors), [])

    def test_routes_bound_to_controller_methods(self):
        self.assertIn(("HANDLED_BY", "GET /api/public/ping",
                       "app::controllers::health_controller::HealthController::ping"), self.edges)
        self.assertIn(("HANDLED_BY", "GET /api/mobile/status",
                       "app::controllers::api::mobile::status_controller::Api::Mobile::"
                       "StatusController::show"), self.edges)
        self.assertIn(("ROUTE", "GET /hello/:name"), self.kinds)

    def test_active_record(self):
        self.assertIn(("DATA_ENTITY", "data_entity:sql:Post"), self.kinds)
        self.assertNotIn(("DATA_ENTITY", "data_entity:sql:Base"), self.kinds)
        self.assertIn(("DEFINES", "app::models::post::Post", "data_entity:sql:Post"), self.edges)
        edges = json.loads(self.g.edges_json())
        qname = {n["id"]: n["qname"] for n in self.nodes}
        accesses = [e for e in edges if CATEGORIES[e["category"]] == "ACCESSES_DATA"
                    and qname.get(e["to"]) == "data_entity:sql:Post"]
        self.assertEqual([qname[e["from"]] for e in accesses], ["app::services::feed::Feed::load"])

    def test_clients_and_requires(self):
        self.assertIn(("CALLS", "app::services::feed::Feed::status", "endpoint:GET:/status"),
                      self.edges)
        self.assertFalse(any(k == "ENDPOINT" and "connection" in q for k, q in self.kinds))
        self.assertIn(("IMPORTS", "app::services::feed", "lib::tasks"), self.edges)

    def test_member_type_binds_instance_variable_calls(self):
        # @cache holds the Store its constructor's default builds.
        self.assertIn(("CALLS", "app::services::feed::Feed::load",
                       "app::services::store::Store::fetch"), self.edges)

    def test_bare_method_names_are_calls(self):
        # A method of the class named without parentheses is called; a parameter or block
        # parameter of that name is not.
        ctl = "app::controllers::avatars_controller::AvatarsController::"
        for caller, callee in (("show", "valid_params"), ("show", "default_avatar_url"),
                               ("due", "total"), ("due", "fee"), ("total", "gravatar_client")):
            self.assertIn(("CALLS", ctl + caller, ctl + callee), self.edges)
        self.assertEqual([e for e in self.edges if e[0] == "CALLS" and e[1] == ctl + "shadowed"], [])

    def test_a_table_named_in_sql_takes_no_calls(self):
        # `versions` is the model's method, though the file's SQL text names a versions table.
        gem = "app::models::gem_release::GemRelease::"
        for caller in ("hosted?", "paren_hosted?"):
            self.assertIn(("CALLS", gem + caller, gem + "versions"), self.edges)
        self.assertIn(("DATA_ENTITY", "data_entity:sql:versions"), self.kinds)
        self.assertEqual([e for e in self.edges if e[0] == "CALLS" and e[2].startswith("data_entity:")], [])

    def test_bare_calls_stay_on_their_side(self):
        # A class method's bare call reaches the class method of that name beside an instance
        # one; an instance method never reaches a class method bare; a class method's block
        # (run on an instance by the framework) keeps the instance method the class alone has.
        rc = "app::models::release_channel::ReleaseChannel::"
        self.assertIn(("CALLS", rc + "build", rc + "self.value_attributes"), self.edges)
        self.assertNotIn(("CALLS", rc + "build", rc + "value_attributes"), self.edges)
        self.assertIn(("CALLS", rc + "prerelease?", rc + "stable"), self.edges)
        self.assertNotIn(("CALLS", rc + "prerelease?", rc + "indexed"), self.edges)
        self.assertIn(("CALLS", rc + "guard", rc + "options_valid?"), self.edges)

    def test_one_and_four_threads_agree(self):
        one = facts(build(SHOP, threads=1))
        four = facts(build(SHOP, threads=4))
        self.assertEqual(one[1], four[1])
        self.assertEqual(one[2], four[2])

    def test_deeply_nested_routes_build(self):
        depth = 20000
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "config"))
            with open(os.path.join(tmp, "config", "routes.rb"), "w") as f:
                f.write("namespace :v do\n" * depth + "get 'x', to: 'a#b'\n" + "end\n" * depth)
            one = build(tmp, threads=1)
            self.assertEqual(list(one.parse_errors), [])
            got = facts(one)
            self.assertIn(("ROUTE", "GET " + "/v" * depth + "/x"), got[1])
            four = facts(build(tmp, threads=4))
            self.assertEqual(got[1], four[1])
            self.assertEqual(got[2], four[2])


if __name__ == "__main__":
    unittest.main()
