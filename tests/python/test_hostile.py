"""Inputs shaped by an attacker: oversized sources, malformed sequences, entries the walk
cannot look at. Each raises the documented kind or is reported, and the build goes on."""
import json
import os
import tempfile
import unittest

import vesk_py

LIMIT = 3 << 20


class Overstated:
    """A sequence whose __len__ promises more items than __getitem__ gives."""

    def __init__(self, items, claimed):
        self.items, self.claimed = items, claimed

    def __len__(self):
        return self.claimed

    def __getitem__(self, i):
        return self.items[i]


def qnames_of(g):
    return {r["qname"] for r in json.loads(g.nodes_json())}


class Sequences(unittest.TestCase):
    def test_a_length_that_overstates_the_items_is_a_type_error(self):
        with tempfile.TemporaryDirectory() as root:
            cases = [
                ("repo_paths", lambda: vesk_py.generate_many(Overstated([root], 3), overlay=False)),
                ("dirs", lambda: vesk_py.merge_gmaps(Overstated(["a"], 2))),
                ("junit", lambda: vesk_py.tests_ingest(root, junit=Overstated(["a.xml"], 5))),
            ]
            for param, call in cases:
                with self.subTest(param=param):
                    with self.assertRaises(TypeError) as cm:
                        call()
                    self.assertIn("fewer items than its length", str(cm.exception))
                    self.assertTrue(str(cm.exception).startswith(f"argument '{param}': "))


class Oversized(unittest.TestCase):
    def test_a_source_past_the_parse_limit_is_reported_and_the_build_goes_on(self):
        with tempfile.TemporaryDirectory() as repo:
            with open(os.path.join(repo, "good.py"), "w") as f:
                f.write("def good():\n    pass\n")
            big = "x = 1\n" * (LIMIT // 6) + "y = 22\n"
            with open(os.path.join(repo, "big.py"), "w") as f:
                f.write(big)
            g = vesk_py.generate(repo, overlay=False)
            self.assertIn(f"big.py: file too large to parse ({len(big)} bytes, limit {LIMIT})",
                          g.parse_errors)
            self.assertIn("good::good", qnames_of(g))

    def test_a_document_past_its_cap_is_named_and_counted(self):
        with tempfile.TemporaryDirectory() as repo:
            with open(os.path.join(repo, "good.py"), "w") as f:
                f.write("def good():\n    pass\n")
            for name, size in [("README.md", 995_000), ("docs/edge.md", 500_001), ("docs/fits.md", 500_000)]:
                os.makedirs(os.path.dirname(os.path.join(repo, name)), exist_ok=True)
                with open(os.path.join(repo, name), "w") as f:
                    f.write("# Title\n" + "a" * (size - 8))
            g = vesk_py.generate(repo, overlay=False)
            self.assertEqual(sorted(g.parse_errors),
                             [f"README.md: document too large to read (995000 bytes, limit 500000); "
                              "the whole file is ignored",
                              f"docs/edge.md: document too large to read (500001 bytes, limit 500000); "
                              "the whole file is ignored"])
            notes = [c["note"] for c in g.coverage() if "parse_errors" in c["note"]]
            self.assertEqual(len(notes), 1, notes)
            self.assertTrue(notes[0].startswith("2 Markdown file(s) were left unread"), notes)
            self.assertEqual(g.find("zzqq")["absence"]["unparsed_files"], 2)

    def test_every_absence_counts_the_file_it_could_not_read(self):
        with tempfile.TemporaryDirectory() as repo:
            with open(os.path.join(repo, "good.py"), "w") as f:
                f.write("def good():\n    pass\n")
            with open(os.path.join(repo, "big.py"), "w") as f:
                f.write("x = 1\n" * (LIMIT // 6 + 1))
            g = vesk_py.generate(repo, overlay=False)
            self.assertEqual(len(g.parse_errors), 1)
            answers = {
                "find": lambda: g.find("zzqq"),
                "blast_radius": lambda: g.blast_radius("zzqq"),
                "tests_for": lambda: g.tests_for(["zzqq"]),
                "effects": lambda: g.effects(["zzqq"]),
                "implementors": lambda: g.implementors("zzqq"),
                "cross_stack_trace": lambda: g.cross_stack_trace("zzqq"),
                "serves": lambda: g.serves("/zzqq"),
                "hubs": lambda: g.hubs(),
                "splits": lambda: g.splits(scope="zzqq"),
                "pack": lambda: g.pack("zzqq"),
            }
            for name, call in answers.items():
                with self.subTest(name):
                    self.assertEqual(call()["absence"]["unparsed_files"], 1)

    def test_parse_file_to_json_refuses_past_the_limit(self):
        text = " " * (LIMIT + 1)
        with self.assertRaises(ValueError) as cm:
            vesk_py.parse_file_to_json(text, "a.py", "python")
        self.assertIn(f"file too large to parse ({LIMIT + 1} bytes, limit {LIMIT})", str(cm.exception))
        rows = json.loads(vesk_py.parse_file_to_json(" " * LIMIT, "a.py", "python"))
        self.assertEqual(len(rows), 1)


class Walk(unittest.TestCase):
    def test_a_leaf_beyond_path_max_is_named(self):
        with tempfile.TemporaryDirectory() as repo:
            with open(os.path.join(repo, "good.py"), "w") as f:
                f.write("def good():\n    pass\n")
            # Folders up to just below PATH_MAX, then a file whose whole path passes it.
            fd = os.open(repo, os.O_RDONLY)
            depth = len(repo)
            while depth + 201 < 4090:
                os.mkdir("d" * 200, dir_fd=fd)
                nfd = os.open("d" * 200, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = nfd
                depth += 201
            leaf = "x" * 246 + ".py"
            os.close(os.open(leaf, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
            os.close(fd)
            r, w = os.pipe()
            saved = os.dup(2)
            os.dup2(w, 2)
            try:
                g = vesk_py.generate(repo, overlay=False)
            finally:
                os.dup2(saved, 2)
                os.close(w)
            err = b""
            while chunk := os.read(r, 65536):
                err += chunk
            os.close(r)
            self.assertIn("good::good", qnames_of(g))
            self.assertIn(b"/" + leaf.encode() + b": cannot read: File name too long", err)

    def test_a_git_fifo_in_a_folder_makes_it_a_region(self):
        with tempfile.TemporaryDirectory() as repo:
            os.makedirs(os.path.join(repo, "sub"))
            with open(os.path.join(repo, "top.py"), "w") as f:
                f.write("def top():\n    pass\n")
            with open(os.path.join(repo, "sub", "inner.py"), "w") as f:
                f.write("def inner():\n    pass\n")
            os.mkfifo(os.path.join(repo, "sub", ".git"))
            q = qnames_of(vesk_py.generate(repo, overlay=False))
            self.assertIn("top::top", q)
            self.assertIn("region:sub", q)
            self.assertNotIn("sub::inner::inner", q)


if __name__ == "__main__":
    unittest.main()
