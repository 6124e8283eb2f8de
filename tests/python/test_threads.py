"""The worker count: one worker starts no thread; every count gives the same graph."""
import json
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
REPOS = [os.path.join(SOURCE, "examples", "sample"),
         os.path.join(SOURCE, "tests", "fixtures", "build", "mixed")]

CHILD = r"""
import json, os, sys, vesk_py
g = vesk_py.generate(sys.argv[1])
print(json.dumps({"tasks": len(os.listdir("/proc/self/task")), "nodes": g.nodes_json(),
                  "edges": g.edges_json(), "errors": list(g.parse_errors)}))
"""


def build(repo, threads):
    env = dict(os.environ, VESK_THREADS=str(threads))
    p = subprocess.run([sys.executable, "-c", CHILD, repo], env=env, capture_output=True,
                       text=True, check=True)
    return json.loads(p.stdout.strip().splitlines()[-1]), p.stderr


@unittest.skipUnless(os.path.isdir("/proc/self/task"), "needs /proc")
class ThreadsTest(unittest.TestCase):
    def test_one_worker_starts_no_thread(self):
        for repo in REPOS:
            with self.subTest(repo=repo):
                out, err = build(repo, 1)
                self.assertEqual(out["tasks"], 1)
                self.assertIn("files on 1 threads", err)
                self.assertNotIn("on 8 threads", err)

    def test_outputs_equal_at_1_4_and_8_workers(self):
        for repo in REPOS:
            with self.subTest(repo=repo):
                one, _ = build(repo, 1)
                for n in (4, 8):
                    got, _ = build(repo, n)
                    self.assertEqual(got["nodes"], one["nodes"])
                    self.assertEqual(got["edges"], one["edges"])
                    self.assertEqual(got["errors"], one["errors"])


if __name__ == "__main__":
    unittest.main()
