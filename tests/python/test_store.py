"""Layouts: save, load, freshness, load-or-rebuild, the parse cache and hostile files."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SMALL = os.path.join(SOURCE, "tests", "fixtures", "store", "small")
GITIGNORE = b"# written by vesk - this directory is regenerated\n*\n"


def stderr_of(code, *args):
    """Runs code in a fresh interpreter; returns its standard error lines."""
    env = dict(os.environ)
    out = subprocess.run([sys.executable, "-c", code, *args], env=env, capture_output=True, text=True)
    if out.returncode != 0:
        raise AssertionError(out.stderr)
    return out.stderr.splitlines()


def snapshot(d):
    out = {}
    for n in sorted(os.listdir(d)):
        with open(os.path.join(d, n), "rb") as f:
            out[n] = (os.stat(os.path.join(d, n)).st_mtime_ns, f.read())
    return out


class StoreTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        shutil.copytree(SMALL, self.repo)
        self.dir = vesk_py.default_gmap_dir(self.repo)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_round_trip_and_unchanged_save(self):
        g = vesk_py.generate(self.repo)
        g.save_to_default(self.repo)
        with open(os.path.join(self.dir, ".gitignore"), "rb") as f:
            self.assertEqual(f.read(), GITIGNORE)
        with open(os.path.join(self.dir, "manifest.json"), "rb") as f:
            text = f.read()
        m = json.loads(text)
        self.assertEqual(text.decode(), json.dumps(m, indent=2, ensure_ascii=False))
        self.assertEqual(m["schema_version"], 2)
        self.assertEqual(m["repos"][0]["root"], "../..")
        shard = os.path.join(self.dir, m["shards"][0]["path"])
        with open(shard, "rb") as f:
            head = f.read(32)
        self.assertEqual(head[:8], b"VESKGMAP")
        self.assertEqual(int.from_bytes(head[8:12], "little"), 3)
        self.assertEqual(int.from_bytes(head[12:16], "little"), 0)
        self.assertEqual(int.from_bytes(head[16:24], "little") % 16, 0)
        self.assertEqual(int.from_bytes(head[16:24], "little") + int.from_bytes(head[24:32], "little"),
                         os.path.getsize(shard))
        before = snapshot(self.dir)
        time.sleep(0.01)
        g.save_to_default(self.repo)
        self.assertEqual(snapshot(self.dir), before)
        self.assertFalse(vesk_py.is_stale(self.dir, self.repo))
        g2 = vesk_py.load_from_gmap(self.dir)
        self.assertEqual(g.nodes_json(), g2.nodes_json())
        self.assertEqual(g.edges_json(), g2.edges_json())

    def test_loaded_graph_answers_as_the_built_one(self):
        # A load decodes the code records only when a method first needs the whole graph: the
        # exports before that and every answer after it are the built graph's.
        g = vesk_py.generate(self.repo)
        g.save_to_default(self.repo)
        g2 = vesk_py.load_from_gmap(self.dir)
        self.assertEqual(g.nodes_json(), g2.nodes_json())
        self.assertEqual(g.node_count(), g2.node_count())
        for ask in (lambda x: x.dense_text_full(), lambda x: x.project_roots(),
                    lambda x: repr(x.find("main", top_k=50)), lambda x: x.nodes_json()):
            self.assertEqual(ask(g), ask(g2))
        # The communities answer indexes names before anything else asks for the graph.
        g3 = vesk_py.load_from_gmap(self.dir)
        self.assertEqual(repr(g.communities()), repr(g3.communities()))
        self.assertEqual(g.nodes_json(), g3.nodes_json())
        a, b = os.path.join(self.tmp, "a"), os.path.join(self.tmp, "b")
        g.save_to(a)
        g2.save_to(b)
        for n in sorted(os.listdir(a)):
            if n.endswith(".gmap"):
                with open(os.path.join(a, n), "rb") as fa, open(os.path.join(b, n), "rb") as fb:
                    self.assertEqual(fa.read(), fb.read(), n)

    def test_repeated_save_writes_what_a_fresh_encoding_would(self):
        # A second save of one graph may find its shards on disk instead of encoding them: only
        # while they hold what the first save wrote and no source they span has changed since.
        g = vesk_py.generate(self.repo)
        g.save_to_default(self.repo)
        with open(os.path.join(self.dir, "manifest.json")) as f:
            shard = os.path.join(self.dir, json.load(f)["shards"][0]["path"])
        with open(shard, "rb") as f:
            written = f.read()
        with open(shard, "r+b") as f:
            f.seek(len(written) - 8)
            f.write(bytes(b ^ 0xFF for b in written[-8:]))
        g.save_to_default(self.repo)
        with open(shard, "rb") as f:
            self.assertEqual(f.read(), written)
        app = os.path.join(self.repo, "src", "app.py")
        with open(app, "w") as f:
            f.write("# rewritten\n")
        t = os.stat(os.path.join(self.dir, "manifest.json")).st_mtime_ns + 10**9
        os.utime(app, ns=(t, t))
        g.save_to_default(self.repo)
        fresh = os.path.join(self.tmp, "fresh")
        g.save_to(fresh, self.repo)
        with open(shard, "rb") as a, open(os.path.join(fresh, os.path.basename(shard)), "rb") as b:
            now = a.read()
            self.assertEqual(now, b.read())
        self.assertNotEqual(now, written)

    def test_save_to_custom_dir(self):
        g = vesk_py.generate(self.repo)
        out = os.path.join(self.tmp, "out")
        g.save_to(out, self.repo)
        g2 = vesk_py.load_from_gmap(out, self.repo)
        self.assertEqual(g.edges_json(), g2.edges_json())

    def test_freshness_verdicts(self):
        vesk_py.generate(self.repo).save_to_default(self.repo)
        self.assertFalse(vesk_py.is_stale(self.dir, self.repo))
        manifest = os.path.join(self.dir, "manifest.json")
        t = os.stat(manifest).st_mtime_ns
        app = os.path.join(self.repo, "src", "app.py")
        os.utime(app, ns=(t + 10**9, t + 10**9))
        self.assertTrue(vesk_py.is_stale(self.dir, self.repo))
        os.utime(app, ns=(t - 10**9, t - 10**9))
        self.assertFalse(vesk_py.is_stale(self.dir, self.repo))
        # A deleted source keeps no time of its own; its directory's time tells.
        os.remove(os.path.join(self.repo, "src", "web.js"))
        self.assertTrue(vesk_py.is_stale(self.dir, self.repo))

    def test_ignored_and_gated_files_do_not_count(self):
        with open(os.path.join(self.repo, ".gitignore"), "w") as f:
            f.write("*.log\n")
        os.makedirs(os.path.join(self.repo, "node_modules", "dep"))
        with open(os.path.join(self.repo, "node_modules", "dep", "index.js"), "w") as f:
            f.write("x")
        with open(os.path.join(self.repo, "debug.log"), "w") as f:
            f.write("x")
        vesk_py.generate(self.repo).save_to_default(self.repo)
        t = os.stat(os.path.join(self.dir, "manifest.json")).st_mtime_ns + 10**9
        for p in [os.path.join(self.repo, "debug.log"), os.path.join(self.repo, "node_modules", "dep", "index.js")]:
            os.utime(p, ns=(t, t))
        code = "import vesk_py,sys; print(vesk_py.is_stale(sys.argv[1], sys.argv[2]))"
        env = dict(os.environ, VESK_STORE_VERBOSE="1")
        out = subprocess.run([sys.executable, "-c", code, self.dir, self.repo], env=env, capture_output=True,
                             text=True)
        self.assertEqual(out.stdout.strip(), "False")
        self.assertTrue(any(l.startswith("[gmap] stale-scan: gated=") and l.endswith(" verdict=fresh")
                            for l in out.stderr.splitlines()), out.stderr)

    def test_verbose_unchanged_save_line(self):
        g = vesk_py.generate(self.repo)
        g.save_to_default(self.repo)
        code = ("import vesk_py,sys; g = vesk_py.generate(sys.argv[1]); g.save_to_default(sys.argv[1])")
        env = dict(os.environ, VESK_STORE_VERBOSE="1")
        out = subprocess.run([sys.executable, "-c", code, self.repo], env=env, capture_output=True, text=True)
        with open(os.path.join(self.dir, "manifest.json")) as f:
            n = len(json.load(f)["shards"])
        self.assertIn("[store] write_sharded: %d shards skipped (unchanged), 0 written, manifest unchanged" % n,
                      out.stderr.splitlines())

    def test_no_persist_rebuild_writes_nothing(self):
        vesk_py.generate(self.repo).save_to_default(self.repo)
        manifest = os.path.join(self.dir, "manifest.json")
        with open(manifest) as f:
            m = json.load(f)
        m["build_stamp"] = "other"
        with open(manifest, "w") as f:
            json.dump(m, f)
        before = snapshot(self.dir)
        code = "import vesk_py,sys; vesk_py.load_from_gmap(sys.argv[1])"
        env = dict(os.environ, VESK_NO_PERSIST="1")
        out = subprocess.run([sys.executable, "-c", code, self.dir], env=env, capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("[gmap] rebuilt %s (written by another vesk build (other))" % self.dir, out.stderr.splitlines())
        self.assertEqual(snapshot(self.dir), before)

    def test_edit_between_build_and_save_is_seen(self):
        g = vesk_py.generate(self.repo)
        time.sleep(0.02)
        with open(os.path.join(self.repo, "src", "app.py"), "a") as f:
            f.write("\n# edited\n")
        g.save_to_default(self.repo)
        self.assertTrue(vesk_py.is_stale(self.dir, self.repo))

    def test_external_input_and_stamp_lines(self):
        vesk_py.generate(self.repo).save_to_default(self.repo)
        os.makedirs(os.path.join(self.repo, ".vesk"), exist_ok=True)
        with open(os.path.join(self.repo, ".vesk", "notes.txt"), "w") as f:
            f.write("x")
        lines = stderr_of("import vesk_py,sys; print(vesk_py.is_stale(sys.argv[1], sys.argv[2]))",
                          self.dir, self.repo)
        self.assertIn("[gmap] stale: external input changed (.vesk/notes.txt) - regenerating", lines)
        manifest = os.path.join(self.dir, "manifest.json")
        with open(manifest) as f:
            m = json.load(f)
        m["engine_version"] = "0.5.0"
        with open(manifest, "w") as f:
            json.dump(m, f)
        lines = stderr_of("import vesk_py,sys; vesk_py.is_stale(sys.argv[1], sys.argv[2])", self.dir, self.repo)
        self.assertIn("[gmap] stale: build stamp mismatch (manifest=0.5.0+%s build=%s) \u2014 regenerating"
                      % (m["build_stamp"], m["build_stamp"]), lines)

    def test_missing_layout_needs_repo_path(self):
        with self.assertRaises(ValueError) as ctx:
            vesk_py.load_from_gmap(os.path.join(self.tmp, "none"))
        self.assertEqual(str(ctx.exception), "load_from_gmap: " + os.path.join(self.tmp, "none") +
                         ": needs rebuild (no layout); pass repo_path to rebuild it")
        g = vesk_py.load_from_gmap(self.dir, self.repo)
        self.assertGreater(g.node_count(), 0)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "manifest.json")))

    def test_hostile_shards_rebuild_or_refuse(self):
        vesk_py.generate(self.repo).save_to_default(self.repo)
        with open(os.path.join(self.dir, "manifest.json")) as f:
            shard = os.path.join(self.dir, json.load(f)["shards"][0]["path"])
        with open(shard, "r+b") as f:
            f.truncate(40)
        with self.assertRaises(ValueError) as ctx:
            vesk_py.load_from_gmap(self.dir, rebuild=False)
        self.assertIn("does not match its manifest hash); rebuild disabled by the caller", str(ctx.exception))
        g = vesk_py.load_from_gmap(self.dir)  # its own repository: rebuilt in place
        self.assertGreater(g.node_count(), 0)
        with open(os.path.join(self.dir, "manifest.json"), "w") as f:
            f.write('{"schema_version": 1, "shards": []}')
        with self.assertRaises(ValueError) as ctx:
            vesk_py.load_from_gmap(self.dir, rebuild=False)
        self.assertIn("old format (manifest schema 1, this build reads 2)", str(ctx.exception))

    def test_stale_layout_is_rebuilt_whatever_its_shards_hold(self):
        # The shards are read beside the freshness scan; a stale verdict wins over what they hold.
        vesk_py.generate(self.repo).save_to_default(self.repo)
        manifest = os.path.join(self.dir, "manifest.json")
        with open(manifest) as f:
            shard = os.path.join(self.dir, json.load(f)["shards"][0]["path"])
        with open(shard, "r+b") as f:
            f.truncate(40)
        t = os.stat(manifest).st_mtime_ns
        os.utime(os.path.join(self.repo, "src", "app.py"), ns=(t + 10**9, t + 10**9))
        code = ("import vesk_py,sys\n"
                "try: vesk_py.load_from_gmap(sys.argv[1], rebuild=False)\n"
                "except ValueError as e: print(e, file=sys.stderr)\n")
        lines = stderr_of(code, self.dir)
        self.assertEqual(lines[-1], "load_from_gmap: " + self.dir + ": needs rebuild (stale: sources changed since "
                         "the layout was written); rebuild disabled by the caller")
        self.assertFalse(any(l.startswith("[gmap] needs rebuild:") for l in lines))
        g = vesk_py.load_from_gmap(self.dir)
        self.assertEqual(g.node_count(), vesk_py.generate(self.repo).node_count())

    def test_foreign_root_is_not_trusted(self):
        vesk_py.generate(self.repo).save_to_default(self.repo)
        manifest = os.path.join(self.dir, "manifest.json")
        with open(manifest) as f:
            m = json.load(f)
        m["repos"][0]["root"] = "/usr"
        m["build_stamp"] = "another"
        with open(manifest, "w") as f:
            json.dump(m, f)
        os.utime(manifest, ns=(0, 0))
        with self.assertRaises(ValueError) as ctx:
            vesk_py.load_from_gmap(self.dir)
        self.assertIn("needs rebuild (written by another vesk build (another)); pass repo_path to rebuild it",
                      str(ctx.exception))

    def test_incremental_reuses_the_parse_cache(self):
        g1 = vesk_py.generate(self.repo, incremental=True)
        cache = os.path.join(self.dir, "parse_cache.bin")
        with open(cache, "rb") as f:
            self.assertEqual(f.read(8), b"VESKPCZ1")
        t = os.stat(cache).st_mtime_ns
        lines = stderr_of("import vesk_py,sys; vesk_py.generate(sys.argv[1], incremental=True)", self.repo)
        self.assertTrue(any("] %s: reused 3, reparsed 0, evicted 0 (parse cache" % self.repo in l
                            for l in lines), lines)
        self.assertIn("[incremental] unchanged 3 entries - parse_cache.bin not rewritten", lines)
        self.assertEqual(os.stat(cache).st_mtime_ns, t)
        g2 = vesk_py.generate(self.repo, incremental=True)
        self.assertEqual(g1.edges_json(), g2.edges_json())
        with open(cache, "r+b") as f:
            f.truncate(5)
        lines = stderr_of("import vesk_py,sys; vesk_py.generate(sys.argv[1], incremental=True)", self.repo)
        self.assertIn("[incremental] parse_cache.bin unreadable (no frame header) \u2014 full reparse", lines)

    def test_incremental_builds_equal_cold_builds(self):
        def same_as_cold(g, step):
            cold = vesk_py.generate(self.repo)
            self.assertEqual(g.nodes_json(), cold.nodes_json(), step)
            self.assertEqual(g.edges_json(), cold.edges_json(), step)
            self.assertEqual(g.parse_errors, cold.parse_errors, step)

        same_as_cold(vesk_py.generate(self.repo, incremental=True), "cache filled")
        same_as_cold(vesk_py.generate(self.repo, incremental=True), "nothing changed")
        with open(os.path.join(self.repo, "src", "app.py"), "a") as f:
            f.write("\n\ndef added(x):\n    return helper(x) + 1\n")
        same_as_cold(vesk_py.generate(self.repo, incremental=True), "one file changed")
        os.remove(os.path.join(self.repo, "src", "web.js"))
        same_as_cold(vesk_py.generate(self.repo, incremental=True), "one file removed")

    def test_oversized_parse_cache_is_refused_unread(self):
        vesk_py.generate(self.repo, incremental=True)
        cache = os.path.join(self.dir, "parse_cache.bin")
        # A valid header, then a sparse tail past the cap: refused from its size alone.
        with open(cache, "r+b") as f:
            f.truncate((1 << 31) + 1)
        lines = stderr_of("import vesk_py,sys; vesk_py.generate(sys.argv[1], incremental=True)", self.repo)
        self.assertIn("[incremental] parse_cache.bin unreadable (file of 2147483649 bytes is past the "
                      "2147483648-byte cap) \u2014 full reparse", lines)
        self.assertTrue(any("] %s: reused 0, reparsed 3, evicted 0 (parse cache" % self.repo in l
                            for l in lines), lines)
        self.assertLess(os.path.getsize(cache), 1 << 20)

    def test_merge_two_layouts(self):
        web = os.path.join(self.tmp, "web")
        shutil.copytree(os.path.join(SOURCE, "tests", "fixtures", "build", "mixed"), web)
        a = vesk_py.generate(self.repo)
        a.save_to_default(self.repo)
        b = vesk_py.generate(web)
        b.save_to_default(web)
        out = os.path.join(self.tmp, "merged")
        with open(os.path.join(self.tmp, "keep"), "w"):
            pass
        os.makedirs(out)
        # An earlier layout's files (a merge replaces only those), whose manifest lists a
        # timeline among its shards: the timeline stays.
        with open(os.path.join(out, "timeline.gmap"), "wb") as f:
            f.write(b"VESKGMAPt")
        with open(os.path.join(out, "manifest.json"), "w") as f:
            json.dump({"schema_version": 2, "shards": [{"path": "timeline.gmap"}, {"path": "repo-1.gmap"}]}, f)
        g = vesk_py.merge_gmaps([self.dir, vesk_py.default_gmap_dir(web)], out)
        self.assertEqual(g.node_count(), a.node_count() + b.node_count())
        self.assertTrue(os.path.exists(os.path.join(out, "timeline.gmap")))
        with open(os.path.join(out, "manifest.json")) as f:
            m = json.load(f)
        self.assertEqual([x["name"] for x in m["members"]], ["repo", "web"])
        self.assertEqual(vesk_py.load_from_gmap(out, rebuild=False).edges_json(), g.edges_json())
        with self.assertRaises(ValueError) as ctx:
            vesk_py.merge_gmaps([])
        self.assertEqual(str(ctx.exception), "merge_gmaps: no members to merge")
        with self.assertRaises(ValueError) as ctx:
            vesk_py.merge_gmaps([self.dir, self.dir])
        self.assertEqual(str(ctx.exception), "merge_gmaps: two members are named 'repo'")

    def test_merge_pairs_through_route_prefixes_once(self):
        api = os.path.join(self.tmp, "api")
        web = os.path.join(self.tmp, "web")
        files = {
            os.path.join(api, "svc", "server.js"): 'const express = require("express");\nconst app = express();\n'
                                                  'app.get("/billing/invoices", (req, res) => res.json([]));\n',
            os.path.join(api, ".vesk", "overlay.toml"): 'version = 1\n\n[[route_prefix]]\nscope = "svc"\n'
                                                        'prefix = "/gw"\n',
            os.path.join(web, "web", "client.py"): 'import requests\n\n\ndef load():\n'
                                                   '    requests.get("/gw/billing/invoices")\n',
        }
        for path, text in files.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

        def http_calls(g):
            routes = [n["confidence"] for n in json.loads(g.nodes_json()) if n["qname"] == "GET /billing/invoices"]
            return routes, sorted(json.dumps(e, sort_keys=True) for e in json.loads(g.edges_json())
                                  if e["category"] == 10)

        together = http_calls(vesk_py.generate_many([api, web]))
        self.assertEqual(len(together[1]), 1)
        for r in (api, web):
            vesk_py.generate(r).save_to_default(r)
        out = os.path.join(self.tmp, "merged")
        merged = vesk_py.merge_gmaps([vesk_py.default_gmap_dir(api), vesk_py.default_gmap_dir(web)], out)
        self.assertEqual(http_calls(merged), together)
        # A merge of the merged layout makes the resolver edge again, never a second copy.
        again = vesk_py.merge_gmaps([out])
        self.assertEqual(http_calls(again), together)

if __name__ == "__main__":
    unittest.main()
