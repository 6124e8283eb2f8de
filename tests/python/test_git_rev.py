"""Revision facts recorded by a save: HEAD read from the repository's files."""
import json
import os
import shutil
import tempfile
import unittest

import vesk_py
from gitrepo import git


class HeadRecordedTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        with open(os.path.join(self.repo, "a.ts"), "w") as f:
            f.write("export function a() { return 1; }\n")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def saved_revs(self):
        vesk_py.generate(self.repo).save_to_default(self.repo)
        with open(os.path.join(vesk_py.default_gmap_dir(self.repo), "manifest.json")) as f:
            return [r.get("rev") for r in json.load(f)["repos"]]

    def test_rev_of_sha1_and_sha256_repositories(self):
        for fmt, digits in (("sha1", 40), ("sha256", 64)):
            with self.subTest(fmt):
                shutil.rmtree(os.path.join(self.repo, ".git"), ignore_errors=True)
                git(self.repo, "init", "-q", "--object-format=" + fmt)
                git(self.repo, "add", "a.ts")
                git(self.repo, "commit", "-q", "-m", "one")
                revs = self.saved_revs()
                self.assertEqual(revs, [git(self.repo, "rev-parse", "HEAD")])
                self.assertEqual(len(revs[0]), digits)

    def test_gitdir_naming_a_missing_folder_records_no_rev(self):
        with open(os.path.join(self.repo, ".git"), "w") as f:
            f.write("gitdir: ../nowhere\n")
        self.assertEqual(self.saved_revs(), [None])


if __name__ == "__main__":
    unittest.main()
