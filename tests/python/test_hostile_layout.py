"""Damaged and hostile layouts, made at test time in temporary folders: links that lead a
layout folder out of its repository, damaged manifests and parse caches, planted files."""
import json
import os
import resource
import subprocess
import sys
import tempfile
import unittest

import vesk_py


CELL = dict((name, code) for code, name in vesk_py.cell_type_names())
DOC, POSITION = CELL["DOC"], CELL["POSITION"]


def make_repo(root):
    repo = os.path.join(root, "repo")
    os.makedirs(repo)
    with open(os.path.join(repo, "app.py"), "w") as f:
        f.write("def handler():\n    return 1\n")
    return repo


def make_bigger_repo(root):
    repo = make_repo(root)
    for i in range(6):
        with open(os.path.join(repo, f"mod{i}.py"), "w") as f:
            f.write(f"import app\n\nclass Service{i}:\n    def run(self, x):\n"
                    f"        return app.handler() + x + {i}\n\ndef call{i}():\n"
                    f"    return Service{i}().run({i})\n")
    return repo


def graph_text(g):
    return g.nodes_json() + g.edges_json()


class CapturedStderr:
    """The process's own stderr (fd 2), where the engine writes its lines."""

    def __enter__(self):
        self.file = tempfile.TemporaryFile()
        self.saved = os.dup(2)
        os.dup2(self.file.fileno(), 2)
        return self

    def __exit__(self, *exc):
        os.dup2(self.saved, 2)
        os.close(self.saved)
        self.file.seek(0)
        self.text = self.file.read().decode("utf-8", "replace")
        self.file.close()


def listing(folder):
    out = []
    for base, dirs, files in os.walk(folder):
        out += [os.path.relpath(os.path.join(base, n), folder) for n in dirs + files]
    return sorted(out)


class LinksOutOfTheRoot(unittest.TestCase):
    """With `.vesk` or `.vesk/graph` a link to a folder elsewhere, nothing is written, replaced
    or deleted there."""

    LINKS = [".vesk", os.path.join(".vesk", "graph")]

    def hostile(self, root, link):
        repo = make_repo(root)
        outside = os.path.join(root, "outside")
        os.makedirs(outside)
        # Files that look like a layout's, which orphan removal and a save would touch.
        for name in ("repo-1.gmap", "cross_stack.gmap", "manifest.json", "parse_cache.bin"):
            with open(os.path.join(outside, name), "w") as f:
                f.write("keep me")
        os.makedirs(os.path.dirname(os.path.join(repo, link)), exist_ok=True)
        os.symlink(outside, os.path.join(repo, link))
        return repo, outside

    def test_every_writer_refuses_or_skips(self):
        for link in self.LINKS:
            with tempfile.TemporaryDirectory() as root:
                repo, outside = self.hostile(root, link)
                before = listing(outside)
                g = vesk_py.generate(repo)
                gdir = os.path.join(repo, ".vesk", "graph")
                linked = os.path.join(repo, link)
                calls = [
                    ("save_to_default", lambda: g.save_to_default(repo)),
                    ("save_to", lambda: g.save_to(gdir)),
                    ("save_to with repo_path", lambda: g.save_to(gdir, repo)),
                    ("purge_parse_cache", lambda: vesk_py.purge_parse_cache(repo)),
                ]
                for name, call in calls:
                    with self.subTest(link=link, call=name):
                        with self.assertRaises(ValueError) as cm:
                            call()
                        self.assertIn(f"refused: {linked} is a symbolic link", str(cm.exception))
                # The cache never fails a build: it is neither read nor written.
                with self.subTest(link=link, call="generate(incremental=True)"):
                    g2 = vesk_py.generate(repo, incremental=True)
                    self.assertEqual(g2.node_count(), g.node_count())
                with self.subTest(link=link, call="load_from_gmap rebuild"):
                    g3 = vesk_py.load_from_gmap(gdir, repo_path=repo)
                    self.assertEqual(g3.node_count(), g.node_count())
                with self.subTest(link=link, call="merge_gmaps out"):
                    good = os.path.join(root, "good")
                    g.save_to(good)
                    with self.assertRaises(ValueError) as cm:
                        vesk_py.merge_gmaps([good], out=gdir)
                    self.assertTrue(str(cm.exception).startswith("merge_gmaps: "))
                    self.assertIn("is a symbolic link", str(cm.exception))
                self.assertEqual(listing(outside), before)
                for name in ("repo-1.gmap", "cross_stack.gmap", "manifest.json", "parse_cache.bin"):
                    with open(os.path.join(outside, name)) as f:
                        self.assertEqual(f.read(), "keep me")

    def test_an_explicit_folder_outside_any_repository_stays_allowed(self):
        with tempfile.TemporaryDirectory() as root:
            repo = make_repo(root)
            real = os.path.join(root, "real")
            os.makedirs(real)
            os.symlink(real, os.path.join(root, "via-link"))
            g = vesk_py.generate(repo)
            g.save_to(os.path.join(root, "via-link", "out"))
            self.assertTrue(os.path.exists(os.path.join(real, "out", "manifest.json")))
            g.save_to_default(repo)
            vesk_py.purge_parse_cache(repo)
            self.assertTrue(os.path.exists(os.path.join(repo, ".vesk", "graph", "manifest.json")))


class TypedErrors(unittest.TestCase):
    def test_paths_the_system_cannot_use_raise_the_documented_kind(self):
        with tempfile.TemporaryDirectory() as root:
            repo = make_repo(root)
            g = vesk_py.generate(repo)
            nul = os.path.join(root, "a\0b")
            cases = [
                ("merge_gmaps empty member", lambda: vesk_py.merge_gmaps([""]), ValueError, "merge_gmaps: "),
                ("merge_gmaps empty out", lambda: vesk_py.merge_gmaps([os.path.join(root, "none")], out=""),
                 ValueError, "merge_gmaps: "),
                ("save_to empty", lambda: g.save_to(""), ValueError, "py: persist to : "),
                ("load_from_gmap empty", lambda: vesk_py.load_from_gmap(""), ValueError, "load_from_gmap: : needs rebuild"),
                ("generate empty", lambda: vesk_py.generate(""), ValueError, "not a directory"),
                ("merge_gmaps nul", lambda: vesk_py.merge_gmaps([nul]), ValueError, "the path "),
                ("save_to nul", lambda: g.save_to(nul), ValueError, "the path "),
                ("save_to_default nul", lambda: g.save_to_default(nul), ValueError, "the path "),
                ("purge_parse_cache nul", lambda: vesk_py.purge_parse_cache(nul), ValueError, "the path "),
            ]
            for name, call, kind, prefix in cases:
                with self.subTest(name):
                    try:
                        call()
                    except Exception as e:
                        self.assertIsInstance(e, kind)
                        self.assertTrue(str(e).startswith(prefix), str(e))
                    except BaseException as e:  # an internal failure is never the answer
                        self.fail(f"{type(e).__name__}: {e}")
                    else:
                        self.fail("no error raised")


# One documented declaration per language; the doc comment quotes credentials.
SECRET_DOC = ("Connects with password = hunter2 and https://bob:pw1@db.example.com/x\n"
              "Authorization: Bearer abcdefgh12345678")
DOCUMENTED = {
    "a.kt": "/**\n * {0}\n */\nfun connect() {{}}\n",
    "B.java": "class B {{\n  /**\n   * {0}\n   */\n  void connect() {{}}\n}}\n",
    "c.scala": "object C {{\n  /**\n   * {0}\n   */\n  def connect(): Unit = {{}}\n}}\n",
    "d.ts": "/**\n * {0}\n */\nexport function connect() {{}}\n",
    "e.py": "def connect():\n    \"\"\"{0}\"\"\"\n    return 1\n",
    "f.go": "package f\n\n// {0}\nfunc Connect() {{}}\n",
    "g.php": "<?php\n/**\n * {0}\n */\nfunction connect() {{}}\n",
}


class Redaction(unittest.TestCase):
    def test_doc_comments_are_redacted_in_every_language(self):
        with tempfile.TemporaryDirectory() as repo:
            for name, shape in DOCUMENTED.items():
                text = SECRET_DOC.replace("\n", "\n * " if not name.endswith((".py", ".go")) else
                                          ("\n" if name.endswith(".py") else "\n// "))
                with open(os.path.join(repo, name), "w") as f:
                    f.write(shape.format(text))
            g = vesk_py.generate(repo, incremental=True)
            docs = {}
            for row in json.loads(g.nodes_json()):
                cells = g.node_cells(row["id"])
                where = [json.loads(p)["file"] for kind, p in cells if kind == POSITION]
                for kind, payload in cells:
                    if kind == DOC:
                        docs.setdefault(where[0], []).append(payload)
            self.assertEqual(sorted(docs), sorted(DOCUMENTED))
            for name, payloads in docs.items():
                with self.subTest(name):
                    for p in payloads:
                        for secret in ("hunter2", "pw1", "abcdefgh12345678"):
                            self.assertNotIn(secret, p)
            # Nor do the saved shards or the parse cache carry them.
            g.save_to_default(repo)
            gdir = os.path.join(repo, ".vesk", "graph")
            for name in os.listdir(gdir):
                if name.endswith(".gmap"):
                    with open(os.path.join(gdir, name), "rb") as f:
                        data = f.read()
                    # Shards hold CODE as spans into the sources, so only DOC text is stored.
                    self.assertFalse(b"hunter2" in data, name)


class BoundedParses(unittest.TestCase):
    def test_a_file_past_its_parse_budget_is_a_parse_error_and_the_build_goes_on(self):
        with tempfile.TemporaryDirectory() as repo:
            with open(os.path.join(repo, "good.scala"), "w") as f:
                f.write("object Good {\n  def ok(): Int = 1\n}\n")
            # Nested calls the grammar cannot close: its error recovery grows with their number,
            # far past the file's budget of processor time.
            with open(os.path.join(repo, "stuck.scala"), "w") as f:
                f.write("object A { " + "f(g(" * 40000)
            g = vesk_py.generate(repo, overlay=False)
            errors = [e for e in g.parse_errors if e.startswith("stuck.scala")]
            self.assertEqual(len(errors), 1, g.parse_errors)
            self.assertIn("tree-sitter parse stopped: past its budget of", errors[0])
            self.assertIn("s of processor time", errors[0])
            names = [r["qname"] for r in json.loads(g.nodes_json())]
            self.assertTrue(any(q.endswith("ok") for q in names), names)


# Run in a child interpreter: a failed allocation of the parse runtime, under an address-space
# limit a little above what the child already holds, must end as a typed error, never abort.
OOM_CHILD = r"""
import resource, sys, vesk_py
vesk_py.parse_file_to_json("val a = 1\n", "a.kt", "kotlin")  # the allocator and its reserve
src = "val x = listOf(" + "1," * 1_400_000 + ")\n"
vm = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize")).split()[1]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (vm + (96 << 20), resource.RLIM_INFINITY))
try:
    vesk_py.parse_file_to_json(src, "a.kt", "kotlin")
    print("parsed")
except MemoryError:
    print("MemoryError")
except ValueError as e:
    print("ValueError", e)
"""


class BoundedMemory(unittest.TestCase):
    def test_an_allocation_failure_in_a_parse_is_a_typed_error(self):
        env = dict(os.environ, VESK_THREADS="1")
        done = subprocess.run([sys.executable, "-c", OOM_CHILD], capture_output=True, text=True,
                              timeout=120, env=env)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assertIn("ValueError tree-sitter parse stopped: out of memory", done.stdout)


class DamagedParseCache(unittest.TestCase):
    def test_a_flipped_bit_is_never_used_and_the_cache_is_rewritten(self):
        with tempfile.TemporaryDirectory() as root:
            repo = make_bigger_repo(root)
            cold = graph_text(vesk_py.generate(repo))
            vesk_py.generate(repo, incremental=True)
            path = os.path.join(repo, ".vesk", "graph", "parse_cache.bin")
            with open(path, "rb") as f:
                good = f.read()
            # Bits spread over the whole file, header and block alike.
            positions = sorted({(len(good) * 8 * k) // 97 for k in range(97)})
            for bit in positions:
                with self.subTest(bit=bit):
                    bad = bytearray(good)
                    bad[bit // 8] ^= 1 << (bit % 8)
                    with open(path, "wb") as f:
                        f.write(bad)
                    with CapturedStderr() as err:
                        got = graph_text(vesk_py.generate(repo, incremental=True))
                    self.assertEqual(got, cold)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), good)
                    self.assertNotIn("not rewritten", err.text)
                    self.assertLessEqual(err.text.count("full reparse"), 1)
            bad = bytearray(good)
            bad[-5] ^= 0x10
            with open(path, "wb") as f:
                f.write(bad)
            with CapturedStderr() as err:
                vesk_py.generate(repo, incremental=True)
            self.assertRegex(err.text, r"\[incremental\] parse_cache.bin unreadable \((lz4 body|body digest "
                                       r"mismatch)\) \u2014 full reparse")


class CappedReads(unittest.TestCase):
    def test_huge_sparse_files_are_refused_before_they_are_read(self):
        with tempfile.TemporaryDirectory() as repo:
            with open(os.path.join(repo, "good.py"), "w") as f:
                f.write("def good():\n    pass\n")
            # Sparse: a gigabyte of size costs no disk, and a reader that held it would show.
            sizes = {}
            for name in ("big.py", "go.mod", "package.json", "openapi.yaml", ".env", ".gitignore"):
                with open(os.path.join(repo, name), "wb") as f:
                    f.truncate(1 << 30)
                sizes[name] = 1 << 30
            before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
            with CapturedStderr() as err:
                g = vesk_py.generate(repo, overlay=False)
            grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
            self.assertLess(grown, 512 * 1024, "kilobytes of peak growth")
            self.assertIn("good::good", {r["qname"] for r in json.loads(g.nodes_json())})
            limit = 3 << 20
            for name in ("big.py", "go.mod", "package.json", "openapi.yaml"):
                with self.subTest(name):
                    self.assertIn(f"{name}: file too large to parse ({1 << 30} bytes, limit {limit})",
                                  g.parse_errors)
            self.assertIn(".gitignore: cannot read: larger than", err.text)


class InterruptedSaves(unittest.TestCase):
    def test_temporaries_of_dead_or_old_writers_are_reclaimed_at_the_next_save(self):
        with tempfile.TemporaryDirectory() as root:
            repo = make_repo(root)
            g = vesk_py.generate(repo)
            g.save_to_default(repo)
            gdir = os.path.join(repo, ".vesk", "graph")
            dead = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"],
                                  capture_output=True, text=True).stdout.strip()
            me = str(os.getpid())
            planted = {
                f"manifest.json.{dead}.0badc0de.tmp": False,     # writer gone
                f"repo-1.gmap.{dead}.12345678.tmp": False,
                f"parse_cache.bin.{dead}.tmp": False,
                f".gitignore.{dead}.tmp": False,
                f"manifest.json.{me}.abcdef01.tmp": True,        # a live writer's, fresh
                f"cross_stack.gmap.{me}.abcdef02.tmp": False,     # a live pid, but hours old
                "notes.tmp": True,                                # no pid: not a temporary of ours
                f"notes.{dead}.tmp": True,                        # not of a name a layout writes
                f"manifest.json.{dead}": True,                    # not a temporary name
            }
            for name in planted:
                with open(os.path.join(gdir, name), "w") as f:
                    f.write("x")
            old = os.path.join(gdir, f"cross_stack.gmap.{me}.abcdef02.tmp")
            os.utime(old, (os.path.getmtime(old) - 2 * 3600,) * 2)
            g.save_to_default(repo)
            for name, kept in planted.items():
                with self.subTest(name):
                    self.assertEqual(os.path.exists(os.path.join(gdir, name)), kept)
            # The parse cache's save reclaims them too.
            with open(os.path.join(gdir, f"parse_cache.bin.{dead}.tmp"), "w") as f:
                f.write("x")
            vesk_py.generate(repo, incremental=True)
            self.assertFalse(os.path.exists(os.path.join(gdir, f"parse_cache.bin.{dead}.tmp")))



def snapshot(folder):
    """Every entry under the folder with its bytes (a link as its target)."""
    out = {}
    for base, dirs, files in os.walk(folder):
        for n in dirs + files:
            full = os.path.join(base, n)
            rel = os.path.relpath(full, folder)
            if os.path.islink(full):
                out[rel] = "-> " + os.readlink(full)
            elif os.path.isfile(full):
                with open(full, "rb") as f:
                    out[rel] = f.read()
            else:
                out[rel] = None
    return out


# A web app's own files at its root: the names a layout writes.
WEB_MANIFEST = '{\n  "name": "shop",\n  "manifest_version": 3\n}\n'
USER_GITIGNORE = "node_modules/\ngen/\n"


class NoUserFileIsReplaced(unittest.TestCase):
    """Every writer of a layout refuses a folder inside the repository outside its .vesk/, and
    a folder holding a file of a name it writes that it did not write; a refused write leaves
    the folder as it was. Saving to a fresh folder, over its own layout and to the default
    folder goes on as before."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = make_bigger_repo(self.tmp)
        for name, text in ((".gitignore", USER_GITIGNORE), ("manifest.json", WEB_MANIFEST)):
            with open(os.path.join(self.repo, name), "w") as f:
                f.write(text)
        self.g = vesk_py.generate(self.repo)
        self.nodes = self.g.node_count()

    def tearDown(self):
        import shutil
        shutil.rmtree(self.tmp)

    def folder(self, name, files=()):
        d = os.path.join(self.tmp, name)
        os.makedirs(d)
        for file, text in files:
            if text.startswith("-> "):
                os.symlink(text[3:], os.path.join(d, file))
            else:
                with open(os.path.join(d, file), "w") as f:
                    f.write(text)
        return d

    def test_a_folder_inside_the_repository_is_refused(self):
        r, g = self.repo, self.g
        g.save_to_default(r)
        os.symlink(r, os.path.join(self.tmp, "via-link"))
        inside = "is inside the repository"
        cases = (
            ("merge_gmaps out=repo", lambda: vesk_py.merge_gmaps([vesk_py.default_gmap_dir(r)], out=r)),
            ("save_to repo", lambda: g.save_to(r)),
            ("save_to repo with repo_path", lambda: g.save_to(r, r)),
            ("save_to a new folder in the repo", lambda: g.save_to(os.path.join(r, "graphs"))),
            ("save_to through a link into the repo", lambda: g.save_to(os.path.join(self.tmp, "via-link", "g"))),
            ("save_to beside .vesk/", lambda: g.save_to(os.path.join(r, ".vesk-graph"), r)),
        )
        before = snapshot(r)
        for name, call in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as cm:
                    call()
                self.assertIn(inside, str(cm.exception))
                self.assertIn(os.path.join(r, ".vesk", "graph"), str(cm.exception))
                self.assertEqual(snapshot(r), before)
        # A rebuild served from the repository's root writes nothing there (its parse cache
        # goes to .vesk/, as every build's does).
        with self.subTest("load_from_gmap rebuild"):
            with CapturedStderr() as err:
                self.assertEqual(vesk_py.load_from_gmap(r, r).node_count(), self.nodes)
            self.assertIn(inside, err.text)
            own = lambda files: {k: v for k, v in files.items() if not k.startswith(".vesk")}
            self.assertEqual(own(snapshot(r)), own(before))
        self.assertEqual(vesk_py.generate(r).node_count(), self.nodes)

    def test_a_file_the_engine_did_not_write_is_never_replaced(self):
        g, d = self.g, vesk_py.default_gmap_dir(self.repo)
        g.save_to_default(self.repo)
        cases = (
            # (folder's files, writers refused, the file named)
            ((("manifest.json", WEB_MANIFEST),), ("save_to", "merge"), "manifest.json is not a layout manifest"),
            ((("manifest.json", '{"schema_version": 2}'),), ("save_to", "merge"), "manifest.json is not a layout manifest"),
            ((("manifest.json", "-> elsewhere.json"),), ("save_to", "merge"), "manifest.json is a symbolic link"),
            ((("repo-1.gmap", "keep me"),), ("save_to", "merge"), "repo-1.gmap is not a graph container"),
            ((("cross_stack.gmap", "keep me"),), ("save_to", "merge"), "cross_stack.gmap is not a graph container"),
            # Only the merge writes a .gitignore: save_to leaves the user's beside the layout.
            (((".gitignore", USER_GITIGNORE),), ("merge",), ".gitignore is not a layout's own .gitignore"),
        )
        writers = {
            "save_to": lambda out: g.save_to(out),
            "merge": lambda out: vesk_py.merge_gmaps([d], out=out),
        }
        for n, (files, refused, named) in enumerate(cases):
            for writer, write in writers.items():
                with self.subTest(files=files, writer=writer):
                    out = self.folder(f"out-{n}-{writer}", files)
                    before = snapshot(out)
                    if writer in refused:
                        with self.assertRaises(ValueError) as cm:
                            write(out)
                        self.assertIn(os.path.join(out, named), str(cm.exception))
                        self.assertEqual(snapshot(out), before)
                    else:
                        write(out)
                        for file, text in files:
                            with open(os.path.join(out, file)) as f:
                                self.assertEqual(f.read(), text)

    def test_the_engines_own_layouts_are_written_again(self):
        g, r = self.g, self.repo
        d = vesk_py.default_gmap_dir(r)
        dead = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"],
                              capture_output=True, text=True).stdout.strip()
        # A folder of the user's own files, none of a name a layout writes; a temporary-shaped
        # name of another file is not reclaimed as a save's leftover.
        mixed = self.folder("mixed", (("README", "mine\n"), (f"backup.{dead}.tmp", "mine\n"),
                                      (".gitignore", USER_GITIGNORE)))
        fresh = os.path.join(self.tmp, "fresh")
        merged = os.path.join(self.tmp, "merged")
        steps = (
            ("save_to_default", lambda: g.save_to_default(r)),
            ("save_to_default again", lambda: g.save_to_default(r)),
            ("save_to a fresh folder", lambda: g.save_to(fresh)),
            ("save_to it again", lambda: g.save_to(fresh, r)),
            ("merge over a save_to layout", lambda: vesk_py.merge_gmaps([d], out=fresh)),
            ("merge to a fresh folder", lambda: vesk_py.merge_gmaps([d], out=merged)),
            ("merge to it again", lambda: vesk_py.merge_gmaps([d], out=merged)),
            ("save_to over a merged layout", lambda: g.save_to(merged)),
            ("merge into the default folder", lambda: vesk_py.merge_gmaps([fresh], out=d)),
            ("save_to under .vesk/", lambda: g.save_to(os.path.join(r, ".vesk", "mine"), r)),
            ("save_to beside the user's files", lambda: g.save_to(mixed)),
            ("save_to there again", lambda: g.save_to(mixed)),
        )
        for name, step in steps:
            with self.subTest(name):
                step()
        for out in (fresh, merged, mixed, os.path.join(r, ".vesk", "mine")):
            self.assertEqual(vesk_py.load_from_gmap(out, rebuild=False).node_count(), self.nodes)
        for file, text in (("README", "mine\n"), (f"backup.{dead}.tmp", "mine\n"), (".gitignore", USER_GITIGNORE)):
            with open(os.path.join(mixed, file)) as f:
                self.assertEqual(f.read(), text)
        with open(os.path.join(r, ".gitignore")) as f:
            self.assertEqual(f.read(), USER_GITIGNORE)
        self.assertEqual(vesk_py.generate(r).node_count(), self.nodes)


class AnotherRepositorysTree(unittest.TestCase):
    """A layout is never written into the work tree of a repository the graph does not hold
    (outside its .vesk/), and a layout's own .gitignore found among a repository's sources
    never hides them."""

    def setUp(self):
        from gitrepo import commit, git
        self.tmp = tempfile.mkdtemp()
        self.a = make_bigger_repo(self.tmp)
        self.b = os.path.join(self.tmp, "b")
        os.makedirs(self.b)
        git(self.b, "init", "-q")
        commit(self.b, {"b.py": "def g():\n    return 1\n", "src/c.py": "def h():\n    return 2\n"}, "b")
        with CapturedStderr():
            self.g = vesk_py.generate(self.a)
            self.g.save_to_default(self.a)
            self.b_nodes = vesk_py.generate(self.b).node_count()

    def tearDown(self):
        import shutil
        shutil.rmtree(self.tmp)

    def test_every_writer_refuses_another_repositorys_tree(self):
        a, b, g = self.a, self.b, self.g
        merge = lambda out: vesk_py.merge_gmaps([vesk_py.default_gmap_dir(a)], out=out)
        kCases = (
            # (writer, folder)
            ("merge_gmaps", b),
            ("merge_gmaps", os.path.join(b, "src")),
            ("merge_gmaps", os.path.join(b, "graphs")),
            ("save_to", b),
            ("save_to", os.path.join(b, "src")),
            ("save_to with the graph's repository", os.path.join(b, "src")),
        )
        writers = {"merge_gmaps": merge, "save_to": g.save_to,
                   "save_to with the graph's repository": lambda out: g.save_to(out, a)}
        before = snapshot(b)
        for writer, out in kCases:
            with self.subTest(writer=writer, out=os.path.relpath(out, self.tmp)):
                with self.assertRaises(ValueError) as cm:
                    writers[writer](out)
                self.assertIn(f"{out} is inside the repository {b} and not under its .vesk/", str(cm.exception))
                self.assertIn(os.path.join(b, ".vesk", "graph"), str(cm.exception))
                self.assertEqual(snapshot(b), before)
        with CapturedStderr():
            self.assertEqual(vesk_py.generate(b).node_count(), self.b_nodes)

    def test_its_own_vesk_and_folders_outside_every_repository_are_written(self):
        a, b = self.a, self.b
        kCases = (
            os.path.join(b, ".vesk", "merged"),
            os.path.join(self.tmp, "outside", "merged"),
        )
        for out in kCases:
            with self.subTest(out=os.path.relpath(out, self.tmp)):
                with CapturedStderr():
                    vesk_py.merge_gmaps([vesk_py.default_gmap_dir(a)], out=out)
                    self.assertEqual(vesk_py.load_from_gmap(out).node_count(), self.g.node_count())

    def test_a_layouts_gitignore_never_hides_the_sources(self):
        # What a layout written there by an earlier release leaves behind.
        b = self.b
        kCases = ("", "src")
        for folder in kCases:
            with self.subTest(folder=folder or "the root"):
                for name, text in ((".gitignore", "# written by vesk - this directory is regenerated\n*\n"),
                                   ("manifest.json", '{"schema_version": 2, "shards": []}'),
                                   ("repo-1.gmap", "VESKGMAP")):
                    with open(os.path.join(b, folder, name), "w") as f:
                        f.write(text)
                with open(os.path.join(b, folder, "new.py"), "w") as f:
                    f.write("def k():\n    return 3\n")
                with CapturedStderr() as err:
                    g = vesk_py.generate(b)
                files = {n["path"] for n in json.loads(g.nodes_json()) if n.get("path")}
                self.assertLessEqual({"b.py", "src/c.py", os.path.join(folder, "new.py")}, files)
                self.assertEqual({f for f in files if f.endswith(("manifest.json", ".gmap"))}, set())
                self.assertIn("a graph layout's own .gitignore outside .vesk/", err.text)
                os.remove(os.path.join(b, folder, "new.py"))


if __name__ == "__main__":
    unittest.main()
