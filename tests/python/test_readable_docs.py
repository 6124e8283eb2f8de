"""Readable documents stay readable and the credentials they give stay masked, in every text answer,
every stored file and the timeline: a README's login pairs in code spans, emphasis and command
lines, search-syntax and lexer tables, sentences joining two words by '/', a sample secret holding
a secret's word beside its name in code, and commit subjects naming a secret's new value."""
import glob
import json
import os
import re
import shutil
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git
from test_planted_secrets import every_text

MARK = re.compile(r"plant[A-Z][0-9][a-z]*")

README = (
    "# App\n\n"
    "Login with **admin** / **plantL1bold**\n\n"
    "Sign in as `alice` with `plantL2as`.\n\n"
    "Sign in with `demo@example.com` and `plantL3mail`.\n\n"
    "The admin account is `root` / `plantL4account`.\n\n"
    "```bash\ncurl -u admin:plantL5curl http://localhost:8080/api\n```\n\n"
    "## Search syntax\n\n"
    "| Token | Match type | Description |\n| ------- | ---------- | ----------- |\n"
    "| `sbtrkt` | fuzzy-match | Items that match `sbtrkt` |\n"
    "| `'wild` | exact-match (quoted) | Items that include `wild` |\n"
    "| `^music` | prefix-exact-match | Items that start with `music` |\n\n"
    "## Auth\n\n"
    "Handles login and storing/retrieving JWT tokens.\n\n"
    "Sign in via the dev/test auto_sign_in route.\n\n"
    "Log in with email/password or with Google.\n"
)
# Lines the README holds that every answer quoting it shows as written.
READABLE = ["| `sbtrkt` | fuzzy-match |", "| `'wild` | exact-match (quoted) |", "| `^music` | prefix-exact-match |",
            "storing/retrieving JWT", "the dev/test auto_sign_in route", "Log in with email/password or with Google."]
GO = ('package main\n\nimport "github.com/spf13/viper"\n\n'
      'func init() {\n\tviper.SetDefault("auth.jwt_secret", "odGoViperSecret")\n\tviper.SetDefault("auth.issuer", "odGoIssuer")\n}\n')
SUBJECTS = ["rotate api key to plantM1rotated", "use password 'plantM2quoted' in tests", "Bump token library to v2.3.1"]


class ReadableDocs(unittest.TestCase):
    def test_every_text_masks_the_pairs_and_keeps_the_prose(self):
        with tempfile.TemporaryDirectory() as d:
            for rel, text in (("README.md", README), ("main.go", GO)):
                with open(os.path.join(d, rel), "w") as fh:
                    fh.write(text)
            self.assertEqual(len(set(MARK.findall(README))), 5)
            texts = every_text(self, d, ("README", "Auth", "init", "viper", "login"))
            self.assertEqual({(m, w) for w, t in texts.items() for m in MARK.findall(t)}, set())
            self.assertEqual({w for w, t in texts.items() if "odGoViperSecret" in t}, set())
            quoted = "\n".join(texts.values())
            self.assertIn('viper.SetDefault("auth.jwt_secret", "***")', quoted)
            self.assertIn('viper.SetDefault("auth.issuer", "odGoIssuer")', quoted)
            for line in READABLE:
                self.assertIn(line, quoted)
            # The snippets a proposal quotes mask the same sample.
            proposed = json.dumps(vesk_py.overlay_propose([d]))
            self.assertIn("SetDefault", proposed)
            self.assertNotIn("odGoViperSecret", proposed)
            self.assertEqual(MARK.findall(proposed), [])

    def test_commit_subjects_mask_the_value_in_the_timeline_and_its_file(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp, True)
        repo = os.path.join(tmp, "repo")
        os.makedirs(repo)
        git(repo, "init", "-q")
        for i, subject in enumerate(SUBJECTS):
            commit(repo, {"a.ts": "export const v = %d;\n" % i}, subject)
        out = vesk_py.timeline_build(repo, revs=3)
        subjects = [r["subject"] for r in out["revs"]]
        self.assertEqual(subjects, ["rotate api key to ***", "use password '***' in tests", "Bump token library to v2.3.1"])
        self.assertEqual(vesk_py.timeline_as_of(repo, "1")["rev"]["subject"], "use password '***' in tests")
        for path in glob.glob(os.path.join(repo, ".vesk", "graph", "*")):
            with open(path, "rb") as fh:
                self.assertEqual(MARK.findall(fh.read().decode("latin-1")), [], path)


if __name__ == "__main__":
    unittest.main()
