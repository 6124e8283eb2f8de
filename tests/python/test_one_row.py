"""One node per thing: nodes_json lists each id once in every fixture repository, and a node
several files of one repository name keeps the cells of each."""
import json
import os
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")


def fixture_repos():
    for area in sorted(os.listdir(FIXTURES)):
        base = os.path.join(FIXTURES, area)
        if not os.path.isdir(base):
            continue
        for case in sorted(os.listdir(base)):
            if os.path.isdir(os.path.join(base, case)):
                yield os.path.join(base, case)


class OneRowTest(unittest.TestCase):
    def test_every_fixture_lists_each_id_once(self):
        for repo in fixture_repos():
            with self.subTest(repo=os.path.relpath(repo, FIXTURES)):
                ids = [r["id"] for r in json.loads(vesk_py.generate(repo).nodes_json())]
                self.assertEqual(len(set(ids)), len(ids))

    def test_a_setting_two_files_name_keeps_both_cells(self):
        g = vesk_py.generate(os.path.join(FIXTURES, "config", "svc_a"))
        row = next(r for r in json.loads(g.nodes_json()) if r["qname"] == "config:env:PORT")
        sources = sorted(json.loads(text)["source"] for _, text in g.node_cells(row["id"]))
        self.assertEqual(len(sources), 2, sources)


if __name__ == "__main__":
    unittest.main()
