"""PyGraph.patterns over a Flask service whose handlers write through a repository module,
one of them straight through the ORM; patterns_vs_rev over the same service in a git
repository, listing only what the working tree's change touched."""
import glob
import os
import shutil
import tempfile
import unittest
import warnings
from unittest import mock

import vesk_py
from gitrepo import commit, git, replace_in_file
from test_build import CaptureStderr, build_or_skip, write_tree
from test_review import stub_fields

HANDLER = '''

@app.route("/{name}", methods=["POST"])
def {name}():
    return {body}
'''


def app_file(handlers):
    head = ("from flask import Flask, request\n\nfrom shop import orders_repo\nfrom shop.models import Order\n\n"
            "app = Flask(__name__)\n")
    return head + "".join(HANDLER.format(name=n, body=b) for n, b in handlers)


def shop_files():
    via_repo = [(n, "orders_repo.create(request.json)" if i % 2 else "orders_repo.update(1, request.json)")
                for i, n in enumerate("abcdef")]
    return {
        "shop/models.py": "from django.db import models\n\n\nclass Order(models.Model):\n"
                          "    total = models.IntegerField()\n",
        "shop/orders_repo.py": "from shop.models import Order\n\n\ndef create(data):\n"
                               "    return Order.objects.create(**data)\n\n\ndef update(pk, data):\n"
                               "    return Order.objects.filter(pk=pk).update(**data)\n",
        "shop/app.py": app_file(via_repo + [("direct", "Order.objects.create(total=1)")]),
        "main.py": app_file([("health", "1")]),
    }


class Patterns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, shop_files())
        cls.graph = build_or_skip(cls, cls.tmp.name, overlay=False)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_convention_and_divergence(self):
        with CaptureStderr() as out:
            r = self.graph.patterns()
        self.assertEqual(list(r), ["delta_mode", "handlers", "judged", "skipped_small", "excluded", "role_sources",
                                   "populations", "divergences", "blind"])
        shop = next(p for p in r["populations"] if p["service"] == "shop")
        self.assertEqual((shop["status"], shop["convention"], shop["verdict"], shop["package"]),
                         ("judged", "handler>repository>db", "6/7", None))
        self.assertEqual(shop["signatures"], [["handler>repository>db", 6], ["handler>db", 1]])
        [d] = r["divergences"]
        self.assertEqual((d["handler"], d["signature"], d["route_method"], d["route_path"], d["file"]),
                         ("shop::app::direct", "handler>db", "POST", "/direct", "shop/app.py"))
        self.assertEqual(d, shop["exceptions"][0])
        self.assertEqual([h["category"] for h in d["path"]], ["ACCESSES_DATA"])
        self.assertFalse(r["delta_mode"])
        lines = [l for l in out.lines if l.startswith("[patterns]")]
        self.assertEqual(len(lines), 2)
        self.assertTrue(lines[0].startswith(f"[patterns] populations={len(r['populations'])} judged=1 handlers=8 "
                                            "divergences=1 skipped_small="))
        self.assertTrue(lines[0].endswith(" group_by=service"))
        self.assertEqual(lines[1], "[patterns] surface=vesk_py mode=graph")

    def test_by_package(self):
        with CaptureStderr():
            r = self.graph.patterns(group_by="package", min_support=1)
        packages = {(p["package"], p["size"]) for p in r["populations"]}
        self.assertEqual(packages, {("shop", 7), (".", 1)})
        root = next(p for p in r["populations"] if p["package"] == ".")
        self.assertEqual((root["status"], root["signatures"]), ("blind", [["handler>(no effect)", 1]]))
        self.assertEqual(root["blind"][0]["handler"], "main::health")

    def test_arguments(self):
        with CaptureStderr():
            with self.assertRaisesRegex(ValueError, r"^min_share is a percentage \(0-100\), got 101$"):
                self.graph.patterns(min_share=101, group_by="x")
            with self.assertRaisesRegex(ValueError, r'^group_by is "service" or "package", got "x"$'):
                self.graph.patterns(group_by="x")
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                old = self.graph.patterns_experimental(scope="elsewhere")
            self.assertEqual([w.category for w in caught], [DeprecationWarning])
            self.assertEqual((old["populations"], old["excluded"]), ([], {"out_of_scope": 8}))


class PatternsVsRev(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, shop_files(), "shop")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def edit(self, path, old, new):
        replace_in_file(self.repo, path, old, new)

    def run_rev(self, fn=vesk_py.patterns_vs_rev, **kwargs):
        """The call's answer; its "[patterns]" lines in self.lines, also when it raises."""
        err = CaptureStderr()
        try:
            with err:
                return fn(self.repo, **kwargs)
        finally:
            self.lines = [l for l in err.lines if l.startswith("[patterns]")]

    def test_divergences_follow_the_change(self):
        self.edit("shop/app.py", "total=1", "total=2")
        r = self.run_rev()
        self.assertTrue(r["delta_mode"])
        shop = next(p for p in r["populations"] if p["service"] == "shop")
        self.assertEqual((shop["status"], shop["verdict"]), ("judged", "6/7"))
        [d] = r["divergences"]
        self.assertEqual((d["handler"], d["signature"]), ("shop::app::direct", "handler>db"))
        self.assertEqual(d, shop["exceptions"][0])
        fields = stub_fields()
        self.assertEqual(list(r), fields["PatternsReport"])
        self.assertEqual(list(shop), fields["PatternPopulation"])
        self.assertEqual(list(d), fields["PatternDivergence"])
        self.assertEqual(list(d["path"][0]), fields["PathHop"])
        self.assertEqual(list(d["role_sources"][0]), fields["RoleSource"])
        self.assertEqual(self.lines[1:], ["[patterns] delta touched_nodes=2 added_edges=0 exceptions=1 divergences=1",
                                          "[patterns] surface=vesk_py mode=delta"])

        # Another handler edited instead: the stray stays an exception but is not listed.
        git(self.repo, "checkout", "--", ".")
        self.edit("shop/app.py", "update(1, request.json)", "update(2, request.json)")
        r = self.run_rev(group_by="package")
        self.assertEqual(r["divergences"], [])
        shop = next(p for p in r["populations"] if p["service"] == "shop")
        self.assertEqual(shop["package"], "shop")
        self.assertEqual([e["handler"] for e in shop["exceptions"]], ["shop::app::direct"])
        self.assertTrue(self.lines[0].endswith(" group_by=package"))

        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            old = self.run_rev(vesk_py.patterns_vs_rev_experimental, group_by="package")
        self.assertEqual([w.category for w in caught], [DeprecationWarning])
        self.assertEqual(old, r)

    def test_nothing_left_behind(self):
        self.edit("shop/app.py", "total=1", "total=2")
        prefix = os.path.join(tempfile.gettempdir(), "vesk-delta-%d-" % os.getpid())
        with mock.patch.dict(os.environ, {"VESK_NO_PERSIST": "1"}):
            self.assertEqual(len(self.run_rev()["divergences"]), 1)
            self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk")))
            with self.assertRaises(ValueError) as e:
                self.run_rev(base="nope")
            self.assertEqual(str(e.exception), "not a git work tree or unknown rev nope: " + self.repo)
            self.assertEqual(self.lines, ["[patterns] surface=vesk_py mode=delta"])
        self.assertEqual(glob.glob(prefix + "*"), [])
        # A bad argument or a warning made an error stops before any git or build work.
        with warnings.catch_warnings():
            warnings.simplefilter("error", DeprecationWarning)
            with self.assertRaises(DeprecationWarning):
                self.run_rev(vesk_py.patterns_vs_rev_experimental)
        with self.assertRaises(ValueError):
            self.run_rev(min_share=101)
        self.assertEqual(self.lines, [])
        self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk")))
        self.run_rev()
        self.assertTrue(os.path.exists(os.path.join(self.repo, ".vesk", "graph", "parse_cache.bin")))


if __name__ == "__main__":
    unittest.main()
