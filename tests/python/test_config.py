"""Configuration keys through generate_many: dotenv files and Dockerfile ENV lines define
CONFIG_KEY nodes whose secret values are withheld, and two services defining one variable are
joined by SHARES_CONFIG."""
import json
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "config")

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate_many(sys.argv[1:])
nodes = json.loads(g.nodes_json())
cells = [[n["qname"], g.node_cells(n["id"])] for n in nodes if n.get("kind") == 38]
names = {i: n for i, n in vesk_py.category_names()}
ids = {n["id"]: n.get("qname") for n in nodes}
edges = [[names[e["category"]], ids.get(e["from"]), ids.get(e["to"])] for e in json.loads(g.edges_json())]
print(json.dumps({"cells": cells, "edges": edges}, default=str))
"""


def build(*cases):
    p = subprocess.run([sys.executable, "-c", CHILD, *[os.path.join(FIXTURES, c) for c in cases]],
                       capture_output=True, text=True, check=True)
    return json.loads(p.stdout.strip().splitlines()[-1]), p.stderr


class ConfigFilesTest(unittest.TestCase):
    def test_secret_values_never_reach_a_cell(self):
        out, err = build("svc_a", "svc_b")
        self.assertIn("[config] defined=4 valued=4 redacted=2", err)
        text = json.dumps(out["cells"])
        for secret in ("x1", "k@o1", ":pw@", "abc", "pw1"):
            self.assertNotIn(secret, text)
        cells = {q: c[0][1] for q, c in out["cells"]}
        self.assertEqual(cells["config:env:PORT"], '{"value":"8080","source":"dotenv","redacted":false}')
        self.assertEqual(cells["config:env:API_TOKEN"], '{"source":"dockerfile","redacted":true}')

    def test_derived_setting_and_shared_variable(self):
        out, err = build("svc_a", "svc_b")
        self.assertIn("[config] env overrides -> settings=1 source=dotenv", err)
        edges = {tuple(e) for e in out["edges"]}
        self.assertIn(("SHARES_CONFIG", "config:env:REDIS_URL", "config:env:REDIS_URL"), edges)
        self.assertIn(("DEFINES_CONFIG", "worker::Dockerfile", "config:env:GOFLAGS"), edges)
        self.assertIn(("DEFINES_CONFIG", ".env", "config:setting:Logging:LogLevel:Default"), edges)
        self.assertIn(("DEFINES_CONFIG", "appsettings.json", "config:setting:Logging:LogLevel:Default"), edges)
        self.assertIn("[config] settings file=appsettings.json keys=2 valued=2 redacted=1 capped=0 "
                      "parse_error=false", err)


if __name__ == "__main__":
    unittest.main()
