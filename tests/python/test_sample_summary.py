"""The sample summary: the client call is shown with the server route it reaches."""
import os
import subprocess
import sys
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


if __name__ == "__main__":
    unittest.main()
