"""PyGraph.hubs and PyGraph.flags over a small repository whose views read LaunchDarkly flags
and whose flags.yaml defines Flipt flags."""
import json
import tempfile
import unittest

from test_build import CaptureStderr, build_or_skip, write_tree

VIEWS = '''import ldclient


def show(user):
    return ldclient.get().variation("beta-search", user, False)


def other(user):
    return ldclient.get().variation("dark-mode", user, False)


def third(user):
    return ldclient.get().variation("dark-mode", user, True)
'''
FLAGS = "namespace: default\nflags:\n  - key: old-banner\n    enabled: true\n  - key: dark-mode\n    enabled: false\n"


class Metrics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, {"app/views.py": VIEWS, "flags.yaml": FLAGS})
        cls.graph = build_or_skip(cls, cls.tmp.name, overlay=False)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_flags(self):
        with CaptureStderr() as out:
            r = self.graph.flags()
        self.assertEqual(list(r), ["flags", "definitions_in_graph", "quiet_evaluated", "history_now", "quiet_days",
                                   "counts", "absence"])
        rows = {f["key"]: f for f in r["flags"]}
        self.assertEqual([f["key"] for f in r["flags"]], ["beta-search", "old-banner", "dark-mode"])
        self.assertEqual([x["status"] for x in rows["beta-search"]["findings"]], ["undefined", "single_site"])
        self.assertEqual(rows["beta-search"]["providers"], ["launchdarkly"])
        self.assertEqual(rows["old-banner"]["findings"][0]["note"],
                         "defined in flags.yaml; no literal read of the key is extracted (a key built at runtime is "
                         "not captured)")
        self.assertEqual((rows["dark-mode"]["readers"], rows["dark-mode"]["providers"]), (2, ["flipt", "launchdarkly"]))
        self.assertEqual(r["counts"], {"dead": 1, "quiet": 0, "single_site": 1, "undefined": 1})
        self.assertIsNone(r["absence"])
        self.assertIn("[flags] keys=3 defined_files=1 dead=1 undefined=1 single_site=1 quiet=0 quiet_evaluated=false",
                      out.lines)
        with CaptureStderr():
            scoped = self.graph.flags(scope="elsewhere", quiet_days=7)
        self.assertEqual((scoped["flags"], scoped["quiet_days"], scoped["absence"]["reason"]), ([], 7, "no_match"))

    def test_hubs(self):
        with CaptureStderr() as out:
            r = self.graph.hubs(min_degree=1, top=0)
        self.assertEqual(list(r), ["fan_in", "fan_out", "cross_service", "nodes", "edges", "p99_in", "p99_out",
                                   "absence"])
        top = r["fan_in"][0]
        self.assertEqual((top["qname"], top["label"], top["fan_in"]), ("config:flag:dark-mode", "utility", 3))
        self.assertEqual(top["by_category"], [["READS_CONFIG", 2, 0], ["DEFINES_CONFIG", 1, 0]])
        self.assertTrue(out.lines[-1].startswith("[hubs] nodes="))
        self.assertTrue(out.lines[-1].endswith(" hits_iters=20 surface=py"))
        with CaptureStderr():
            for name in ("nope", "CALL"):
                a = self.graph.hubs(category=name)
                self.assertEqual((a["fan_in"], a["edges"], a["absence"]["reason"]), ([], 0, "no_match"))
                self.assertEqual(a["absence"]["unparsed_files"], len(self.graph.parse_errors))
            lower = self.graph.hubs(category="reads_config", min_degree=1)
        self.assertEqual(lower["edges"], 3)


if __name__ == "__main__":
    unittest.main()
