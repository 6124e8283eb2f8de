"""Imports bind to code: a module import whose last name only a data source or a table carries
binds nothing, and a Go import of another module's package is not the local package of the
same last name."""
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
                self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
