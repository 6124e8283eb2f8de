"""Data entities through generate: SQL in string literals reached from the functions that hold
them, migration files and migrations in code, Prisma schemas; equal graphs at 1 and 4
workers."""
import json
import os
import subprocess
import sys
import unittest
from types import SimpleNamespace

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "data")

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate(sys.argv[1])
why = g.why(sys.argv[2], sys.argv[3]) if len(sys.argv) > 3 else None
nodes = json.loads(g.nodes_json())
cells = {n["qname"]: g.node_cells(n["id"]) for n in nodes if n.get("kind") == 36}
print(json.dumps({"nodes": g.nodes_json(), "edges": g.edges_json(), "why": why, "cells": cells},
                 default=str))
"""


def build(case, *why, threads=1, debug=False):
    env = dict(os.environ, VESK_THREADS=str(threads))
    env.pop("VESK_DATA_DEBUG", None)
    if debug:
        env["VESK_DATA_DEBUG"] = "1"
    p = subprocess.run([sys.executable, "-c", CHILD, os.path.join(FIXTURES, case), *why], env=env,
                       capture_output=True, text=True, check=True)
    out = json.loads(p.stdout.strip().splitlines()[-1])
    return SimpleNamespace(nodes=json.loads(out["nodes"]), edges=json.loads(out["edges"]),
                           why=out["why"], err=p.stderr, cells=out["cells"])


def accesses(r):
    ids = {n["id"]: n.get("qname") for n in r.nodes}
    return {(ids.get(e["from"]), ids.get(e["to"])) for e in r.edges if e["category"] == 18}


class SqlLiteralTest(unittest.TestCase):
    def test_concatenated_insert_is_a_write_from_its_function(self):
        r = build("sql_literals", "record", "data_entity:sql:audit_events")
        self.assertIn(("src::audit::record", "data_entity:sql:audit_events"), accesses(r))
        self.assertEqual(r.why["edges"][0]["emitter"], "extractor:data_entities")
        self.assertIn("[data-access] rehomed fn=3 module_kept=0 modes read=2 write=1", r.err)
        self.assertNotIn("[data-entity]", r.err)

    def test_cte_names_are_not_tables(self):
        r = build("sql_literals", debug=True)
        reached = {t for f, t in accesses(r) if f == "src::report::totals"}
        self.assertEqual(reached, {"data_entity:sql:payments", "data_entity:sql:refunds"})
        self.assertIn("[data-entity] literals=1 sql=1 tables=payments@2,refunds@2 ctes=1 "
                      "collections=- rejected_fn=0 rejected_fmt=0", r.err)

    def test_threads_give_equal_graphs(self):
        for case in ("sql_literals", "migrations", "prisma_mixed"):
            one, four = build(case, threads=1), build(case, threads=4)
            self.assertEqual((one.nodes, one.edges, one.cells), (four.nodes, four.edges, four.cells))


def qnames(nodes):
    return {n.get("qname") for n in nodes}


class MigrationTest(unittest.TestCase):
    def test_sql_file_and_django_migration(self):
        r = build("migrations")
        q = qnames(r.nodes)
        self.assertIn("data_entity:sql:Sessions", q)
        self.assertNotIn("data_entity:sql:ghost", q)
        self.assertIn("[migrations] file=db/migrate/0003_sessions.up.sql framework=golang-migrate "
                      "tables=1 ddl=create", r.err)
        self.assertEqual([x for x in q if x and x.lower() == "data_entity:sql:order"],
                         ["data_entity:sql:Order"])
        self.assertIn("[migrations] dsl framework=django tables=1", r.err)


class PrismaTest(unittest.TestCase):
    def test_schema_without_provider_among_disagreeing_ones(self):
        r = build("prisma_mixed")
        self.assertIn("[orm-prisma] models=1 mapped=1 provider=postgresql datasource=here "
                      "file=a/schema.prisma", r.err)
        self.assertIn("[orm-prisma] models=1 mapped=0 provider=- datasource=none "
                      "file=c/models.prisma", r.err)
        self.assertEqual(r.cells["data_entity:sql:User"], [[1, '{"orm":"prisma","table":"users"}']])
        self.assertIn("data_entity:sql:Ledger", qnames(r.nodes))

    def test_schema_learns_the_repository_provider(self):
        r = build("prisma_shared")
        self.assertIn("data_entity:nosql:Event", qnames(r.nodes))
        self.assertIn("[orm-prisma] models=1 mapped=0 provider=mongodb datasource=repo "
                      "file=models/events.prisma", r.err)



class ModelTableTest(unittest.TestCase):
    """A model and the table its framework maps it to are one entity, found by the table."""

    def test_model_and_its_table_are_one_entity(self):
        r = build("model_tables")
        entities = sorted(n["qname"] for n in r.nodes if n.get("kind") == 36)
        self.assertEqual(entities, ["data_entity:sql:COUNTRY", "data_entity:sql:accounts",
                                    "data_entity:sql:categories", "data_entity:sql:legacy_people",
                                    "data_entity:sql:posts"])
        ids = {n["id"]: n.get("qname") for n in r.nodes}
        defines = {(ids.get(e["from"]), ids.get(e["to"])) for e in r.edges if e["category"] == 1}
        for model, table in (("app::models::account::Account", "accounts"),
                             ("app::models::person::Person", "legacy_people"),
                             ("app::models::category::Category", "categories")):
            self.assertIn((model, "data_entity:sql:" + table), defines)
        # Who touches table accounts: the controller's query as well as the migration.
        touching = {f for f, t in accesses(r) if t == "data_entity:sql:accounts"}
        self.assertIn("app::controllers::accounts_controller::AccountsController::index", touching)
        self.assertIn(("app::controllers::accounts_controller::AccountsController::index",
                       "data_entity:sql:legacy_people"), accesses(r))
        self.assertIn("[entity-table] models joined to their table's entity: 5; "
                      "names joined across letter case: 0", r.err)

    def test_threads_give_equal_graphs(self):
        one, four = build("model_tables", threads=1), build("model_tables", threads=4)
        self.assertEqual((one.nodes, one.edges, one.cells), (four.nodes, four.edges, four.cells))


class EntityNameTest(unittest.TestCase):
    """One entity per table, named after the table, and none from what is no model and no table."""

    CASES = (
        # EF Core: ToTable in OnModelCreating, and in a configuration class of another file.
        ("efcore", ["data_entity:sql:Catalog", "data_entity:sql:Orders"],
         {("Shop::Data::ShopContext", "Orders"), ("Migrations::20240101_Init", "Orders"),
          ("Shop::Data::CatalogContext", "Catalog"), ("Shop::Data::CatalogItemConfiguration", "Catalog")}),
        # JPA's default physical name is the class name in snake case.
        ("jpa_default", ["data_entity:sql:order_line"], set()),
        # A Django migration's model_name names the model.
        ("django_model_name", ["data_entity:sql:Bookmark"],
         {("bookmarks::migrations::0002_bookmark_title", "Bookmark")}),
        # Only receivers that name a class of the app are models.
        ("ruby_receivers", ["data_entity:sql:Account", "data_entity:sql:Family", "data_entity:sql:Item",
                            "data_entity:sql:Kit"],
         {("app::services::exporter::Exporter::run", "Account")}),
        # A JPQL join takes an association path, not a table.
        ("jpql_paths", ["data_entity:sql:Customer", "data_entity:sql:Order", "data_entity:sql:order_items",
                        "data_entity:sql:orders"], set()),
    )

    def test_entities_by_case(self):
        for case, entities, touching in self.CASES:
            with self.subTest(case=case):
                r = build(os.path.join("entity_names", case))
                self.assertEqual(sorted(n["qname"] for n in r.nodes if n.get("kind") == 36), entities)
                got = accesses(r)
                for who, table in touching:
                    self.assertIn((who, "data_entity:sql:" + table), got)

    def test_table_name_finds_the_entity(self):
        p = subprocess.run([sys.executable, "-c", "import json, sys, vesk_py; g = vesk_py.generate(sys.argv[1]); "
                            "print(json.dumps([r['qname'] for r in g.find('Orders', kinds=['DATA_ENTITY'])['results']]))",
                            os.path.join(FIXTURES, "entity_names", "efcore")], capture_output=True, text=True, check=True)
        self.assertIn("data_entity:sql:Orders", json.loads(p.stdout.strip().splitlines()[-1]))


if __name__ == "__main__":
    unittest.main()
