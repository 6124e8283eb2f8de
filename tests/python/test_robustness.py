"""Bad input never crashes the interpreter: nasty sources parse or raise the documented
exception kind, and a build over a repository of nasty files goes on. The inputs are the
ones bench/fuzz_parsers.py found or is built around, kept small so the set stays fast."""
import json
import os
import tempfile
import unittest

import vesk_py

MODULE = 1  # node kind id


def nested_blocks(depth, bottom):
    return "".join(" " * i + "if a:\n" for i in range(depth)) + " " * depth + bottom + "\n"


PARSE_CASES = [
    # Around 511 levels with a string open, the Python scanner overran the runtime's state
    # buffer: an assertion failure, or a bus error in an optimised build.
    ("python deep indentation with a string", nested_blocks(600, "x = 'abc'"), "a.py", "python"),
    ("python deep f-strings", "x = " + "f'{" * 2000 + "}'" * 2000 + "\n", "a.py", "python"),
    ("python parentheses 100k", "(" * 100_000, "a.py", "python"),
    ("python brackets 100k closed", "x = " + "[" * 100_000 + "]" * 100_000, "a.py", "python"),
    ("typescript parentheses 100k", "(" * 100_000, "a.ts", "typescript"),
    ("typescript braces 100k closed", "{" * 100_000 + "}" * 100_000, "a.ts", "typescript"),
    ("typescript operator chain", "x = " + "1+" * 50_000 + "1;", "a.ts", "typescript"),
    ("jsx elements 20k", "<div>" * 20_000, "a.jsx", "react"),
    ("template literals 10k", "`${" * 10_000 + "}`" * 10_000, "a.js", "js"),
    ("unterminated template", "`${" * 10_000, "a.ts", "angular"),
    ("NUL bytes", "class A {\0 m() { fetch('/a\0b'); }\0}\n", "a.ts", "vue"),
    ("python NUL bytes", "def f():\0\n    return '\0'\n", "a.py", "python"),
    ("CRLF and lone CR", "def f():\r\n    pass\r\rclass K:\r    x = 1\r\n", "a.py", "python"),
    ("BOMs", "\ufeff\ufeffexport const a = '\ufeff';\n", "a.ts", "typescript"),
    ("replacement characters", "const \ufffd = '\ufffd\ufffd';\nfunction f\ufffd() {}\n", "a.ts",
     "typescript"),
    ("huge string", "x = '" + "a" * 1_000_000 + "'\n", "a.py", "python"),
    ("unterminated comment", "/* " + "x" * 10_000, "a.ts", "typescript"),
    ("odd path", "def f():\n    pass\n", "d\\q'u\"o\nte\0.py", "python"),
]


class Parse(unittest.TestCase):
    def test_nasty_sources_parse(self):
        for name, source, path, lang in PARSE_CASES:
            with self.subTest(name):
                rows = json.loads(vesk_py.parse_file_to_json(source, path, lang))
                self.assertEqual(rows[0]["kind"], MODULE)

    def test_nested_fetch_calls_each_resolve(self):
        # Each call searched the whole nest below it for its URL: quadratic in the depth.
        depth = 3000
        src = "fetch(" * depth + "'/a'" + ")" * depth + ";\n"
        rows = json.loads(vesk_py.parse_file_to_json(src, "a.ts", "typescript"))
        self.assertEqual(sum(r["qname"] == "endpoint:GET:/a" for r in rows), depth)

    def test_refused_arguments_raise_the_documented_kind(self):
        cases = [
            (lambda: vesk_py.parse_file_to_json("x\ud800", "a.py", "python"), UnicodeEncodeError),
            (lambda: vesk_py.parse_file_to_json("x", "a\udcff.py", "python"), UnicodeEncodeError),
            (lambda: vesk_py.parse_file_to_json(b"x", "a.py", "python"), TypeError),
            (lambda: vesk_py.parse_file_to_json("x", "a.py", None), TypeError),
            (lambda: vesk_py.parse_file_to_json("x", "a.py", "python\0"), ValueError),
            (lambda: vesk_py.generate("/tmp/\udcff", overlay=False), UnicodeEncodeError),
            (lambda: vesk_py.generate_many([], overlay=False), ValueError),
        ]
        # A NUL byte would cut the path short in the file system: refused, never built.
        with tempfile.TemporaryDirectory() as root:
            cases += [
                (lambda: vesk_py.generate(os.path.join(root, "absent\n'\""), overlay=False), ValueError),
                (lambda: vesk_py.generate(root + "\0junk", overlay=False), ValueError),
                (lambda: vesk_py.generate(root + "\0junk", incremental=True), ValueError),
                (lambda: vesk_py.generate_many([root + "\0junk"], overlay=False), ValueError),
            ]
            for i, (call, kind) in enumerate(cases):
                with self.subTest(i=i):
                    with self.assertRaises(kind):
                        call()


class Build(unittest.TestCase):
    def test_a_repository_of_nasty_files_builds_what_it_can(self):
        with tempfile.TemporaryDirectory(prefix="robust 'q' ") as tmp:
            repo = os.path.join(tmp, "repo")
            os.makedirs(os.path.join(repo, "src"))
            files = {
                b"good.py": b"def good():\n    pass\n",
                b"a b.py": b"def spaced():\n    pass\n",
                b"q'uo\"te.ts": b"export function quoted() {}\n",
                b"back\\slash.py": b"x = 1\n",
                b"new\nline.ts": b"export const n = 1;\n",
                b"bad\xff\xfename.py": b"def f():\n    pass\n",
                b"empty.py": b"",
                b"empty.ts": b"",
                b"invalid.py": b"def f(\xff\xfe):\n    return '\xed\xa0\x80'\0\n",
                b"nul.ts": b"\0" * 1000,
                b"deep.py": nested_blocks(600, "x = 'abc'").encode(),
                b"deep.ts": b"(" * 100_000,
                b"src/bom.ts": b"\xef\xbb\xbf\xff\xfeexport class B {}\r\n",
            }
            for name, data in files.items():
                with open(os.path.join(os.fsencode(repo), name), "wb") as f:
                    f.write(data)
            os.symlink(".", os.path.join(repo, "loop"))
            os.symlink("..", os.path.join(repo, "src", "up"))
            os.symlink("self.ts", os.path.join(repo, "self.ts"))
            os.symlink("/etc", os.path.join(repo, "outside"))
            g = vesk_py.generate(repo, overlay=False)
            self.assertIsInstance(g.parse_errors, list)
            self.assertTrue(all(isinstance(e, str) for e in g.parse_errors))
            qnames = {r["qname"] for r in json.loads(g.nodes_json())}
            for q in ("good::good", "a b::spaced"):
                self.assertIn(q, qnames)


if __name__ == "__main__":
    unittest.main()
