"""Imports bind to code: a module import whose last name only a data source or a table carries
binds nothing, a Go import of another module's package is not the local package of the
same last name, and a Python import starts from the importing package's own root (a src/ folder,
a service folder)."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from test_build import write_tree  # noqa: E402

CATEGORIES = dict(vesk_py.category_names())

CASES = [
    ("python data source", {
        "requirements.txt": "sqlalchemy\nredis\n",
        "app/main.py": "import sqlalchemy\nimport redis\n\nengine = sqlalchemy.create_engine('postgresql://x')\n"
                       "cache = redis.Redis()\n",
    }, []),
    ("go module outside go.mod", {
        "go.mod": "module github.com/me/app\n\ngo 1.21\n",
        "config/config.go": "package config\n\nfunc Load() string { return \"x\" }\n",
        "cmd/main.go": "package main\n\nimport (\n\t\"github.com/me/app/config\"\n"
                       "\tother \"github.com/other/common/config\"\n)\n\n"
                       "func main() {\n\tconfig.Load()\n\tother.Load()\n}\n",
    }, [("cmd::main", "config::config")]),
    # `helper` is defined twice, so no unique name can stand in for the package root.
    ("python src layout", {
        "pyproject.toml": "[project]\nname = \"pkg\"\n",
        "src/pkg/util.py": "def helper():\n    return 1\n",
        "src/pkg/other.py": "def helper():\n    return 2\n",
        "src/pkg/main.py": "from pkg.util import helper\n\n\ndef main():\n    return helper()\n",
    }, [("src::pkg::main", "src::pkg::util")]),
    ("python services with the same package", {
        "orders/requirements.txt": "fastapi\n",
        "orders/app/db.py": "def get_session():\n    return None\n",
        "orders/app/main.py": "from app.db import get_session\n",
        "users/requirements.txt": "fastapi\n",
        "users/app/db.py": "def get_session():\n    return None\n",
        "users/app/main.py": "import app.db\n",
    }, [("orders::app::main", "orders::app::db"), ("users::app::main", "users::app::db")]),
]


class ImportTargetsTest(unittest.TestCase):
    def test_imports_bind_to_code_of_the_repository(self):
        for name, files, want in CASES:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as d:
                write_tree(d, files)
                g = vesk_py.generate(d)
                rows = {r["id"]: r["qname"] for r in json.loads(g.nodes_json())}
                got = [(rows[e["from"]], rows.get(e["to"])) for e in json.loads(g.edges_json())
                       if CATEGORIES[e["category"]] == "IMPORTS"]
                self.assertEqual(sorted(got), want)

    def test_src_layout_binds_the_call(self):
        with tempfile.TemporaryDirectory() as d:
            write_tree(d, CASES[2][1])
            g = vesk_py.generate(d)
            rows = {r["id"]: r["qname"] for r in json.loads(g.nodes_json())}
            calls = [(rows[e["from"]], rows.get(e["to"])) for e in json.loads(g.edges_json())
                     if CATEGORIES[e["category"]] == "CALLS"]
            self.assertIn(("src::pkg::main::main", "src::pkg::util::helper"), calls)


if __name__ == "__main__":
    unittest.main()
