"""PyGraph.patterns over a Flask service whose handlers write through a repository module,
one of them straight through the ORM."""
import tempfile
import unittest
import warnings

from test_build import CaptureStderr, build_or_skip, write_tree

HANDLER = '''

@app.route("/{name}", methods=["POST"])
def {name}():
    return {body}
'''


def app_file(handlers):
    head = ("from flask import Flask, request\n\nfrom shop import orders_repo\nfrom shop.models import Order\n\n"
            "app = Flask(__name__)\n")
    return head + "".join(HANDLER.format(name=n, body=b) for n, b in handlers)


class Patterns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        via_repo = [(n, "orders_repo.create(request.json)" if i % 2 else "orders_repo.update(1, request.json)")
                    for i, n in enumerate("abcdef")]
        write_tree(cls.tmp.name, {
            "shop/models.py": "from django.db import models\n\n\nclass Order(models.Model):\n"
                              "    total = models.IntegerField()\n",
            "shop/orders_repo.py": "from shop.models import Order\n\n\ndef create(data):\n"
                                   "    return Order.objects.create(**data)\n\n\ndef update(pk, data):\n"
                                   "    return Order.objects.filter(pk=pk).update(**data)\n",
            "shop/app.py": app_file(via_repo + [("direct", "Order.objects.create(total=1)")]),
            "main.py": app_file([("health", "1")]),
        })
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


if __name__ == "__main__":
    unittest.main()
