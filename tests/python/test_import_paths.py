"""An import names the declaration of its full path, in each language of the generic resolver
(C#, PHP, Elixir, Clojure, Scala, Java, Kotlin), or nothing of the repository: a library's
name never binds to a project declaration that only shares its last segment. A path listing
several names (a Scala brace list, an Elixir alias group) is one import of each."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from test_build import write_tree  # noqa: E402

CATEGORIES = dict(vesk_py.category_names())

# (name, files, IMPORTS and CALLS that must be there, ones that must not): (category, from, to).
CASES = [
    ("a C# namespace and a library's namesake", {
        "src/Shop/Services/Cart.cs": "namespace Shop.Services\n{\n    public class Cart\n    {\n"
                                     "        public static int Total() { return 1; }\n    }\n}\n",
        "src/Shop/Text.cs": "namespace Shop\n{\n    public class Text { }\n}\n",
        "src/Shop/Web.cs": "using Shop.Services;\nusing System.Text;\n\nnamespace Shop\n{\n"
                           "    public class Web { }\n}\n",
    }, {("IMPORTS", "src::Shop::Web", "Shop::Services")}, {("IMPORTS", "src::Shop::Web", "Shop::Text")}),
    ("a C# namespace declared in several files", {
        f"src/Lib/{n}.cs": f"namespace Lib.Forms\n{{\n    public class {n} {{ }}\n}}\n" for n in ("A", "B")
    } | {"src/App.cs": "using Lib.Forms;\n\nnamespace App\n{\n    public class Main { }\n}\n"},
     {("IMPORTS", "src::App", "Lib::Forms")}, set()),
    ("a PHP use of the namespace, not of a namesake", {
        "app/Models/User.php": "<?php\nnamespace App\\Models;\n\nclass User\n{\n"
                               "    public static function find($id) { return $id; }\n}\n",
        "app/Http/Request.php": "<?php\nnamespace App\\Http;\n\nclass Request { }\n",
        "app/Http/Controller.php": "<?php\nnamespace App\\Http\\Controllers;\n\nuse App\\Models\\User;\n"
                                   "use Illuminate\\Http\\Request;\n\nclass Controller\n{\n"
                                   "    public function show($id) { return User::find($id); }\n}\n",
    }, {("IMPORTS", "app::Http::Controller", "app::Models::User"),
        ("CALLS", "app::Http::Controller::show", "app::Models::User::find")},
       {("IMPORTS", "app::Http::Controller", "app::Http::Request")}),
    ("an Elixir alias of a nested module and a library's use", {
        "lib/compiler.ex": "defmodule Mix.Task.Compiler do\n  defmodule Diagnostic do\n"
                           "    def new(x), do: x\n  end\nend\n",
        "lib/app.ex": "defmodule FlagdUi.Application do\n  def start, do: 1\nend\n",
        "lib/use.ex": "defmodule Mix.Use do\n  use Application\n  alias Mix.Task.Compiler.Diagnostic\n"
                      "  def run(x), do: Diagnostic.new(x)\nend\n",
    }, {("IMPORTS", "lib::use", "lib::compiler::Mix.Task.Compiler::Diagnostic"),
        ("CALLS", "lib::use::Mix.Use::run", "lib::compiler::Mix.Task.Compiler::Diagnostic::new")},
       {("IMPORTS", "lib::use", "lib::app::FlagdUi.Application")}),
    ("a Clojure namespace with dashes, and another library's core", {
        "src/ring/util/mime_type.clj": "(ns ring.util.mime-type)\n(defn ext-mime-type [x] x)\n",
        "src/compojure/core.clj": "(ns compojure.core)\n(defn route-matches [x] x)\n",
        "src/compojure/response.clj": "(ns compojure.response\n  (:require [ring.util.mime-type :refer [ext-mime-type]]\n"
                                      "            [clout.core :as clout]))\n"
                                      "(defn render [x] (ext-mime-type x) (clout/route-matches x))\n",
    }, {("CALLS", "src::compojure::response::render", "src::ring::util::mime_type::ext-mime-type")},
       {("IMPORTS", "src::compojure::response", "src::compojure::core"),
        ("CALLS", "src::compojure::response::render", "src::compojure::core::route-matches")}),
    # Both files of the namespace declare latch: the importer's own dialect picks the file.
    ("a dashed Clojure namespace kept in a .clj and a .cljs file", {
        "src/a/test_helpers.cljs": "(ns a.test-helpers)\n(defn latch [x] x)\n",
        "src/a/test_helpers.clj": "(ns a.test-helpers)\n(defmacro latch [x] x)\n",
        "src/a/pipe_test.cljs": "(ns a.pipe-test\n  (:require [a.test-helpers :refer [latch]]))\n(defn t [x] (latch x))\n",
    }, {("CALLS", "src::a::pipe_test::t", "src::a::test_helpers.cljs::latch")}, set()),
    ("a Scala trait with its companion object, imported from a sibling package", {
        "scala/collection/immutable/StringLike.scala": "package scala.collection.immutable\n\n"
                                                       "trait StringLike { def size: Int = 0 }\n\nobject StringLike\n",
        "scala/collection/mutable/StringBuilder.scala": "package scala\npackage collection\npackage mutable\n\n"
                                                        "import immutable.StringLike\n\nclass StringBuilder extends StringLike\n",
    }, {("IMPORTS", "scala::collection::mutable::StringBuilder", "scala::collection::immutable::StringLike")}, set()),
    ("a Scala import by its full path", {
        "src/main/scala/com/x/Foo.scala": "package com.x\n\nclass Foo {\n  def bar(): Int = 1\n}\n",
        "src/main/scala/com/x/web/Web.scala": "package com.x.web\n\nimport com.x.Foo\nimport scala.collection.Foo2\n\n"
                                              "class Web {\n  def show(): Int = new Foo().bar()\n}\n",
    }, {("IMPORTS", "src::main::scala::com::x::web::Web", "src::main::scala::com::x::Foo")}, set()),
    ("Java names a Kotlin file's function through its file class", {
        "src/main/kotlin/p/util/Util.kt": "package p.util\n\nfun helper(x: Int) = x\n",
        "src/main/java/p/app/App.java": "package p.app;\n\nimport static p.util.UtilKt.helper;\n\n"
                                        "public class App {\n    public int run() { return helper(1); }\n}\n",
    }, {("IMPORTS", "src::main::java::p::app::App", "src::main::kotlin::p::util::Util::helper"),
        ("CALLS", "src::main::java::p::app::App::run", "src::main::kotlin::p::util::Util::helper")}, set()),
    # Package names as a Java file sees them: its own package, then the packages it imports on
    # demand; a name two of those give is a tie and binds nothing.
    ("a Java on-demand import types the names of its package", {
        "src/main/java/com/b/Util.java": "package com.b;\n\npublic class Util {\n    public static int go() { return 1; }\n}\n",
        "src/main/java/com/b/Dup.java": "package com.b;\n\npublic class Dup {\n    public static int go() { return 1; }\n}\n",
        "src/main/java/com/c/Dup.java": "package com.c;\n\npublic class Dup {\n    public static int go() { return 2; }\n}\n",
        "src/main/java/com/c/Own.java": "package com.c;\n\npublic class Own {\n    public static int go() { return 2; }\n}\n",
        "src/main/java/com/d/Util.java": "package com.d;\n\npublic class Util {\n    public static int go() { return 3; }\n}\n",
        "src/main/java/com/a/Own.java": "package com.a;\n\npublic class Own {\n    public static int go() { return 1; }\n}\n",
        "src/main/java/com/a/App.java": "package com.a;\n\nimport com.b.*;\nimport com.c.*;\nimport java.util.*;\n\n"
                                        "public class App extends Util {\n    public int run() {\n        Util.go();\n"
                                        "        Dup.go();\n        return Own.go();\n    }\n}\n",
    }, {("CALLS", "src::main::java::com::a::App::run", "src::main::java::com::b::Util::go"),
        ("CALLS", "src::main::java::com::a::App::run", "src::main::java::com::a::Own::go"),
        ("INHERITS_FROM", "src::main::java::com::a::App", "src::main::java::com::b::Util")},
       {("CALLS", "src::main::java::com::a::App::run", f"src::main::java::com::{p}::go")
        for p in ("b::Dup", "c::Dup", "c::Own", "d::Util")}),
    ("a Kotlin on-demand import types and calls the names of its package", {
        "src/main/kotlin/com/b/Util.kt": "package com.b\n\nclass Helper {\n    fun assist(): Int = 1\n}\n\n"
                                         "fun topLevel(): Int = 2\n\nfun shared(): Int = 3\n",
        "src/main/kotlin/com/c/Other.kt": "package com.c\n\nfun shared(): Int = 4\n\nfun own(): Int = 5\n",
        "src/main/kotlin/com/a/Own.kt": "package com.a\n\nfun own(): Int = 6\n",
        "src/main/kotlin/com/a/Main.kt": "package com.a\n\nimport com.b.*\nimport com.c.*\n\n"
                                         "class Runner {\n    fun run(): Int = Helper().assist() + topLevel() + shared() + own()\n}\n",
    }, {("CALLS", "src::main::kotlin::com::a::Runner::run", q) for q in (
            "src::main::kotlin::com::b::Helper", "src::main::kotlin::com::b::Util::topLevel",
            "src::main::kotlin::com::a::Own::own")},
       {("CALLS", "src::main::kotlin::com::a::Runner::run", q) for q in (
           "src::main::kotlin::com::b::Util::shared", "src::main::kotlin::com::c::Other::shared",
           "src::main::kotlin::com::c::Other::own")}),
    # An alias of a package object stands for the type it names.
    ("a Scala import of a package object's type alias", {
        "kernel/src/main/scala/cats/kernel/Hash.scala": "package cats.kernel\n\ntrait Hash[A] {\n  def hash(a: A): Int\n}\n",
        "core/src/main/scala/cats/package.scala": "package object cats {\n  type Hash[A] = cats.kernel.Hash[A]\n"
                                                  "  type Id[A] = A\n}\n",
        "alley/src/main/scala/alleycats/IdHash.scala": "package alleycats\n\nimport cats.Hash\n\n"
                                                       "trait IdHash[A] extends Hash[A] {\n  def hash(a: A): Int = 0\n}\n",
    }, {("IMPORTS", "alley::src::main::scala::alleycats::IdHash", "kernel::src::main::scala::cats::kernel::Hash"),
        ("INHERITS_FROM", "alley::src::main::scala::alleycats::IdHash", "kernel::src::main::scala::cats::kernel::Hash")},
       set()),
    # One path lists several imports: each selector binds under the prefix, a renamed one by
    # its new name, a hidden one not at all; a listed library name binds no namesake.
    ("a Scala brace list of imports, renamed, hidden and comma-separated", {
        "src/main/scala/com/b/Util.scala": "package com.b\n\nclass Helper\n\nclass Hidden\n\nclass Extra\n\n"
                                           "object Tool {\n  def go(): Int = 1\n}\n",
        "src/main/scala/com/c/Lazy.scala": "package com.c\n\ntrait Lazy\n",
        "src/main/scala/com/a/Main.scala": "package com.a\n\nimport com.b.{Helper, Tool => T, Hidden => _, _}\n"
                                           "import com.b.Extra, shapeless.{ HList, Lazy }\n\n"
                                           "class Runner {\n  def run(): Int = T.go()\n}\n",
    }, {("IMPORTS", "src::main::scala::com::a::Main", f"src::main::scala::com::b::{n}") for n in ("Helper", "Tool", "Extra")}
       | {("CALLS", "src::main::scala::com::a::Runner::run", "src::main::scala::com::b::Tool::go")},
       {("IMPORTS", "src::main::scala::com::a::Main", "src::main::scala::com::b::Hidden"),
        ("IMPORTS", "src::main::scala::com::a::Main", "src::main::scala::com::c::Lazy")}),
    ("an Elixir alias of a group of modules", {
        "lib/project.ex": "defmodule Phx.New.Project do\n  def new(x), do: x\nend\n",
        "lib/single.ex": "defmodule Phx.New.Single do\n  def run(x), do: x\nend\n",
        "lib/task.ex": "defmodule Mix.Tasks.New do\n  alias Phx.New.{Project, Single}\n"
                       "  def run(x), do: Single.run(Project.new(x))\nend\n",
    }, {("IMPORTS", "lib::task", "lib::project::Phx.New.Project"), ("IMPORTS", "lib::task", "lib::single::Phx.New.Single"),
        ("CALLS", "lib::task::Mix.Tasks.New::run", "lib::project::Phx.New.Project::new"),
        ("CALLS", "lib::task::Mix.Tasks.New::run", "lib::single::Phx.New.Single::run")}, set()),
]


def edge_set(g):
    rows = {r["id"]: r["qname"] for r in json.loads(g.nodes_json())}
    return {(CATEGORIES[e["category"]], rows.get(e["from"]), rows.get(e["to"]))
            for e in json.loads(g.edges_json())}


class ImportPaths(unittest.TestCase):
    def test_imports_bind_by_their_full_path(self):
        for name, files, want, absent in CASES:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as d:
                write_tree(d, files)
                got = edge_set(vesk_py.generate(d, overlay=False))
                self.assertEqual(want - got, set())
                self.assertEqual(absent & got, set())


if __name__ == "__main__":
    unittest.main()
