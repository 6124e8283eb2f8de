"""A top-level declarator holding a function keeps its node, whatever call wraps it: Express
controllers behind an error wrapper, state hooks, lazily loaded pages and arrows behind a type
assertion are located functions with their calls; only a value a known call computes (an array
method, a promise, a context) stays a value, and no value becomes a component."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import KINDS, facts  # noqa: E402
from test_build import CaptureStderr, write_tree  # noqa: E402

REPO = {
    "package.json": '{"name": "shop", "dependencies": {"react": "18", "express": "4"}}\n',
    "src/services/user.service.js": "const createUser = async (body) => body;\nmodule.exports = { createUser };\n",
    "src/controllers/user.controller.js": (
        "const catchAsync = require('../utils/catchAsync');\n"
        "const userService = require('../services/user.service');\n\n"
        "const createUser = catchAsync(async (req, res) => {\n"
        "  const user = await userService.createUser(req.body);\n"
        "  res.status(201).send(user);\n"
        "});\n\n"
        "module.exports = { createUser };\n"),
    "src/controllers/tour.js": (
        "exports.getAll = catchAsync(async (req, res, next) => res.json(await Tour.find()));\n"
        "module.exports.getOne = catchAsync(async (req, res) => res.json(1));\n"),
    "src/App.jsx": (
        "import React from 'react';\n"
        "import { Route, Routes } from 'react-router-dom';\n\n"
        "const Login = React.lazy(() => import('./pages/Login'));\n"
        "export const Register = React.lazy(() => import('./pages/Register'));\n\n"
        "export default function App() {\n"
        "  return (\n"
        "    <Routes>\n"
        "      <Route path=\"/login\" element={<Login />} />\n"
        "      <Route path=\"/register\" element={<Register />} />\n"
        "    </Routes>\n"
        "  );\n"
        "}\n"),
    "src/pages/Login.jsx": "export default function Login() {\n  return <div>login</div>;\n}\n",
    "src/pages/Register.jsx": "const Register = () => <div>register</div>;\nexport default Register;\n",
    "src/store/useLogin.js": (
        "import { create } from 'zustand';\n"
        "const useLogin = create((set) => ({\n  user: null,\n  login: (u) => set({ user: u }),\n}));\n"
        "export default useLogin;\n"),
    "src/editor.jsx": (
        "import { EDITOR_COMMANDS } from './cmds';\n"
        "export const BLOCK_COMMANDS = EDITOR_COMMANDS.filter((c) => c.block);\n"
        "const Panel = () => <div>{BLOCK_COMMANDS.length}</div>;\nexport default Panel;\n"),
    "src/store.ts": (
        "import { createStoreImpl } from './impl';\n"
        "type Make = (n: number) => number;\n"
        "export const createStore = ((n: number) => createStoreImpl(n)) as Make;\n"
        "export const make = ((n: number) => createStoreImpl(n)) satisfies Make;\n"),
    "src/impl.ts": "export function createStoreImpl(n: number) { return n; }\n",
}


class WrappedDeclarators(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as tmp, CaptureStderr():
            write_tree(tmp, REPO)
            cls.g = vesk_py.generate(tmp, overlay=False)
        cls.nodes = json.loads(cls.g.nodes_json())
        cls.edges = facts(cls.g)[2]

    def kinds_of(self, qname):
        return sorted(KINDS[n["kind"]] for n in self.nodes if n["qname"] == qname)

    def test_wrapped_functions_keep_a_located_node_with_their_calls(self):
        for qname, line in [("src::controllers::user.controller::createUser", 4),
                            ("src::store::useLogin::useLogin", 2),
                            ("src::App::Login", 4), ("src::App::Register", 5),
                            ("src::store::createStore", 3), ("src::store::make", 4)]:
            with self.subTest(qname):
                rows = [n for n in self.nodes if n["qname"] == qname]
                self.assertEqual([KINDS[n["kind"]] for n in rows], ["FUNCTION"])
                self.assertEqual(rows[0]["start_line"], line)
                self.assertIsNotNone(rows[0]["path"])
        for caller, callee in [("src::store::createStore", "src::impl::createStoreImpl"),
                               ("src::store::make", "src::impl::createStoreImpl")]:
            self.assertIn(("CALLS", caller, callee), self.edges)
        found = [r for r in self.g.find("createUser")["results"] if r["kind"] == "FUNCTION"]
        self.assertIn(("src::controllers::user.controller::createUser", "src/controllers/user.controller.js", 4),
                      [(r["qname"], r["file"], r["line"]) for r in found])

    def test_lazy_pages_have_a_located_handler(self):
        pages = {p["path"]: (p["handler"], p["handler_file"], p["handler_line"]) for p in self.g.page_flow()["pages"]}
        self.assertEqual(pages, {"/login": ("src::App::Login", "src/App.jsx", 4),
                                 "/register": ("src::App::Register", "src/App.jsx", 5)})

    def test_every_node_is_located_and_a_declaration_is_one_node(self):
        code = [n for n in self.nodes if KINDS[n["kind"]] in ("FUNCTION", "STATE_VAR", "COMPONENT", "HOOK")]
        self.assertEqual([n["qname"] for n in code if not n["path"]], [])
        qnames = [n["qname"] for n in code]
        self.assertEqual(sorted({q for q in qnames if qnames.count(q) > 1}), [])

    def test_a_computed_value_is_no_component(self):
        self.assertEqual(self.kinds_of("src::editor::BLOCK_COMMANDS"), ["STATE_VAR"])
        roles = [n.get("roles") for n in self.nodes if n["qname"] == "src::editor::BLOCK_COMMANDS"]
        self.assertEqual(roles, [[]])

    def test_assigned_handlers_are_named_in_parse_errors(self):
        self.assertIn("src/controllers/tour.js: 2 declaration(s) read without a node: assigned=2 (typescript)",
                      [str(e) for e in self.g.parse_errors])


if __name__ == "__main__":
    unittest.main()
