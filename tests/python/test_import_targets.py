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


# Imports that name code only through the folders Python searches: (name, files, IMPORTS,
# CALLS), each list sorted and exact.
ROOTED = [
    # The standard library's warnings and time are not the project's warnings.py nor a test's
    # sleep, however unique their last names.
    ("standard-library imports beside namesakes", {
        "pyproject.toml": "[project]\nname = \"pkg\"\n",
        "src/pkg/__init__.py": "",
        "src/pkg/warnings.py": "def record(x):\n    return x\n",
        "src/pkg/core.py": "import warnings\nfrom time import sleep\n\n\ndef run():\n    warnings.warn(\"x\")\n    sleep(1)\n",
        "tests/test_twisted.py": "def sleep():\n    pass\n",
    }, [], []),
    ("a third-party base class is no project class of its name", {
        "pyproject.toml": "[project]\nname = \"pkg\"\n",
        "src/pkg/__init__.py": "",
        "src/pkg/types.py": "class Path:\n    def open(self):\n        return 1\n",
        "src/pkg/pager.py": "from pathlib import Path\n\n\ndef pager():\n    p = Path('x')\n    return p.open()\n",
    }, [], []),
    # Each project's package re-exports its own helper.
    ("two projects share a package name", {
        f"{p}/{f}": body for p in ("p1", "p2") for f, body in (
            ("pyproject.toml", "[project]\nname = \"pkg\"\n"),
            ("pkg/__init__.py", "from .util import helper\n"),
            ("pkg/util.py", "def helper():\n    return 1\n"),
            ("pkg/main.py", "from pkg import helper\n\n\ndef run():\n    return helper()\n"))
    }, [("p1::pkg::__init__", "p1::pkg::util"), ("p1::pkg::main", "p1::pkg::util::helper"),
        ("p2::pkg::__init__", "p2::pkg::util"), ("p2::pkg::main", "p2::pkg::util::helper")],
       [("p1::pkg::main::run", "p1::pkg::util::helper"), ("p2::pkg::main::run", "p2::pkg::util::helper")]),
    # A project folder that is itself a package is imported from the folder holding it.
    ("a project folder that is a package", {
        "svc/contacts/__init__.py": "",
        "svc/contacts/pyproject.toml": "[project]\nname = \"contacts\"\n",
        "svc/contacts/contacts.py": "def create_app():\n    return 1\n",
        "svc/contacts/tests/__init__.py": "",
        "svc/contacts/tests/test_contacts.py":
            "from contacts.contacts import create_app\n\n\ndef test_app():\n    create_app()\n",
    }, [("svc::contacts::tests::test_contacts", "svc::contacts::contacts")],
       [("svc::contacts::tests::test_contacts::test_app", "svc::contacts::contacts::create_app")]),
    # A package's name hides its submodule of that name; a star import of a package module
    # re-exports what that module declares. The import of a re-exported name names its
    # declaration.
    ("package re-exports", {
        "lib/__init__.py": "from .simplify import simplify\nfrom .rosters import *\n",
        "lib/simplify/__init__.py": "from .simplify import simplify\n",
        "lib/simplify/simplify.py": "def simplify(x):\n    return x\n",
        "lib/rosters.py": "def roster_create():\n    return 1\n",
        "app.py": "from lib import simplify, roster_create\n\n\ndef main():\n    simplify(1)\n    roster_create()\n",
    }, [("app", "lib::rosters::roster_create"), ("app", "lib::simplify::simplify::simplify"),
        ("lib::__init__", "lib::simplify::simplify::simplify"),
        ("lib::simplify::__init__", "lib::simplify::simplify")],
       [("app::main", "lib::rosters::roster_create"), ("app::main", "lib::simplify::simplify::simplify")]),
    # A name passed on by a star import of a subpackage that itself re-exports it, and a name
    # the package imports itself, reached as an attribute of the imported package.
    ("re-exports through a star import of a subpackage", {
        "alpha/pyproject.toml": "[project]\nname = \"alpha\"\n",
        "alpha/core/__init__.py": "from core.engine import compute\nfrom .api import *\n",
        "alpha/core/engine.py": "def compute(x):\n    return x\n",
        "alpha/core/api/__init__.py": "from .client import Client\n__all__ = [\"Client\"]\n",
        "alpha/core/api/client.py": "class Client:\n    def send(self, x):\n        return x\n",
        "alpha/core/cli.py": "import core\nfrom core import Client\n\n\ndef main(x):\n"
                             "    Client().send(x)\n    return core.compute(x)\n",
    }, [("alpha::core::__init__", "alpha::core::engine"), ("alpha::core::api::__init__", "alpha::core::api::client"),
        ("alpha::core::cli", "alpha::core::__init__"), ("alpha::core::cli", "alpha::core::api::client::Client")],
       [("alpha::core::cli::main", "alpha::core::api::client::Client"),
        ("alpha::core::cli::main", "alpha::core::api::client::Client::send"),
        ("alpha::core::cli::main", "alpha::core::engine::compute")]),
    # A star import binds its module's public names in the importer, so they are the
    # package's attributes; a name with a leading underscore is not passed on.
    ("a star-imported name as the package's attribute", {
        "pyproject.toml": "[project]\nname = \"pkg\"\n",
        "pkg/__init__.py": "from ._api import *\n",
        "pkg/_api.py": "def get(url):\n    return url\n\n\ndef _private():\n    return 1\n",
        "app.py": "import pkg\n\n\ndef main():\n    pkg.get('x')\n    pkg._private()\n",
    }, [("app", "pkg::__init__")], [("app::main", "pkg::_api::get")]),
    # A star import of the standard library or of a package outside the repository passes on
    # nothing of the project's: the namesake class stays unbound.
    ("a star import from outside binds nothing", {
        "pyproject.toml": "[project]\nname = \"pkg\"\n",
        "pkg/__init__.py": "from os.path import *\nfrom click import *\n",
        "pkg/types.py": "class Command:\n    def run(self):\n        return 1\n\n\ndef join(a):\n    return a\n",
        "pkg/cli.py": "from pkg import join, Command\n\n\ndef main():\n    join('x')\n    Command().run()\n",
    }, [("pkg::cli", "pkg::__init__"), ("pkg::cli", "pkg::__init__")], []),
    # A namespace package holding a module of its own name: `poetry.packages` is the package's
    # folder, not poetry.py's attribute.
    ("a namespace package holding a module of its name", {
        "pyproject.toml": "[project]\nname = \"poetry\"\n",
        "src/poetry/poetry.py": "class Poetry:\n    pass\n",
        "src/poetry/packages/__init__.py": "from poetry.packages.locker import Locker\n",
        "src/poetry/packages/locker.py": "class Locker:\n    def lock(self):\n        return 1\n",
        "src/poetry/factory.py": "from poetry.packages import Locker\n\n\ndef make():\n    return Locker().lock()\n",
        "tests/test_lock.py": "from poetry.packages import Locker\n\n\ndef test_x():\n    return Locker().lock()\n",
    }, [("src::poetry::factory", "src::poetry::packages::locker::Locker"),
        ("src::poetry::packages::__init__", "src::poetry::packages::locker"),
        ("tests::test_lock", "src::poetry::packages::locker::Locker")],
       [("src::poetry::factory::make", "src::poetry::packages::locker::Locker"),
        ("src::poetry::factory::make", "src::poetry::packages::locker::Locker::lock"),
        ("tests::test_lock::test_x", "src::poetry::packages::locker::Locker"),
        ("tests::test_lock::test_x", "src::poetry::packages::locker::Locker::lock")]),
] + [
    # A package re-exports what its imports bind in any module-level block, beside a lazy
    # `__getattr__`; the block's own import draws no edge.
    (f"a re-export in a {shape} block", {
        "pyproject.toml": "[project]\nname = \"p\"\n",
        "p/__init__.py": block + "__all__ = [\"Thing\"]\n\n\ndef __getattr__(name):\n    import importlib\n"
                         "    return getattr(importlib.import_module(\".m\", __name__), name)\n",
        "p/m.py": "class Thing:\n    def go(self):\n        return 1\n",
        "tests/test_m.py": "from p import Thing\n\n\ndef test_thing():\n    Thing().go()\n",
    }, [("tests::test_m", "p::m::Thing")],
       [("tests::test_m::test_thing", "p::m::Thing"), ("tests::test_m::test_thing", "p::m::Thing::go")])
    for shape, block in (
        ("TYPE_CHECKING", "from typing import TYPE_CHECKING\n\nif TYPE_CHECKING:\n    from .m import Thing\n"),
        ("try", "try:\n    from .m import Thing\nexcept ImportError:\n    Thing = None\n"),
        ("version", "import sys\n\nif sys.version_info >= (3, 8):\n    from .m import Thing\nelse:\n"
                    "    from .m import Thing\n"),
        ("STATICA_HACK", "STATICA_HACK = True\nglobals()['kcah_acitats'[::-1].upper()] = False\n"
                         "if STATICA_HACK:\n    from .m import Thing\n"))
]


def edges_of(g, category):
    rows = {r["id"]: r["qname"] for r in json.loads(g.nodes_json())}
    return sorted((rows[e["from"]], rows.get(e["to"])) for e in json.loads(g.edges_json())
                  if CATEGORIES[e["category"]] == category)


class ImportTargetsTest(unittest.TestCase):
    def test_imports_name_code_through_import_roots(self):
        for name, files, imports, calls in ROOTED:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as d:
                write_tree(d, files)
                g = vesk_py.generate(d)
                self.assertEqual(edges_of(g, "IMPORTS"), imports)
                self.assertEqual(edges_of(g, "CALLS"), calls)

    def test_tests_pair_inside_their_own_repository(self):
        # Two services of one build, each with its own db.py and tests/test_db.py; each root
        # is a package its tests import under the folder's name.
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for svc in ("contacts", "userservice"):
                root = os.path.join(d, svc)
                write_tree(root, {"__init__.py": "", "tests/__init__.py": "",
                                  "db.py": "class Db:\n    def add(self):\n        return 1\n",
                                  f"{svc}.py": "def create_app():\n    return 1\n",
                                  "tests/test_db.py": "def test_add():\n    assert True\n",
                                  f"tests/test_{svc}.py": f"from {svc}.{svc} import create_app\n\n\n"
                                                          "def test_app():\n    create_app()\n"})
                paths.append(root)
            g = vesk_py.generate_many(paths)
            owner = {}
            for i, p in enumerate(paths):
                for r in json.loads(vesk_py.generate(p).nodes_json()):
                    owner[r["id"]] = i
            tests = [(owner.get(e["from"]), owner.get(e["to"])) for e in json.loads(g.edges_json())
                     if CATEGORIES[e["category"]] == "TESTS"]
            # test_db -> db, test_<svc> -> <svc>, test_app -> create_app, in each service.
            self.assertEqual(sorted(tests), [(0, 0)] * 3 + [(1, 1)] * 3)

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
