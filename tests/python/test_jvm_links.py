"""Java and Kotlin code of one build links as the two languages see each other: a test pairs
with its subject in either language, a type of the caller's own package needs no import, and
an import names the declaration of its full path or nothing of the repository."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from test_build import write_tree  # noqa: E402

CATEGORIES = dict(vesk_py.category_names())

FOO_KT = "package com.x\n\nclass Foo {\n    fun bar() = 1\n}\n"
FOO_JAVA = ("package com.x;\n\npublic class Foo {\n    public int bar() { return 1; }\n"
            "    public static int sbar() { return 2; }\n}\n")
FOO_TEST_JAVA = ("package com.x;\n\nimport org.junit.Test;\n\npublic class FooTest {\n    @Test\n"
                 "    public void testBar() {\n        Foo.sbar();\n    }\n}\n")
FOO_TEST_KT = ("package com.x\n\nimport org.junit.Test\n\nclass FooTest {\n    @Test\n"
               "    fun testBar() {\n        Foo().bar()\n    }\n}\n")
CALLS_JAVA = "package p;\n\npublic class Calls {\n    public static int response(int x) { return x; }\n}\n"
CALLS_TEST_KT = ("package p\n\nimport org.junit.Test\n\nclass CallsKotlinTest {\n    @Test\n"
                 "    fun responseBody() {\n        Calls.response(1)\n    }\n}\n")
# A project type named like a library's: okhttp3.Call and java.util.List are not it.
CALL_JAVA = "package retrofit2;\n\npublic interface Call<T> {\n    T execute();\n}\n"
LIST_JAVA = "package retrofit2;\n\npublic class List {\n    public int size() { return 0; }\n}\n"
CLIENT_JAVA = ("package retrofit2.client;\n\nimport java.util.List;\nimport okhttp3.Call;\n\n"
               "public class Client {\n    private Call call;\n    private List list;\n\n"
               "    public void run() {\n        call.execute();\n        list.size();\n"
               "        new Call().execute();\n    }\n}\n")
OWN_CLIENT_JAVA = CLIENT_JAVA.replace("import java.util.List;\nimport okhttp3.Call;",
                                      "import retrofit2.List;\nimport retrofit2.Call;")
UTIL_KT = "package p.util\n\nfun helper(x: Int) = x\n"
USE_UTIL_KT = ("package p.app\n\nimport p.util.helper\n\nclass App {\n"
               "    fun run() {\n        helper(1)\n    }\n}\n")

M = "src::main::java::"
T = "src::test::java::"
R = "src::main::java::retrofit2::"

# (name, files, edges that must be there, edges that must not): (category, from, to).
CASES = [
    ("a Java test of a Kotlin class",
     {"src/main/java/com/x/Foo.kt": FOO_KT, "src/test/java/com/x/FooTest.java": FOO_TEST_JAVA},
     {("TESTS", T + "com::x::FooTest", M + "com::x::Foo")}, set()),
    ("a Kotlin test of a Java class",
     {"src/main/java/com/x/Foo.java": FOO_JAVA, "src/test/java/com/x/FooTest.kt": FOO_TEST_KT},
     {("TESTS", T + "com::x::FooTest", M + "com::x::Foo"),
      ("CALLS", T + "com::x::FooTest::testBar", M + "com::x::Foo::bar"),
      ("TESTS", T + "com::x::FooTest::testBar", M + "com::x::Foo::bar")}, set()),
    ("a Java static call in the caller's package",
     {"src/main/java/com/x/Foo.java": FOO_JAVA, "src/test/java/com/x/FooTest.java": FOO_TEST_JAVA},
     {("CALLS", T + "com::x::FooTest::testBar", M + "com::x::Foo::sbar")}, set()),
    ("another package needs the import",
     {"src/main/java/com/x/Foo.java": FOO_JAVA,
      "src/test/java/com/x/FooTest.java": FOO_TEST_JAVA.replace("package com.x;", "package com.y;")},
     set(), {("CALLS", T + "com::x::FooTest::testBar", M + "com::x::Foo::sbar")}),
    ("a Kotlin call of a Java static in its package",
     {"src/main/java/p/Calls.java": CALLS_JAVA, "src/test/java/p/CallsKotlinTest.kt": CALLS_TEST_KT},
     {("CALLS", T + "p::CallsKotlinTest::responseBody", M + "p::Calls::response")}, set()),
    ("a library's import is no project namesake",
     {"src/main/java/retrofit2/Call.java": CALL_JAVA, "src/main/java/retrofit2/List.java": LIST_JAVA,
      "src/main/java/retrofit2/client/Client.java": CLIENT_JAVA},
     set(), {("IMPORTS", R + "client::Client", R + "Call"), ("IMPORTS", R + "client::Client", R + "List"),
             ("CALLS", R + "client::Client::run", R + "Call::execute"),
             ("CALLS", R + "client::Client::run", R + "List::size")}),
    ("the project's own import by its full path",
     {"src/main/java/retrofit2/Call.java": CALL_JAVA, "src/main/java/retrofit2/List.java": LIST_JAVA,
      "src/main/java/retrofit2/client/Client.java": OWN_CLIENT_JAVA},
     {("IMPORTS", R + "client::Client", R + "Call"), ("IMPORTS", R + "client::Client", R + "List"),
      ("CALLS", R + "client::Client::run", R + "Call::execute"),
      ("CALLS", R + "client::Client::run", R + "List::size")}, set()),
    # The file imports java.net's Authenticator and names the project's by its package.
    ("a supertype written with its package",
     {"src/main/kotlin/okhttp3/Authenticator.kt": "package okhttp3\n\ninterface Authenticator {\n"
                                                  "    fun authenticate(x: Int): Int\n}\n",
      "src/main/kotlin/okhttp3/internal/JavaNet.kt": "package okhttp3.internal\n\nimport java.net.Authenticator\n\n"
                                                     "class JavaNet : okhttp3.Authenticator {\n"
                                                     "    override fun authenticate(x: Int): Int = x\n}\n",
      "src/main/java/okhttp3/internal/JavaNetJ.java": "package okhttp3.internal;\n\nimport java.net.Authenticator;\n\n"
                                                      "public class JavaNetJ implements okhttp3.Authenticator {\n"
                                                      "    public int authenticate(int x) { return x; }\n}\n"},
     {("IMPLEMENTS", "src::main::kotlin::okhttp3::internal::JavaNet", "src::main::kotlin::okhttp3::Authenticator"),
      ("IMPLEMENTS", "src::main::java::okhttp3::internal::JavaNetJ", "src::main::kotlin::okhttp3::Authenticator")},
     {("IMPORTS", "src::main::kotlin::okhttp3::internal::JavaNet", "src::main::kotlin::okhttp3::Authenticator"),
      ("IMPORTS", "src::main::java::okhttp3::internal::JavaNetJ", "src::main::kotlin::okhttp3::Authenticator")}),
    ("a Kotlin function imported from its package",
     {"src/main/kotlin/p/util/Util.kt": UTIL_KT, "src/main/kotlin/p/app/App.kt": USE_UTIL_KT},
     {("CALLS", "src::main::kotlin::p::app::App::run", "src::main::kotlin::p::util::Util::helper")}, set()),
]


def edge_set(g):
    rows = {r["id"]: r["qname"] for r in json.loads(g.nodes_json())}
    return {(CATEGORIES[e["category"]], rows.get(e["from"]), rows.get(e["to"]))
            for e in json.loads(g.edges_json())}


class JvmLinks(unittest.TestCase):
    def test_java_and_kotlin_link_as_the_languages_resolve(self):
        for name, files, want, absent in CASES:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as d:
                write_tree(d, files)
                got = edge_set(vesk_py.generate(d, overlay=False))
                self.assertEqual(want - got, set())
                self.assertEqual(absent & got, set())

    def test_tests_for_a_kotlin_class_reach_its_java_test(self):
        with tempfile.TemporaryDirectory() as d:
            write_tree(d, {"src/main/java/com/x/Foo.kt": FOO_KT.replace("fun bar() = 1", "fun bar() = 1\n"
                                                                        "    companion object { fun sbar() = 2 }"),
                           "src/test/java/com/x/FooTest.java": FOO_TEST_JAVA})
            hits = vesk_py.generate(d, overlay=False).tests_for([M + "com::x::Foo"])["tests"]
            self.assertIn(T + "com::x::FooTest", [t["qname"] for t in hits])


if __name__ == "__main__":
    unittest.main()
