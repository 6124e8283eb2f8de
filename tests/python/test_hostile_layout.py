"""Damaged and hostile layouts, made at test time in temporary folders: links that lead a
layout folder out of its repository, damaged manifests and parse caches, planted files."""
import os
import tempfile
import unittest

import vesk_py


def make_repo(root):
    repo = os.path.join(root, "repo")
    os.makedirs(repo)
    with open(os.path.join(repo, "app.py"), "w") as f:
        f.write("def handler():\n    return 1\n")
    return repo


def listing(folder):
    out = []
    for base, dirs, files in os.walk(folder):
        out += [os.path.relpath(os.path.join(base, n), folder) for n in dirs + files]
    return sorted(out)


class LinksOutOfTheRoot(unittest.TestCase):
    """With `.vesk` or `.vesk/graph` a link to a folder elsewhere, nothing is written, replaced
    or deleted there."""

    LINKS = [".vesk", os.path.join(".vesk", "graph")]

    def hostile(self, root, link):
        repo = make_repo(root)
        outside = os.path.join(root, "outside")
        os.makedirs(outside)
        # Files that look like a layout's, which orphan removal and a save would touch.
        for name in ("repo-1.gmap", "cross_stack.gmap", "manifest.json", "parse_cache.bin"):
            with open(os.path.join(outside, name), "w") as f:
                f.write("keep me")
        os.makedirs(os.path.dirname(os.path.join(repo, link)), exist_ok=True)
        os.symlink(outside, os.path.join(repo, link))
        return repo, outside

    def test_every_writer_refuses_or_skips(self):
        for link in self.LINKS:
            with tempfile.TemporaryDirectory() as root:
                repo, outside = self.hostile(root, link)
                before = listing(outside)
                g = vesk_py.generate(repo)
                gdir = os.path.join(repo, ".vesk", "graph")
                linked = os.path.join(repo, link)
                calls = [
                    ("save_to_default", lambda: g.save_to_default(repo)),
                    ("save_to", lambda: g.save_to(gdir)),
                    ("save_to with repo_path", lambda: g.save_to(gdir, repo)),
                    ("purge_parse_cache", lambda: vesk_py.purge_parse_cache(repo)),
                ]
                for name, call in calls:
                    with self.subTest(link=link, call=name):
                        with self.assertRaises(ValueError) as cm:
                            call()
                        self.assertIn(f"refused: {linked} is a symbolic link", str(cm.exception))
                # The cache never fails a build: it is neither read nor written.
                with self.subTest(link=link, call="generate(incremental=True)"):
                    g2 = vesk_py.generate(repo, incremental=True)
                    self.assertEqual(g2.node_count(), g.node_count())
                with self.subTest(link=link, call="load_from_gmap rebuild"):
                    g3 = vesk_py.load_from_gmap(gdir, repo_path=repo)
                    self.assertEqual(g3.node_count(), g.node_count())
                with self.subTest(link=link, call="merge_gmaps out"):
                    good = os.path.join(root, "good")
                    g.save_to(good)
                    with self.assertRaises(ValueError) as cm:
                        vesk_py.merge_gmaps([good], out=gdir)
                    self.assertTrue(str(cm.exception).startswith("merge_gmaps: "))
                    self.assertIn("is a symbolic link", str(cm.exception))
                self.assertEqual(listing(outside), before)
                for name in ("repo-1.gmap", "cross_stack.gmap", "manifest.json", "parse_cache.bin"):
                    with open(os.path.join(outside, name)) as f:
                        self.assertEqual(f.read(), "keep me")

    def test_an_explicit_folder_outside_any_repository_stays_allowed(self):
        with tempfile.TemporaryDirectory() as root:
            repo = make_repo(root)
            real = os.path.join(root, "real")
            os.makedirs(real)
            os.symlink(real, os.path.join(root, "via-link"))
            g = vesk_py.generate(repo)
            g.save_to(os.path.join(root, "via-link", "out"))
            self.assertTrue(os.path.exists(os.path.join(real, "out", "manifest.json")))
            g.save_to_default(repo)
            vesk_py.purge_parse_cache(repo)
            self.assertTrue(os.path.exists(os.path.join(repo, ".vesk", "graph", "manifest.json")))


if __name__ == "__main__":
    unittest.main()
