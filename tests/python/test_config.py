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
        cells = {q: c[0][1] for q, c in out["cells"] if c}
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


class InfraTest(unittest.TestCase):
    def test_images_are_named_by_repository(self):
        out, _ = build("svc_a", "svc_b")
        edges = {tuple(e) for e in out["edges"]}
        self.assertIn(("INFRA_REFERENCES", "infra:image:worker", "infra:image:golang"), edges)
        self.assertIn(("INFRA_REFERENCES", "infra:service:proxy", "infra:image:nginx"), edges)
        self.assertIn(("DEFINES", "docker-compose.yml", "infra:service:proxy"), edges)


class ConfigReadTest(unittest.TestCase):
    def test_go_read_is_rehomed_onto_its_function(self):
        out, err = build("svc_go")
        edges = {tuple(e) for e in out["edges"]}
        self.assertIn(("READS_CONFIG", "main::dial", "config:env:REDIS_ADDR"), edges)
        self.assertIn("[config-read] rehomed fn=1 module_kept=0", err)


class SecretsFlagsTest(unittest.TestCase):
    def test_flag_is_rehomed_and_secret_kept_as_reference(self):
        out, err = build("svc_flags")
        edges = {tuple(e) for e in out["edges"]}
        self.assertIn(("READS_CONFIG", "views::show", "config:flag:beta-search"), edges)
        self.assertIn(("READS_CONFIG", "views", "config:secret:vault/secret/app/db"), edges)
        self.assertNotIn("old-search", json.dumps(out))
        self.assertIn("[secrets] refs=1 providers=1 flags=1 flag_defs=0 src=python path=", err)
        self.assertIn("[code-guard] flags lang=python dropped=1", err)
        self.assertIn("[flag-read] rehomed fn=1 module_kept=0", err)
        cells = {q: c[0][1] for q, c in out["cells"] if c}
        self.assertEqual(cells["config:secret:vault/secret/app/db"], '{"source":"vault","redacted":true}')

    def test_yaml_secret_reference_meets_its_manifest(self):
        out, err = build("svc_flags")
        edges = {tuple(e) for e in out["edges"]}
        self.assertIn(("READS_CONFIG", "deploy.yaml", "config:secret:k8s/db-creds"), edges)
        self.assertIn(("DEFINES_CONFIG", "deploy.yaml", "config:secret:k8s/db-creds"), edges)
        self.assertIn(("DEFINES_CONFIG", "flipt.yml", "config:flag:beta-search"), edges)
        self.assertIn("[secrets] refs=1 providers=1 flags=0 flag_defs=0 src=yaml", err)
        self.assertIn("[secrets] refs=0 providers=0 flags=0 flag_defs=1 src=yaml", err)
        cells = {q: c[0][1] for q, c in out["cells"] if c}
        self.assertEqual(cells["config:env:DB_HOST"], '{"value":"db","source":"k8s","redacted":false}')
        self.assertNotIn("aHVudGVyMg", json.dumps(out))


if __name__ == "__main__":
    unittest.main()
