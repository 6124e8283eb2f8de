"""The sample summary: the client call is shown with the server route it reaches, and the
script picks its examples from any repository it is given."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


class SampleSummaryTest(unittest.TestCase):
    def test_client_call_reaches_the_route(self):
        script = os.path.join(SOURCE, "examples", "summary.py")
        sample = os.path.join(SOURCE, "examples", "sample")
        p = subprocess.run([sys.executable, script, sample], capture_output=True, text=True,
                           check=True, timeout=120)
        lines = p.stdout.splitlines()
        at = lines.index("client call: web::src::client::fetchOrders [FUNCTION] at web/src/client.ts:7")
        self.assertEqual(lines[at + 1],
                         "  reaches GET /api/orders @api [ROUTE] at api/orders/app.py:10 via HTTP_CALLS")
        self.assertNotIn("[ENDPOINT]", p.stdout)

    def test_any_repository(self):
        script = os.path.join(SOURCE, "examples", "summary.py")
        with tempfile.TemporaryDirectory() as empty:
            cases = [
                # (repository, lines that must be there)
                (empty, ["client call: no HTTP client call that reaches a route in this repository",
                         "blast radius: no function with callers in this repository",
                         "why: no two linked functions in this repository"]),
                (os.path.join(SOURCE, "tests", "fixtures", "go"),
                 ["client call: no HTTP client call that reaches a route in this repository"]),
            ]
            for repo, want in cases:
                with self.subTest(repo):
                    p = subprocess.run([sys.executable, script, repo], capture_output=True,
                                       text=True, timeout=120, env=dict(os.environ, VESK_NO_PERSIST="1"))
                    self.assertEqual(p.returncode, 0, p.stderr)
                    lines = p.stdout.splitlines()
                    for line in want:
                        self.assertIn(line, lines)
                    self.assertIn("what the figures mean:", lines)
                    rows = [l for l in lines if l.startswith("  depth ")]
                    self.assertEqual(len(rows), len(set(rows)))

    def test_examples_skip_generated_code(self):
        # The protobuf stub's helper has the most callers, yet the example is the user's code.
        script = os.path.join(SOURCE, "examples", "summary.py")
        with tempfile.TemporaryDirectory() as repo:
            files = {
                "api/orders_pb2.py": "def _reflect():\n    pass\n\n\ndef a():\n    _reflect()\n\n\n"
                                     "def b():\n    _reflect()\n\n\ndef c():\n    _reflect()\n",
                "api/store.py": "def save():\n    pass\n\n\ndef handle():\n    save()\n",
            }
            for rel, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(repo, rel)), exist_ok=True)
                with open(os.path.join(repo, rel), "w") as f:
                    f.write(text)
            p = subprocess.run([sys.executable, script, repo], capture_output=True, text=True,
                               timeout=120, env=dict(os.environ, VESK_NO_PERSIST="1"))
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("blast radius of api::store::save (what reaches it):", p.stdout.splitlines())

    def test_client_call_is_a_runtime_call(self):
        # A test's call to the same route sorts first, yet the example is the client a service
        # makes at run time.
        script = os.path.join(SOURCE, "examples", "summary.py")
        with tempfile.TemporaryDirectory() as tmp:
            repo = os.path.join(tmp, "sample")
            shutil.copytree(os.path.join(SOURCE, "examples", "sample"), repo)
            os.makedirs(os.path.join(repo, "a_tests", "tests"))
            with open(os.path.join(repo, "a_tests", "tests", "orders.test.ts"), "w") as f:
                f.write('export async function testListsOrders(): Promise<void> {\n'
                        '  const res = await fetch("/api/orders");\n  await res.json();\n}\n')
            p = subprocess.run([sys.executable, script, repo], capture_output=True, text=True,
                               timeout=120, env=dict(os.environ, VESK_NO_PERSIST="1"))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("client call: web::src::client::fetchOrders [FUNCTION] at web/src/client.ts:7",
                      p.stdout.splitlines())


if __name__ == "__main__":
    unittest.main()
