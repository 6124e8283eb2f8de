"""Scheduled jobs through generate_many: a workflow schedule, a cron-job object, an APScheduler
job bound to its function, a Sidekiq-Cron YAML schedule, the same workflow paired across two
repositories, and equal graphs at 1 and 4 workers."""
import json
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "cron")

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate_many(sys.argv[1:])
print(json.dumps({"nodes": g.nodes_json(), "edges": g.edges_json(),
                  "categories": vesk_py.category_names()}))
"""


def build(threads=1):
    env = dict(os.environ, VESK_THREADS=str(threads))
    repos = [os.path.join(FIXTURES, "app"), os.path.join(FIXTURES, "other")]
    p = subprocess.run([sys.executable, "-c", CHILD, *repos], env=env, capture_output=True,
                       text=True, check=True)
    return json.loads(p.stdout.strip().splitlines()[-1]), p.stderr


def named_edges(out):
    nodes, edges = json.loads(out["nodes"]), json.loads(out["edges"])
    ids = {n["id"]: n.get("qname") for n in nodes}
    names = {i: name for i, name in out["categories"]}
    return {(names[e["category"]], ids.get(e["from"]), ids.get(e["to"])) for e in edges}


class CronTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out, cls.err = build()
        cls.edges = named_edges(cls.out)

    def test_jobs_are_scheduled_by_their_files(self):
        for module, job in [
            (".github::workflows::release.yaml", "cron:0 */6 * * *:release"),
            ("jobs", "cron:30 1 * * *:backups.rotate"),
            ("sched", "cron:0 4 * * 1:build"),
            ("config::sidekiq.yml", "cron:0 7 * * *:DigestWorker"),
        ]:
            self.assertIn(("SCHEDULES", module, job), self.edges)

    def test_handler_is_bound(self):
        self.assertIn(("HANDLED_BY", "cron:0 4 * * 1:build", "report::build"), self.edges)

    def test_same_job_pairs_across_repositories(self):
        self.assertIn(("SHARES_CRON_SCHEDULE", "cron:0 */6 * * *:release",
                       "cron:0 */6 * * *:release"), self.edges)

    def test_thread_count_gives_equal_graphs(self):
        four, _ = build(4)
        self.assertEqual(json.loads(four["nodes"]), json.loads(self.out["nodes"]))
        self.assertEqual(sorted(json.loads(four["edges"]), key=json.dumps),
                         sorted(json.loads(self.out["edges"]), key=json.dumps))


if __name__ == "__main__":
    unittest.main()
