"""Kotlin through the module: Ktor routes, client endpoints, companion members, Kotlin with
Java, and the per-repository summary lines."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from test_build import CaptureStderr, write_tree  # noqa: E402

CATALOG = '''import io.ktor.server.application.*
import io.ktor.server.routing.*

fun Application.catalog() {
    routing {
        get("/items/{id}") { }
        route("/admin") {
            delete("/cache") { }
        }
    }
}
'''

CLIENTS = '''import io.ktor.client.HttpClient

class Pricing(private val webClient: WebClient, private val restTemplate: RestTemplate) {
    fun quotes() {
        webClient.get().uri("http://pricing:8080/v2/quotes")
    }

    fun quote(id: String) {
        restTemplate.getForObject("/v2/quotes/{id}", Quote::class.java)
    }

    fun post(client: HttpClient, id: String) {
        client.post("http://ledger.internal/api/entries/${id}")
    }
}
'''

CONTROLLER = '''import org.springframework.web.bind.annotation.*

@RestController
class Api {
    @GetMapping("/x")
    fun x() {}
}
'''

PLAIN = '''class A {
    fun f() {
        g()
    }
}
'''

PLACEHOLDER = "${\u2026}"


def category_ids():
    return {name: i for i, name in vesk_py.category_names()}


def kind_ids():
    return {name: i for i, name in vesk_py.kind_names()}


class KotlinRepo(unittest.TestCase):
    def build(self, files):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, files)
            with CaptureStderr() as err:
                g = vesk_py.generate(tmp)
        self.stderr = err.lines
        self.nodes = json.loads(g.nodes_json())
        self.edges = json.loads(g.edges_json())
        self.by_qname = {n["qname"]: n for n in self.nodes}
        return g

    def has_edge(self, category, from_qname, to_qname):
        cat = category_ids()[category]
        a, b = self.by_qname[from_qname]["id"], self.by_qname[to_qname]["id"]
        return any(e["category"] == cat and e["from"] == a and e["to"] == b for e in self.edges)

    def cells(self, g, qname):
        types = dict(vesk_py.cell_type_names())
        return {types[k]: p for k, p in g.node_cells(self.by_qname[qname]["id"])}


class KtorRoutes(KotlinRepo):
    def test_routes_of_the_routing_dsl(self):
        g = self.build({"src/Catalog.kt": CATALOG})
        kinds = kind_ids()
        fn = self.by_qname["src::Catalog::catalog"]
        self.assertEqual(fn["kind"], kinds["FUNCTION"])
        for label in ("GET /items/{id}", "DELETE /admin/cache"):
            route = self.by_qname[label]
            self.assertEqual(route["kind"], kinds["ROUTE"])
            self.assertEqual(route["confidence"], "medium")
            self.assertIn("POSITION", self.cells(g, label))
            self.assertTrue(self.has_edge("HANDLED_BY", label, "src::Catalog::catalog"))


class ClientEndpoints(KotlinRepo):
    def setUp(self):
        self.g = self.build({"src/Pricing.kt": CLIENTS})

    def hit(self, qname):
        return json.loads(self.cells(self.g, qname)["ENDPOINT_HIT"])

    def test_webclient_with_host(self):
        qname = "endpoint:GET:/v2/quotes"
        # Extracted strong; unpaired in the build, so the demotion pass lowers it.
        self.assertEqual(self.by_qname[qname]["confidence"], "medium")
        self.assertEqual(self.hit(qname)["host"], "pricing:8080")
        self.assertTrue(self.has_edge("CALLS", "src::Pricing::quotes", qname))

    def test_rest_template_relative_path(self):
        qname = "endpoint:GET:/v2/quotes/{id}"
        self.assertNotIn("host", self.hit(qname))
        self.assertTrue(self.has_edge("CALLS", "src::Pricing::quote", qname))

    def test_ktor_client_template(self):
        qname = "endpoint:POST:/api/entries/" + PLACEHOLDER
        self.assertEqual(self.by_qname[qname]["confidence"], "medium")
        self.assertEqual(self.hit(qname)["host"], "ledger.internal")
        self.assertTrue(self.has_edge("CALLS", "src::Pricing::post", qname))


CREDENTIALS = """package p

object Credentials {
    fun basic(u: String, p: String) = u + p
}

class Plain {
    fun basic2(u: String) = u
}

fun helper() = 1
"""

CRED_TEST = """package p

class CredTest {
    fun testBasic() {
        Credentials.basic("a", "b")
        Plain().basic2("a")
        helper()
    }
}
"""

M = "src::main::kotlin::p::"
T = "src::test::kotlin::p::CredTest::testBasic"

# Calls Kotlin resolves without an import: a same-package object member, a method of a
# constructed same-package class, a same-package function; another package or a local of the
# same name sees none of them.
SAME_PACKAGE = [
    ("same package, no import",
     {"src/main/kotlin/p/Credentials.kt": CREDENTIALS, "src/test/kotlin/p/CredTest.kt": CRED_TEST},
     {(T, M + "Credentials::basic"), (T, M + "Plain::basic2"), (T, M + "Credentials::helper")}, set()),
    ("another package needs the import",
     {"src/main/kotlin/p/Credentials.kt": CREDENTIALS,
      "src/test/kotlin/p/CredTest.kt": CRED_TEST.replace("package p", "package q")},
     set(), {(T, M + "Credentials::basic"), (T, M + "Plain::basic2"), (T, M + "Credentials::helper")}),
    ("a local of the base's name is the receiver",
     {"src/main/kotlin/p/Credentials.kt": CREDENTIALS,
      "src/test/kotlin/p/CredTest.kt": CRED_TEST.replace(
          "fun testBasic() {", "fun testBasic(Credentials: Any) {")},
     {(T, M + "Plain::basic2")}, {(T, M + "Credentials::basic")}),
    ("a name the file imports is the import's, bound or not",
     {"gen/Gen.kt": "package gen\n\nabstract class BlocGenerator {\n    fun g() {}\n}\n",
      "gen/components/A.kt": "package gen.components\n\nclass BlocGenerator(val n: Int) {\n    fun render() {}\n}\n",
      "other/components/B.kt": "package other.components\n\nclass BlocGenerator {\n    fun render() {}\n}\n",
      "gen/Factory.kt": ("package gen\n\nimport gen.components.BlocGenerator\n\n"
                         "class Factory {\n    fun make() {\n        BlocGenerator(1).render()\n    }\n}\n")},
     set(), {("gen::Factory::make", "gen::BlocGenerator"), ("gen::Factory::make", "gen::BlocGenerator::g")}),
]


class SamePackageCalls(KotlinRepo):
    def test_calls_bind_as_kotlin_resolves_them(self):
        for name, files, want, absent in SAME_PACKAGE:
            with self.subTest(name):
                g = self.build(files)
                for caller, callee in want:
                    self.assertTrue(self.has_edge("CALLS", caller, callee), (caller, callee))
                for caller, callee in absent:
                    self.assertFalse(self.has_edge("CALLS", caller, callee), (caller, callee))
                if name == "same package, no import":
                    hits = g.tests_for([M + "Credentials::basic"])["tests"]
                    self.assertEqual([t["qname"] for t in hits], [T])


class Declarations(unittest.TestCase):
    def test_companion_members_are_methods_of_the_class(self):
        src = "class Cfg {\n    companion object {\n        fun load() {}\n    }\n}\n"
        rows = json.loads(vesk_py.parse_file_to_json(src, "app/Cfg.kt", "kotlin"))
        by_qname = {r["qname"]: r for r in rows}
        self.assertEqual(by_qname["app::Cfg::load"]["kind"], kind_ids()["METHOD"])
        self.assertNotIn("app::Cfg::Companion", by_qname)


class ErrorRegions(KotlinRepo):
    FILES = {
        "src/App.kt": "class A {\n  fun ok() {}\n}\nfun broken( {\nclass B {\n  fun b() {}\n}\n",
        "src/Clean.kt": "class C { fun c() {} }\n",
    }

    def test_lost_lines_are_named_and_the_rest_is_read(self):
        g = self.build(self.FILES)
        self.assertEqual(list(g.parse_errors),
                         ["src/App.kt: syntax the grammar could not read hides declarations at line 4"])
        for qname, kind in (("src::B::b", "METHOD"), ("src::C", "CLASS"), ("src::C::c", "METHOD")):
            self.assertEqual(self.by_qname[qname]["kind"], kind_ids()[kind], qname)
        self.assertIn("[parse] 1 file(s) failed to parse (see PyGraph.parse_errors)", self.stderr)


class ParsesThatEndAfterAnAnnotation(KotlinRepo):
    # The grammar's scanner reads on after an annotation to white space that the end of the text
    # never gives: the multiplatform file's re-read, and any file ending inside an annotation,
    # never returned, and the build with them.
    FILES = {
        "utils/utils.android.kt": ("package p\n\n@RunWith(AndroidJUnit4::class)\n"
                                   "actual abstract class AndroidJUnit4Test\n\n"
                                   "@RunWith(RobolectricTestRunner::class)\n@Config(sdk = [34])\n"
                                   "actual abstract class RobolectricTest\n\nactual val context: Int = 1\n"),
        "src/Cut.kt": "class Box\n@A(",
        "src/Clean.kt": "class C { fun c() {} }\n",
    }

    def test_the_build_answers_and_names_the_file_it_stopped(self):
        g = self.build(self.FILES)
        self.assertEqual(list(g.parse_errors),
                         ["src/Cut.kt: tree-sitter parse stopped: the grammar's scanner kept advancing "
                          "at the end of the text"])
        for qname in ("utils::AndroidJUnit4Test", "utils::RobolectricTest", "src::C"):
            self.assertEqual(self.by_qname[qname]["kind"], kind_ids()["CLASS"], qname)


class KotlinWithJava(KotlinRepo):
    FILES = {
        "src/Checkout.kt": ("import org.springframework.stereotype.Service\n\n"
                            "@Service\nclass Checkout(private val orders: OrderRepository)\n"),
        "src/OrderRepository.java": ("import org.springframework.data.jpa.repository.JpaRepository;\n\n"
                                     "interface OrderRepository extends JpaRepository<Order, Long> {}\n"),
        "src/Order.java": "import javax.persistence.Entity;\n\n@Entity\nclass Order {}\n",
    }

    def node_named(self, kind, name):
        k = kind_ids()[kind]
        found = [n for n in self.nodes if n["kind"] == k and n["name"] == name]
        self.assertEqual(len(found), 1, (kind, name))
        return found[0]

    def test_repository_and_entity_across_languages(self):
        self.build(self.FILES)
        repo = self.node_named("INTERFACE", "OrderRepository")
        entity = self.by_qname["data_entity:sql:Order"]
        cat = category_ids()["ACCESSES_DATA"]
        self.assertTrue(any(e["category"] == cat and e["from"] == repo["id"] and e["to"] == entity["id"]
                            for e in self.edges))
        # The Kotlin constructor parameter is an injection reference of the Kotlin records.
        di = [l for l in self.stderr if l.startswith("[di] injects refs:")]
        self.assertEqual(len(di), 1)
        self.assertIn(" kotlin=1 ", di[0])
        self.assertIn("kotlin-ctor=1", di[0])

    def test_injection_edge_across_languages(self):
        self.build(self.FILES)
        checkout = self.node_named("CLASS", "Checkout")
        repo = self.node_named("INTERFACE", "OrderRepository")
        cat = category_ids()["INJECTS"]
        self.assertTrue(any(e["category"] == cat and e["from"] == checkout["id"] and e["to"] == repo["id"]
                            for e in self.edges))


def summary_lines(lines):
    return [l for l in lines if l.startswith("[kotlin") and "repo=" in l]


class Summary(KotlinRepo):
    def test_counts_belong_to_the_build(self):
        # A Spring file parsed on its own first leaves nothing behind for the next build.
        vesk_py.parse_file_to_json(CONTROLLER, "src/Api.kt", "kotlin")
        self.build({"src/A.kt": PLAIN})
        spring = [l for l in self.stderr if l.startswith("[kotlin/spring] ")]
        self.assertEqual(len(spring), 1)
        self.assertTrue(spring[0].startswith(
            "[kotlin/spring] stereotypes=0 routes=0 composed=0 injects=0 entities=0 repos=0 repo="))

    def test_two_builds_print_the_same_lines(self):
        files = {"src/Api.kt": CONTROLLER, "src/A.kt": PLAIN}
        self.build(files)
        first = summary_lines(self.stderr)
        self.build(files)
        second = summary_lines(self.stderr)
        self.assertEqual(len(first), 7)
        self.assertEqual([l.rsplit(" repo=", 1)[0] for l in first],
                         [l.rsplit(" repo=", 1)[0] for l in second])
        self.assertIn("[kotlin] entities: 2 file(s) types=2 fns=2 props=0 imports=1 routes=1", first[0])
        self.assertIn("[kotlin/spring] stereotypes=1 routes=1 ", first[3])

    def test_no_kotlin_no_lines(self):
        self.build({"app.py": "def f():\n    pass\n"})
        self.assertEqual(summary_lines(self.stderr), [])


if __name__ == "__main__":
    unittest.main()
