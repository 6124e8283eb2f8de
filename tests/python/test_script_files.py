"""Every file the JavaScript/TypeScript family writes is read: ES module and CommonJS files
(.mjs, .cjs, .mts, .cts) beside .js and .ts ones, and a Vue component's `<script setup>`
beside its options `<script>`. Hashed bundles of any of these forms, and the package manager's own release, stay out of
the build."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import build, facts  # noqa: E402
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
}


class ScriptFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as d, CaptureStderr():
            write_tree(d, FILES)
            cls.g = build(d)
            cls.nodes, cls.kinds, cls.edges = facts(cls.g)
            cls.errors = [str(e) for e in cls.g.parse_errors]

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
        self.assertEqual(self.errors, [])


if __name__ == "__main__":
    unittest.main()
