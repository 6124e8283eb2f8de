"""The build-stamp step: a content hash of the graph-shaping sources, rewritten only when it
changes. Run on a small tree of its own so that the real sources stay untouched."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", "")
SCRIPT = os.path.join(SOURCE, "py", "cmake", "build_stamp.cmake")
TOOL = os.path.join(os.path.dirname(vesk_py.__file__), "vesk_stamp_hash")


@unittest.skipUnless(SOURCE and os.path.exists(SCRIPT) and os.path.exists(TOOL)
                     and shutil.which("cmake"), "needs VESK_SOURCE_DIR, cmake and the stamp tool")
class BuildStamp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.tmp.name, "src")
        self.out = os.path.join(self.tmp.name, "stamp.hpp")
        for rel, text in {"graph/a.cpp": "a", "parsers/x/b.hpp": "b", "engine/c.cpp": "c",
                          "code-domain/d.cpp": "d", "graph/tests/t_test.cpp": "t",
                          "README.md": "r", "third_party/grammars/package-lock.json": "{}"}.items():
            self.write(rel, text)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.src, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def stamp(self):
        subprocess.run(["cmake", f"-DSRC={self.src}", f"-DTOOL={TOOL}", "-DRELEASE=0.5.1",
                        f"-DOUT={self.out}", f"-DLIST={self.tmp.name}/files.txt",
                        "-P", SCRIPT], check=True, capture_output=True)
        with open(self.out) as f:
            m = re.search(r'"(0\.5\.1\+p[0-9a-f]{16})"', f.read())
        self.assertIsNotNone(m)
        return m.group(1)

    def test_unchanged_sources_leave_the_header_alone(self):
        self.stamp()
        os.utime(self.out, ns=(1, 1))
        self.stamp()
        self.assertEqual(os.stat(self.out).st_mtime_ns, 1)

    def test_changes_that_move_the_stamp(self):
        cases = [
            ("edit", lambda: self.write("graph/a.cpp", "a2"), True),
            ("new file", lambda: self.write("parsers/x/new.cpp", ""), True),
            ("rename", lambda: os.rename(os.path.join(self.src, "engine/c.cpp"),
                                         os.path.join(self.src, "engine/c2.cpp")), True),
            ("grammar pins", lambda: self.write("third_party/grammars/package-lock.json", "{ }"), True),
            ("code-domain", lambda: self.write("code-domain/d.cpp", "d2"), True),
            ("a test", lambda: self.write("graph/tests/t_test.cpp", "t2"), False),
            ("outside", lambda: self.write("README.md", "r2"), False),
        ]
        for name, change, moves in cases:
            with self.subTest(name):
                before = self.stamp()
                change()
                self.assertEqual(self.stamp() != before, moves)


if __name__ == "__main__":
    unittest.main()
