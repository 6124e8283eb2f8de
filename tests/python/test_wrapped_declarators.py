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


IMPORT = "import { helper } from '../helpers';\n"
# One file per declarator, so that no file's uses of a name tell about another's.
VALUES = [
    # (file, declarator, its node's kind: FUNCTION or STATE_VAR)
    ("schema.ts", "export const Email = z.string().refine((s) => helper(s));\n", "Email", "STATE_VAR"),
    ("lazy.ts", "const category: z.ZodType<Category> = z.lazy(() => helper(z.object({})));\n"
                "export const wrapped = { category };\n", "category", "STATE_VAR"),
    ("bench.js", "const bench = metabench('union').add('parse', () => helper(1));\n", "bench", "STATE_VAR"),
    ("tables.ts", "export const vote = pgTable('Vote', { id: uuid('id') }, (t) => ({ pk: helper(t.id) }));\n",
     "vote", "STATE_VAR"),
    ("relations.ts", "export const usersRelations = relations(users, ({ many }) => ({ posts: helper(many) }));\n",
     "usersRelations", "STATE_VAR"),
    ("trpc.ts", "export const authed = t.procedure.use((opts) => helper(opts));\n", "authed", "STATE_VAR"),
    ("middleware.ts", "export const logged = t.middleware(({ next }) => helper(next));\n", "logged", "STATE_VAR"),
    ("concat.ts", "export const all = [].concat(items.map((x) => helper(x)));\n", "all", "STATE_VAR"),
    ("replace.ts", "export const slug = title.replace(/ /g, (m) => helper(m));\n", "slug", "STATE_VAR"),
    ("eq.ts", "export const eqKey = fromEquals((x, y) => helper(x, y));\n", "eqKey", "STATE_VAR"),
    ("ord.ts", "interface Ord<A> { readonly compare: (x: A, y: A) => number }\n"
               "export const ordDate: Ord<Date> = pipe(N.Ord, contramap((d) => helper(d)));\n", "ordDate", "STATE_VAR"),
    ("immer.ts", "export const next = createNextState(base, (draft) => { helper(draft); });\n", "next", "STATE_VAR"),
    ("mocks.ts", "export const server = setupServer(http.get('/user', () => helper(1)));\n", "server", "STATE_VAR"),
    ("memo.ts", "export const one = useMemo(() => helper(1), []);\n", "one", "STATE_VAR"),
    ("nuxt.ts", "export const data = useAsyncData(async () => helper(1));\n", "data", "STATE_VAR"),
    ("typed.ts", "export const allowsEval: { value: boolean } = cached(() => helper(1));\n", "allowsEval",
     "STATE_VAR"),
    ("box.ts", "function lazyBox(get) {\n  return { get value() { return get(); } };\n}\n"
               "export const box = lazyBox(() => helper(1));\n", "box", "STATE_VAR"),
    ("run.ts", "export const bench = makeBench(() => helper(1));\nbench.run();\n", "bench", "STATE_VAR"),
    # What keeps the function it is given.
    ("actions.ts", "export const listPosts = nextProc.query(async () => helper(1));\n", "listPosts", "FUNCTION"),
    ("double.ts", "function map(f) { return (xs) => xs.map(f); }\nexport const double = map((x) => helper(x));\n",
     "double", "FUNCTION"),
    ("tabs.tsx", "export const Tabs = Object.assign((props) => helper(props), { Tab });\n", "Tabs", "FUNCTION"),
    ("save.ts", "export const save = _.debounce(() => helper(1), 100);\nsave.cancel();\n", "save", "FUNCTION"),
    ("zod.ts", "export const ZodString: core.$constructor<ZodString> = core.$constructor('ZodString', (inst) => "
               "helper(inst));\n", "ZodString", "FUNCTION"),
    ("handlers.ts", "import * as utils from './utils';\n"
                    "export const getAll = utils.catchAsync(async (req, res) => helper(req));\n", "getAll", "FUNCTION"),
    ("cloud.ts", "export const api = functions.https.onRequest((req, res) => helper(req));\n", "api", "FUNCTION"),
    ("lambda.ts", "export const handler = middy(async (event) => helper(event));\nhandler.use(parser());\n",
     "handler", "FUNCTION"),
    ("ssg.ts", "export const createApp = ViteSSG(App, { routes }, (ctx) => helper(ctx));\n", "createApp", "FUNCTION"),
    ("toggle.ts", "export const toggle = produce((draft) => { helper(draft); });\n", "toggle", "FUNCTION"),
    ("Page.tsx", "import React from 'react';\nexport const Page = React.lazy(() => helper(import('./Other')));\n",
     "Page", "FUNCTION"),
]


class ValuesBuiltByCalls(unittest.TestCase):
    """A value a call builds from the function it is given stays a value, by the declarator's type,
    what its callee returns, how its file uses it, or a member chain on a value; a wrapper keeps the
    function. Either way the declarator's node holds the calls of that function."""

    @classmethod
    def setUpClass(cls):
        files = {"src/helpers.ts": "export function helper(x?: unknown) { return x; }\n",
                 "src/form.tsx": "import { helper } from './helpers';\n" + "export const UserSchema = z.object({}).refine((d) => helper(d));\n"
                                 "export const Form = () => <form>{UserSchema.description}</form>;\n"}
        for path, src, _, _ in VALUES:
            files["src/values/" + path] = IMPORT + src
        files["src/values/actions.ts"] = "'use server';\n" + files["src/values/actions.ts"]
        with tempfile.TemporaryDirectory() as tmp, CaptureStderr():
            write_tree(tmp, files)
            g = vesk_py.generate(tmp, overlay=False)
        cls.nodes = json.loads(g.nodes_json())
        cls.edges = facts(g)[2]

    def test_each_declarator_keeps_its_kind_and_its_calls(self):
        for path, src, name, kind in VALUES:
            module = "src::values::" + path.rsplit(".", 1)[0]
            qname = f"{module}::{name}"
            with self.subTest(qname):
                rows = [n for n in self.nodes if n["qname"] == qname and KINDS[n["kind"]] in ("FUNCTION", "STATE_VAR")]
                self.assertEqual([KINDS[n["kind"]] for n in rows], [kind])
                line = 2 + next(i for i, t in enumerate(src.split("\n")) if f"const {name}" in t)
                line += path == "actions.ts"  # below its directive
                self.assertEqual((rows[0]["path"], rows[0]["start_line"]), ("src/values/" + path, line))
                self.assertTrue(("CALLS", qname, "src::helpers::helper") in self.edges, f"{qname} calls no helper")

    def test_a_schema_built_by_a_chain_is_no_component(self):
        kinds = sorted(KINDS[n["kind"]] for n in self.nodes if n["qname"] == "src::form::UserSchema")
        self.assertEqual(kinds, ["STATE_VAR"])


if __name__ == "__main__":
    unittest.main()
