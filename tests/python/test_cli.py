"""Programs and commands through generate_many: a typer command bound to its function, an
argparse subcommand bound to its set_defaults function, Spectre and Kotlin picocli commands
bound to their classes, a setup.py console script, a command a pyproject installs in one
repository, called by a spawn in another, joined by CLI_INVOKES; secrets stay out of the
stored argument lists; commands named after their own function bound to it; equal graphs at 1
and 4 workers."""
import json
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "cli")

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate_many(sys.argv[1:])
nodes = json.loads(g.nodes_json())
cells = {n["qname"]: g.node_cells(n["id"]) for n in nodes
         if (n.get("qname") or "").startswith("cli_invoke:")}
print(json.dumps({"nodes": g.nodes_json(), "edges": g.edges_json(), "cells": cells,
                  "categories": vesk_py.category_names()}))
"""


def build(threads=1):
    env = dict(os.environ, VESK_THREADS=str(threads))
    repos = [os.path.join(FIXTURES, c) for c in ("tools", "app", "commands")]
    p = subprocess.run([sys.executable, "-c", CHILD, *repos], env=env, capture_output=True,
                       text=True, check=True)
    return json.loads(p.stdout.strip().splitlines()[-1]), p.stderr


class CliTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out, cls.err = build()
        nodes, edges = json.loads(cls.out["nodes"]), json.loads(cls.out["edges"])
        ids = {n["id"]: n.get("qname") for n in nodes}
        names = {i: name for i, name in cls.out["categories"]}
        cls.edges = {(names[e["category"]], ids.get(e["from"]), ids.get(e["to"])) for e in edges}

    def test_spawn_pairs_with_the_installed_command(self):
        self.assertIn(("CLI_INVOKES", "cli_invoke:fmt-check", "cli:fmt-check"), self.edges)
        self.assertIn("[cli-decl] manifest bins=1 (pyproject=1 setup=0 npm=0 cargo=0) "
                      "path=pyproject.toml\n", self.err)

    def test_declared_command_is_bound_to_its_function(self):
        self.assertIn(("HANDLED_BY", "cli:show-stats", "fmtcheck::app::show_stats"), self.edges)
        self.assertIn("[cli-decl] python=typer:1 handler_refs=1 path=fmtcheck/app.py\n", self.err)

    def test_command_named_after_its_function_is_bound_to_it(self):
        kinds = {n.get("qname"): n.get("kind") for n in json.loads(self.out["nodes"])}
        cases = [("cli:prepare", "release::tasks::prepare"),
                 ("cli:build", "release::build::build"),
                 ("cli:release-notes", "release::tasks::release_notes")]
        for command, function in cases:
            with self.subTest(command=command):
                self.assertIn(("HANDLED_BY", command, function), self.edges)
                self.assertEqual(kinds[function], kinds["fmtcheck::app::show_stats"])
        self.assertFalse([e for e in self.edges if e[0] == "HANDLED_BY" and e[1] == e[2]])

    def test_argparse_subcommand_is_handled_by_its_set_defaults_function(self):
        self.assertIn(("HANDLED_BY", "cli:migrate", "fmtcheck::admin::run_migrations"), self.edges)
        self.assertIn("[cli-decl] python=argparse:2 handler_refs=1 path=fmtcheck/admin.py\n", self.err)

    def test_setup_py_console_script_is_a_command(self):
        self.assertIn("[cli-decl] manifest bins=1 (pyproject=0 setup=1 npm=0 cargo=0) "
                      "path=setup.py\n", self.err)
        qnames = {n.get("qname") for n in json.loads(self.out["nodes"])}
        self.assertIn("cli:fmt-lint", qnames)

    def test_kotlin_picocli_command_reports_as_java(self):
        self.assertIn(("HANDLED_BY", "cli:lint-all", "lint::LintAll"), self.edges)
        self.assertIn("[cli-decl] java=picocli:1 handler_refs=1 path=lint/Lint.kt\n", self.err)

    def test_spectre_command_is_handled_by_its_class(self):
        self.assertIn(("HANDLED_BY", "cli:serve", "Admin::ServeCommand"), self.edges)
        self.assertIn("[cli-decl] csharp=spectre:1 handler_refs=1 path=Admin/Program.cs\n", self.err)

    def test_secret_never_reaches_the_graph(self):
        payloads = [json.loads(p) for k, p in self.out["cells"]["cli_invoke:psql"] if k == 1]
        self.assertEqual(payloads, [{"bin": "psql", "argv": [["-h", "db", "--password", "***"]]}])
        self.assertEqual([json.loads(p) for k, p in self.out["cells"]["cli_invoke:fmt-check"] if k == 1],
                         [{"bin": "fmt-check", "argv": [["--all"]]}])

    def test_thread_count_gives_equal_graphs(self):
        four, _ = build(4)
        self.assertEqual(json.loads(four["nodes"]), json.loads(self.out["nodes"]))
        self.assertEqual(sorted(json.loads(four["edges"]), key=json.dumps),
                         sorted(json.loads(self.out["edges"]), key=json.dumps))


if __name__ == "__main__":
    unittest.main()
