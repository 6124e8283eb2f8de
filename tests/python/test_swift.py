"""Swift files through the module: parse_file_to_json and generate over a small fixture
(a type split over a file and its extension, member-typed calls, URL requests, verb routes),
the debug lines, and deep input."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import build, facts  # noqa: E402
from test_build import CaptureStderr, write_tree  # noqa: E402

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SHOP = os.path.join(SOURCE, "tests", "fixtures", "swift", "shop")
PLATFORMS = os.path.join(SOURCE, "tests", "fixtures", "swift", "platforms")
KINDS = dict(vesk_py.kind_names())
CATEGORIES = dict(vesk_py.category_names())
CELLS = dict(vesk_py.cell_type_names())


def parsed(src, path):
    return [(KINDS[r["kind"]], r["qname"], r["confidence"])
            for r in json.loads(vesk_py.parse_file_to_json(src, path, "swift"))]


class ParseFileToJsonTest(unittest.TestCase):
    def test_declarations(self):
        with open(os.path.join(SHOP, "Sources", "Store", "Store.swift")) as f:
            got = parsed(f.read(), "Sources/Store/Store.swift")
        self.assertEqual(got, [
            ("MODULE", "Sources::Store::Store", "strong"),
            ("CLASS", "Sources::Store::Cart", "strong"),
            ("METHOD", "Sources::Store::Cart::count", "strong"),
            ("METHOD", "Sources::Store::Cart::subscript", "strong"),
            ("METHOD", "Sources::Store::Cart::init", "strong"),
            ("METHOD", "Sources::Store::Cart::add", "strong"),
            ("STRUCT", "Sources::Store::Store::Helper", "strong"),
            ("FUNCTION", "Sources::Store::Store::makeCart", "strong"),
        ])

    def test_requests_and_routes(self):
        got = parsed('func put() { var r = URLRequest(url: URL(string: base + "/files")!); '
                     'r.httpMethod = "put" }\n'
                     'func local() { _ = URL(fileURLWithPath: "/local/file.json") }\n'
                     'app.delete("items", ":id") { req in "" }\n', "Sources/App/Api.swift")
        self.assertEqual([r for r in got if r[0] in ("ENDPOINT", "ROUTE")], [
            ("ENDPOINT", "endpoint:PUT:/files", "medium"),
            ("ENDPOINT", "endpoint:GET:/local/file.json", "strong"),
            ("ROUTE", "DELETE /items/id", "medium"),
        ])


class ExtensionJoinTest(unittest.TestCase):
    """An extension in another folder of the module, or beside a struct or enum, is the
    declared type: one node, at its declaration, holding the extension's members."""

    CASES = [
        ("a class extended in another folder",
         {"Sources/Cache/ImageCache.swift": "open class ImageCache {\n  func store() {}\n}\n",
          "Sources/General/Manager+Live.swift": "extension ImageCache {\n  func live() { store() }\n}\n"},
         {("CLASS", "Sources::Cache::ImageCache")},
         ("Sources::Cache::ImageCache::live", "Sources/General/Manager+Live.swift"),
         [("CALLS", "Sources::Cache::ImageCache::live", "Sources::Cache::ImageCache::store")]),
        ("a struct extended beside it",
         {"Sources/Shop/Cart.swift": "struct Cart {\n  func total() -> Int { sum() }\n}\n",
          "Sources/Shop/Cart+Totals.swift": "extension Cart {\n  func sum() -> Int { 0 }\n}\n"},
         {("STRUCT", "Sources::Shop::Cart")},
         ("Sources::Shop::Cart::sum", "Sources/Shop/Cart+Totals.swift"),
         [("CALLS", "Sources::Shop::Cart::total", "Sources::Shop::Cart::sum")]),
        ("an enum extended beside it",
         {"Sources/UI/Theme.swift": "enum Theme {\n  case dark\n}\n",
          "Sources/UI/Theme+Colors.swift": "extension Theme {\n  func color() {}\n}\n"},
         {("ENUM", "Sources::UI::Theme")},
         ("Sources::UI::Theme::color", "Sources/UI/Theme+Colors.swift"), []),
        ("the nearest declaration wins",
         {"Sources/App/Models/User.swift": "struct User {}\n",
          "Tests/Fixtures/User.swift": "struct User {}\n",
          "Sources/App/Views/User+View.swift": "extension User {\n  func render() {}\n}\n"},
         {("STRUCT", "Sources::App::Models::User"), ("STRUCT", "Tests::Fixtures::User")},
         ("Sources::App::Models::User::render", "Sources/App/Views/User+View.swift"), []),
        ("a type the repository does not declare stays",
         {"Sources/Shop/String+Shout.swift": "extension String {\n  func shout() {}\n}\n"},
         {("CLASS", "Sources::Shop::String")},
         ("Sources::Shop::String::shout", "Sources/Shop/String+Shout.swift"), []),
        ("two declarations as near stay apart",
         {"Sources/A/Box.swift": "struct Box {}\n", "Sources/B/Box.swift": "struct Box {}\n",
          "Sources/C/Box+X.swift": "extension Box {\n  func x() {}\n}\n"},
         {("STRUCT", "Sources::A::Box"), ("STRUCT", "Sources::B::Box"), ("CLASS", "Sources::C::Box")},
         ("Sources::C::Box::x", "Sources/C/Box+X.swift"), []),
    ]

    def test_cases(self):
        for name, files, types, (member, member_file), edges in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, files)
                with CaptureStderr():
                    g = build(root)
                nodes, kinds, got_edges = facts(g)
                got_types = {(k, q) for k, q in kinds if k in ("CLASS", "STRUCT", "ENUM")}
                self.assertEqual(got_types, types)
                row = [n for n in nodes if n["qname"] == member and KINDS[n["kind"]] == "METHOD"]
                self.assertEqual([n["path"] for n in row], [member_file])
                for e in edges:
                    self.assertIn(e, got_edges)
                self.assertEqual(list(g.parse_errors), [])


class PlatformCopiesTest(unittest.TestCase):
    """A method that an extension in each platform's file defines is one node per file: each
    carries its own file's calls, and the callers of the method reach every one."""

    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = build(PLATFORMS)
        cls.nodes, cls.kinds, cls.edges = facts(cls.g)

    def test_one_node_per_file_with_its_own_calls(self):
        first, kqueue = "Sources::Loop::Selector::whenReady0", \
            "Sources::Loop::Selector::whenReady0 @Sources/Loop/SelectorKqueue.swift"
        paths = {n["qname"]: n["path"] for n in self.nodes if KINDS[n["kind"]] == "METHOD"}
        self.assertEqual((paths[first], paths[kqueue]),
                         ("Sources/Loop/SelectorEpoll.swift", "Sources/Loop/SelectorKqueue.swift"))
        calls = {(f, t) for c, f, t in self.edges if c == "CALLS" and f in (first, kqueue)}
        self.assertEqual(calls, {
            (first, "Sources::Loop::SelectorEpoll::epollWait"), (first, "Sources::Loop::Selector::readyEpoll"),
            (kqueue, "Sources::Loop::SelectorKqueue::kevent0"), (kqueue, "Sources::Loop::Selector::readyKqueue"),
        })
        for caller in ["Sources::Loop::EventLoop::tick", "Sources::Loop::Selector::run"]:
            for callee in [first, kqueue]:
                self.assertIn(("CALLS", caller, callee), self.edges)

    def test_calls_pick_by_labels_types_and_argument_count(self):
        # poll's copies differ only in the name the body uses: one method written twice, so
        # each file's caller calls its own. The others take other counts (a default, a
        # trailing closure): the call's count picks the one it means.
        kqueue = " @Sources/Loop/SelectorKqueue.swift"
        loop, sel = "Sources::Loop::EventLoop::", "Sources::Loop::Selector::"
        rows = [(sel + "pollEpoll", "poll", False), (sel + "pollKqueue", "poll", True)]
        for name in ["put", "wait", "each"]:
            rows += [(loop + "one", name, False), (loop + "two", name, True)]
        for caller, name, in_kqueue in rows:
            with self.subTest(caller=caller, callee=name):
                want, not_want = sel + name + kqueue, sel + name
                if not in_kqueue:
                    want, not_want = not_want, want
                self.assertIn(("CALLS", caller, want), self.edges)
                self.assertNotIn(("CALLS", caller, not_want), self.edges)

    def test_calls_stay_within_their_where_clause(self):
        # Members of extensions under other `where` clauses are other members; one without a
        # clause serves every one.
        w = "Sources::Wrap::Wrapper::"
        image, button = w + "setImage @Sources/Wrap/ImageView+W.swift", w + "setImage"
        calls = {(f, t) for c, f, t in self.edges if c == "CALLS" and f in (image, button)}
        self.assertEqual(calls, {
            (image, image), (button, button),
            (button, w + "cancel"), (button, w + "cancel @Sources/Wrap/ImageView+W.swift"),
        })


class GenerateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as err:
            cls.g = build(SHOP)
        cls.stderr = err.lines
        cls.nodes, cls.kinds, cls.edges = facts(cls.g)

    def test_no_parse_errors(self):
        self.assertEqual(list(self.g.parse_errors), [])

    def test_type_and_extension_are_one_node(self):
        feed = [n for n in self.nodes if n["qname"] == "Sources::Feed::Feed" and KINDS[n["kind"]] == "CLASS"]
        self.assertEqual(len(feed), 1)
        codes = sorted(p for k, p in self.g.node_cells(feed[0]["id"]) if CELLS[k] == "CODE")
        self.assertEqual(len(codes), 2)
        self.assertTrue(codes[0].startswith("class Feed {"))
        self.assertTrue(codes[1].startswith("extension Feed {"))
        self.assertIn(("CALLS", "Sources::Feed::Feed::refresh", "Sources::Feed::Feed::reload"), self.edges)
        self.assertIn("[swift-scope] implicit_self=1 same_module_static=0 same_module_type=0 "
                      "extension_member=0", self.stderr)

    def test_type_sits_at_its_declaration(self):
        # Feed+Load.swift sorts before Feed.swift: its extension must not place the class.
        feed = [n for n in self.nodes if n["qname"] == "Sources::Feed::Feed" and KINDS[n["kind"]] == "CLASS"][0]
        self.assertEqual((feed["path"], feed["start_line"], feed["end_line"]),
                         ("Sources/Feed/Feed.swift", 1, 5))
        cells = [(CELLS[k], p) for k, p in self.g.node_cells(feed["id"])]
        self.assertTrue(cells[0][1].startswith("class Feed {"))
        self.assertEqual(cells[1][0], "POSITION")
        self.assertIn("Feed.swift", cells[1][1])
        with CaptureStderr():
            found = self.g.find("Feed", kinds=["CLASS"])
        self.assertEqual([(r["file"], r["line"]) for r in found["results"]][:1],
                         [("Sources/Feed/Feed.swift", 1)])

    def test_member_types_bind_calls(self):
        # Cart.api is declared an APIClient, a type of the same directory.
        self.assertIn(("CALLS", "Sources::Store::Cart::add", "Sources::Store::APIClient::send"), self.edges)

    def test_requests_meet_routes(self):
        self.assertIn(("CALLS", "Sources::Store::APIClient::send", "endpoint:PUT:/files"), self.edges)
        self.assertIn(("HTTP_CALLS", "endpoint:PUT:/files", "PUT /files"), self.edges)
        self.assertIn(("ROUTE", "DELETE /items/id"), self.kinds)
        # Commented out: no route.
        self.assertFalse(any("retired" in q for _, q in self.kinds))

    def test_one_and_four_threads_agree(self):
        one = facts(build(SHOP, threads=1))
        four = facts(build(SHOP, threads=4))
        self.assertEqual(one[1], four[1])
        self.assertEqual(one[2], four[2])

    def test_deep_call_nesting_builds(self):
        # Deep enough to need the walks' own stacks; shallow enough that the grammar's parse
        # (about 12 us a level) stays well inside the file's processor-time budget when busy.
        depth = 50000
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"Sources/Deep/Deep.swift":
                             "func f() { g(" + "h(" * depth + "1" + ")" * depth + ") }\n"})
            with CaptureStderr():
                g = build(tmp, threads=1)
            self.assertEqual(list(g.parse_errors), [])
            self.assertIn(("FUNCTION", "Sources::Deep::Deep::f"), facts(g)[1])


class DebugLinesTest(unittest.TestCase):
    """The switches are read once per process, so the lines are checked in a child."""

    def test_lines(self):
        src = ("class VC { override func viewDidLoad() { super.viewDidLoad(); self.setup(); "
               "Self.make() } }\n")
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"Sources/App/VC.swift": src})
            script = "import sys, vesk_py; vesk_py.generate(sys.argv[1], overlay=False)"
            env = dict(os.environ, VESK_SWIFT_DEBUG="1", VESK_QNAME_DEBUG="1")
            run = subprocess.run([sys.executable, "-c", script, tmp], env=env,
                                 capture_output=True, text=True, check=True)
        lines = run.stderr.splitlines()
        self.assertIn("[qname] swift: 1 top-level types scoped to Sources::App (0 extensions, "
                      "0 file-private kept) file=Sources/App/VC.swift", lines)
        self.assertIn("[swift-calls] self=2 super=1 file=Sources/App/VC.swift", lines)
        self.assertFalse(any(l.startswith("[swift] members") for l in lines))


if __name__ == "__main__":
    unittest.main()
