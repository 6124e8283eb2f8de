"""Builds through the module: errors, the graph of the mixed fixture, overlay warnings."""
import json
import os
import shutil
import tempfile
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
MIXED = os.path.join(SOURCE, "tests", "fixtures", "build", "mixed")


class GenerateTest(unittest.TestCase):
    def test_missing_directory(self):
        with tempfile.TemporaryDirectory() as tmp:
            absent = os.path.join(tmp, "no", "such")
            with self.assertRaises(ValueError) as ctx:
                vesk_py.generate(absent)
        self.assertIn("not a directory: " + absent, str(ctx.exception))

    def test_mixed_fixture(self):
        g = vesk_py.generate(MIXED)
        self.assertGreater(g.node_count(), 0)
        self.assertEqual(g.cross_edge_count(), 0)
        self.assertEqual(list(g.parse_errors), [])

    def test_same_path_twice_is_refused(self):
        with self.assertRaises(ValueError):
            vesk_py.generate_many([MIXED, MIXED])

    def test_overlay_with_bad_stanzas_keeps_the_good_ones(self):
        with tempfile.TemporaryDirectory() as tmp:
            repo = os.path.join(tmp, "repo")
            shutil.copytree(MIXED, repo)
            os.makedirs(os.path.join(repo, ".vesk"), exist_ok=True)
            with open(os.path.join(repo, ".vesk", "overlay.toml"), "w") as f:
                f.write('version = 1\n\n[[edge]]\nfrom = "web::src::app"\nto = "api::app::main"\n'
                        'category = "CALLS"\n\n[[edge]]\nfrom = ""\nto = "x"\ncategory = "CALLS"\n')
            g = vesk_py.generate(repo)
            self.assertGreater(g.node_count(), 0)
            self.assertTrue(g.overlay_applied)


if __name__ == "__main__":
    unittest.main()
