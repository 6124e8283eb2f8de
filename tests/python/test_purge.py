"""purge_parse_cache: deletes the cache file, is silent when there is none, and reports a
deletion that fails as OSError."""
import os
import tempfile
import unittest

import vesk_py


class PurgeParseCache(unittest.TestCase):
    def test_deletes_the_cache_and_repeats_silently(self):
        with tempfile.TemporaryDirectory() as root:
            graph_dir = os.path.join(root, ".vesk", "graph")
            os.makedirs(graph_dir)
            cache = os.path.join(graph_dir, "parse_cache.bin")
            with open(cache, "wb") as f:
                f.write(b"VESKPCZ1")
            keep = os.path.join(graph_dir, "manifest.json")
            with open(keep, "w") as f:
                f.write("{}")
            self.assertIsNone(vesk_py.purge_parse_cache(root))
            self.assertFalse(os.path.exists(cache))
            self.assertTrue(os.path.exists(keep))
            self.assertIsNone(vesk_py.purge_parse_cache(root))

    def test_failed_deletion_is_oserror(self):
        with tempfile.TemporaryDirectory() as root:
            # A directory in the cache's place cannot be unlinked.
            os.makedirs(os.path.join(root, ".vesk", "graph", "parse_cache.bin"))
            with self.assertRaises(OSError) as cm:
                vesk_py.purge_parse_cache(root)
            self.assertTrue(str(cm.exception).startswith(f"purge_parse_cache({root}): "))

    def test_argument_must_be_text(self):
        with self.assertRaises(TypeError):
            vesk_py.purge_parse_cache(3)


if __name__ == "__main__":
    unittest.main()
