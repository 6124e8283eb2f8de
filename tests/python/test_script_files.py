"""Every file the JavaScript/TypeScript family writes is read: ES module and CommonJS files
(.mjs, .cjs, .mts, .cts) beside .js and .ts ones, and a Vue component's `<script setup>`
beside its options `<script>`. Hashed bundles of any of these forms, the package manager's own release and runtime,
and minified libraries stay out of the build, counted; a namesake in a module form never takes a link from the usual
forms."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import KINDS, build, facts  # noqa: E402
from test_build import CaptureStderr, write_tree  # noqa: E402

FILES = {
    # A wiki's editor code: module files importing each other with their extensions.
    "resources/js/code/index.mjs": "import {getLanguageExtension} from './languages.mjs';\n"
                                   "export function highlightElem(elem) { return getLanguageExtension(elem); }\n",
    "resources/js/code/languages.mjs": "export function getLanguageExtension(x) { return x; }\n",
    "lib/conf.cjs": "function load() { return read(); }\nfunction read() { return 1; }\nmodule.exports = { load };\n",
    "src/types.mts": "export function parse(s: string): number { return Number(s); }\n",
    "src/main.cts": "import { parse } from './types.mjs';\nexport function run(): number { return parse('1'); }\n",
    # The options in a plain block, the code in the setup block.
    "web/components/office/docx.vue":
        "<template>\n  <vue-office-docx :src=\"docx\" @rendered=\"rendered\" />\n</template>\n"
        "<script>\n  export default {\n    name: 'Docx'\n  }\n</script>\n"
        "<script setup>\n  import { ref } from 'vue'\n  import { notify } from './notify.js'\n"
        "  const docx = ref(null)\n  const rendered = () => {\n    notify(docx)\n  }\n</script>\n",
    "web/components/office/notify.js": "export function notify(d) { return d; }\n",
    # A test named after a module several folders hold: the module files read now never push
    # out the namesakes of the usual form.
    "runtime/deno/hono.test.ts": "test('x', () => 1)\n",
    "bench/a/hono.ts": "export const a = 1\n",
    "bench/b/hono.ts": "export const b = 1\n",
    "bench/c/hono.mts": "export const c = 1\n",
    "src/hono.ts": "export const d = 1\n",
    # Hashed CommonJS bundles are build output, as hashed .js ones are.
    "public/build/app.3f2a9c1b.cjs": "function bundled1() {}\n",
    "public/build/vendor.0a1b2c3d4e.cjs": "function bundled2() {}\n",
    "public/build/chunk.77aa88bb.cjs": "function bundled3() {}\n",
    # The package manager's own release, kept in the repository.
    ".yarn/releases/yarn-4.1.0.cjs": "function bundled4() {}\n",
    # Its Plug'n'Play runtime, written by an install and committed by zero-install projects.
    ".pnp.cjs": "#!/usr/bin/env node\n/* eslint-disable */\n\"use strict\";\n\n"
                "function $$SETUP_STATE(hydrateRuntimeState, basePath) {\n  return hydrateRuntimeState({}, {basePath});\n}\n"
                "class ZipFS {\n  readFileSync(p) { return p; }\n  unlinkSync(p) { return p; }\n}\n"
                "const debugLevel = Number(process.env.PNP_DEBUG_LEVEL);\n"
                "const nodeOptions = process.env.NODE_OPTIONS || '';\nmodule.exports = { ZipFS, debugLevel, nodeOptions };\n",
    ".pnp.loader.mjs": "export async function resolve(specifier, context, nextResolve) {\n"
                       "  return nextResolve(specifier, context);\n}\n",
    # Minified libraries a static site serves, named like any module.
    "static/js/preact.mjs": "".join(f"function h{i}(n,l){{for(var u in l)n[u]=l[u];return v(n)}}" for i in range(30))
                            + "export{h0 as h};\n",
    "public/vue.esm-browser.prod.js": "/**\n* vue v3.4.0\n**/\n"
                                      + "".join(f"function m{i}(e,t){{return e(t),t&&e.call(t)}}" for i in range(40)) + "\n",
    # The CLI a page documents and a test pairs with, beside namesakes in module files.
    "src/cli.ts": "export async function main() {\n  return 1;\n}\n",
    "examples/hello.mjs": "async function main() {\n  return 2;\n}\nmain();\n",
    "test/cli.test.js": "test('runs', () => 1)\n",
    "test/fixtures/cli.mjs": "export const argv = [];\n",
    "docs/architecture.md": "# Architecture\n\n## cli\n\n| name | role |\n|---|---|\n| `main()` | Reads the flags. |\n",
}


class ScriptFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as d, CaptureStderr() as err:
            write_tree(d, FILES)
            cls.g = build(d)
            cls.nodes, cls.kinds, cls.edges = facts(cls.g)
            cls.errors = [str(e) for e in cls.g.parse_errors]
        cls.stderr = err.lines

    def test_module_and_commonjs_files_are_read(self):
        for kind, qname in [
            ("FUNCTION", "resources::js::code::index::highlightElem"),
            ("FUNCTION", "resources::js::code::languages::getLanguageExtension"),
            ("FUNCTION", "lib::conf::load"),
            ("FUNCTION", "src::types::parse"),
            ("FUNCTION", "src::main::run"),
        ]:
            with self.subTest(qname):
                self.assertIn((kind, qname), self.kinds)
        for edge in [
            ("CALLS", "resources::js::code::index::highlightElem",
             "resources::js::code::languages::getLanguageExtension"),
            ("CALLS", "lib::conf::load", "lib::conf::read"),
            ("CALLS", "src::main::run", "src::types::parse"),
        ]:
            with self.subTest(edge):
                self.assertIn(edge, self.edges)

    def test_setup_block_is_read_beside_the_options(self):
        self.assertIn(("FUNCTION", "web::components::office::docx::rendered"), self.kinds)
        self.assertIn(("CALLS", "web::components::office::docx::rendered",
                       "web::components::office::notify::notify"), self.edges)
        self.assertEqual([e for e in self.errors if "docx.vue" in e], [])

    def test_module_files_never_push_a_namesake_out_of_a_tests_pairs(self):
        paired = {to for cat, frm, to in self.edges if cat == "TESTS" and frm == "runtime::deno::hono.test"}
        self.assertEqual(paired, {"bench::a::hono", "bench::b::hono", "src::hono"})

    def test_hashed_bundles_stay_out(self):
        self.assertFalse([q for _, q in self.kinds if "bundled" in q])
        # Nothing else is named: hashed bundles are build output, not files the build could not read.
        self.assertEqual(sorted(e.split(":")[0] for e in self.errors),
                         [".pnp.cjs", ".pnp.loader.mjs", "public/vue.esm-browser.prod.js", "static/js/preact.mjs"])

    def test_generated_runtimes_and_minified_scripts_stay_out_counted(self):
        left_out = (".pnp", "static/js/preact.mjs", "public/vue.esm-browser.prod.js")
        self.assertEqual([n["qname"] for n in self.nodes if (n.get("path") or "").startswith(left_out)], [])
        self.assertFalse([q for _, q in self.kinds if "PNP_DEBUG_LEVEL" in q or "NODE_OPTIONS" in q or "ZipFS" in q])
        walk = [line for line in self.stderr if line.startswith("[parallel] walk ")]
        self.assertEqual(len(walk), 1)
        self.assertTrue(walk[0].endswith(" generated_skipped=2 minified_skipped=2"), walk[0])
        # Each is named with its reason where a user looks for what was not read.
        for path, reason in [(".pnp.cjs", "generated by the package manager"),
                             (".pnp.loader.mjs", "generated by the package manager"),
                             ("static/js/preact.mjs", "minified script"),
                             ("public/vue.esm-browser.prod.js", "minified script")]:
            with self.subTest(path):
                self.assertTrue(any(e.startswith(f"{path}: {reason}") and e.endswith("the whole file is ignored")
                                    for e in self.errors), self.errors)

    def test_a_namesake_in_a_module_form_never_takes_a_link(self):
        documented = {to for cat, frm, to in self.edges if cat == "DOCUMENTS" and frm == "docs::docs::architecture::cli"}
        self.assertEqual(documented, {"src::cli::main"})
        paired = {to for cat, frm, to in self.edges if cat == "TESTS" and frm == "test::cli.test"}
        self.assertEqual(paired, {"src::cli"})


KIND_FUNCTION = next(k for k, name in KINDS.items() if name == "FUNCTION")
HAND_WRITTEN = os.path.join(os.path.dirname(__file__), "..", "fixtures", "walk", "hand_written_scripts")


class HandWrittenScripts(unittest.TestCase):
    # A page script saved with classic Mac line ends, a module with one unrolled line and a page
    # script with one pasted minified helper are the project's code; packed files stay out, named.
    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as err:
            cls.g = build(HAND_WRITTEN)
            cls.nodes, cls.kinds, cls.edges = facts(cls.g)
            cls.errors = [str(e) for e in cls.g.parse_errors]
            cls.coverage = cls.g.coverage()
        cls.stderr = err.lines

    def test_hand_written_scripts_are_read(self):
        for qname in ["static::js::login::requestAccount", "static::js::login::logout",
                      "core::crypto::md5::MD5", "core::crypto::md5::Y", "core::crypto::md5::H",
                      "static::assets::js::base::show0", "static::assets::js::base::hideAll"]:
            with self.subTest(qname):
                self.assertIn(("FUNCTION", qname), self.kinds)
        for edge in [("CALLS", "static::js::login::logout", "static::js::login::removeOauthTokenFromStorage"),
                     ("CALLS", "static::assets::js::base::hideAll", "static::assets::js::base::show0")]:
            with self.subTest(edge):
                self.assertIn(edge, self.edges)

    def test_declarations_of_a_file_with_lone_carriage_returns_sit_on_their_lines(self):
        lines = {n["qname"]: (n["start_line"], n["end_line"]) for n in self.nodes
                 if (n.get("path") or "") == "static/js/login.js" and KIND_FUNCTION == n["kind"]}
        self.assertEqual(lines["static::js::login::getCurrentAccount"], (3, 9))
        self.assertEqual(lines["static::js::login::logout"], (56, 59))

    def test_packed_and_generated_files_are_named_with_their_reason(self):
        self.assertEqual(sorted(e.split(": ")[0:2] for e in self.errors),
                         [[".pnp.cjs", "generated by the package manager (its runtime, not the project's source); "
                                       "the whole file is ignored"],
                          ["static/js/lib.min.js", "minified script (packed code, not the project's source); "
                                                   "the whole file is ignored"],
                          ["static/js/widget.js", "minified script (packed code, not the project's source); "
                                                  "the whole file is ignored"]])
        self.assertFalse([n for n in self.nodes if (n.get("path") or "").endswith(("lib.min.js", "widget.js"))])
        notes = [c["note"] for c in self.coverage if c["edge_category"] == "*" and "parse_errors" in c["note"]]
        self.assertEqual(sum(int(n.split(" file(s)")[0]) for n in notes), 3, self.coverage)

    def test_files_left_out_are_not_counted_as_failed_parses(self):
        parse = [line for line in self.stderr if line.startswith("[parse] ")]
        self.assertEqual(parse, ["[parse] 3 file(s) left out as minified or generated (see PyGraph.parse_errors)"])


PACKED_BUNDLES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "walk", "packed_bundles")


class PackedBundles(unittest.TestCase):
    # An editor build (one packed line inside a loader of eleven short lines) and a bundle
    # (packed chunks among licence banners, template literals and short lines) are packed code
    # whatever short lines surround them; a page script keeps git's line numbers past a stray
    # carriage return inside a comment or a string.
    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = build(PACKED_BUNDLES)
            cls.nodes, cls.kinds, cls.edges = facts(cls.g)
            cls.errors = [str(e) for e in cls.g.parse_errors]

    def test_packed_files_are_left_out_and_named(self):
        for path in ["assets/main-Cx81a9Qe.js", "static/js/ace.js"]:
            with self.subTest(path):
                self.assertTrue(any(e.startswith(f"{path}: minified script") for e in self.errors), self.errors)
                self.assertEqual([n["qname"] for n in self.nodes if (n.get("path") or "") == path], [])
        self.assertEqual(len(self.errors), 2, self.errors)

    def test_a_stray_carriage_return_ends_no_line(self):
        lines = {n["qname"]: (n["start_line"], n["end_line"]) for n in self.nodes
                 if (n.get("path") or "") == "static/js/panels.js" and KIND_FUNCTION == n["kind"]}
        self.assertEqual(lines, {"static::js::panels::openPanel": (3, 6), "static::js::panels::showPanel": (8, 11)})
        self.assertIn(("CALLS", "static::js::panels::openPanel", "static::js::panels::showPanel"), self.edges)


if __name__ == "__main__":
    unittest.main()
