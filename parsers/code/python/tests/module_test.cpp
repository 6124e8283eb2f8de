// The module walk: MODULE node and its cells, constants, imports, and in-file call binding.
#include <thread>

#include "steps.hpp"
#include "support.hpp"

using namespace pytest;

TEST(PythonModule, EmptyFileIsOneModuleNode) {
  FileParse fp = parse("", "pkg::mod", "pkg/mod.py");
  ASSERT_EQ(fp.nodes.size(), 1u);
  const graph::Node& m = fp.nodes[0];
  EXPECT_EQ(m.id, id_of(NodeKind::MODULE, "pkg::mod"));
  ASSERT_EQ(m.cells.size(), 2u);
  EXPECT_EQ(m.cells[0].payload.data, "");
  EXPECT_EQ(m.cells[1].payload.data, R"({"file":"pkg/mod.py","start_line":0,"end_line":0})");
  EXPECT_EQ(fp.nav.names.at(m.id), "mod");
  EXPECT_FALSE(fp.nav.parents.contains(m.id));
  EXPECT_TRUE(fp.edges.empty() && fp.imports.empty() && fp.calls.empty() && fp.unresolved.empty());
}

TEST(PythonModule, DocstringAndPathEscaping) {
  FileParse fp = parse("\"\"\"Tools.\"\"\"\nx = 1\n", "tools", R"(a\b"c.py)");
  const graph::Node* m = node(fp, NodeKind::MODULE, "tools");
  EXPECT_EQ(cell_text(m, graph::CellType::DOC), "Tools.");
  EXPECT_EQ(cell_text(m, graph::CellType::POSITION),
            R"({"file":"a\\b\"c.py","start_line":0,"end_line":2})");
  EXPECT_EQ(fp.nav.names.at(m->id), "tools");

  FileParse commented = parse("# header\n\"\"\"Tools.\"\"\"\n");
  EXPECT_EQ(cell_text(&commented.nodes[0], graph::CellType::DOC), "<no cell>");
}

// A docstring as it stands in the file is held as a piece of the file's text; one that
// redaction changes, or one short enough to sit inside its cell, is held by the cell.
TEST(PythonModule, DocstringTextsShareTheFileText) {
  struct Case {
    const char* name;
    const char* doc;
    const char* text;  // the DOC cell's bytes
    bool piece;
  };
  const Case kCases[] = {
      {"long docstring", "Render the widget tree into a string of markup.",
       "Render the widget tree into a string of markup.", true},
      {"short docstring", "Tools.", "Tools.", false},
      {"redacted docstring", "Connect with postgres://app:pw123@db/x for the tests.",
       "Connect with postgres://***@db/x for the tests.", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("def f():\n    \"\"\"") + c.doc + "\"\"\"\n    return 1\n");
    const graph::Node* f = node(fp, NodeKind::FUNCTION, "pkg::mod::f");
    ASSERT_NE(f, nullptr);
    const graph::Cell* doc = graph::find_cell(f->cells, graph::CellType::DOC);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->payload.data, c.text);
    EXPECT_EQ(doc->payload.data.is_piece(), c.piece);
  }
}

TEST(PythonModule, UpperCaseConstants) {
  FileParse fp = parse(
      "MAX = 3\nA1 = 2\n_X = 1\nMax = 3\n__version__ = '1'\nLIMIT: int\nA = B = 1\n"
      "C, D = 1, 2\nif True:\n    INNER = 1\n");
  EXPECT_EQ(
      qnames(fp, NodeKind::STATE_VAR),
      (std::vector<std::string>{"pkg::mod::MAX", "pkg::mod::A1", "pkg::mod::_X", "pkg::mod::A"}));
  EXPECT_TRUE(has(edges(fp), "DEFINES pkg::mod -> pkg::mod::MAX"));
  const graph::Node* a1 = node(fp, NodeKind::STATE_VAR, "pkg::mod::A1");
  EXPECT_EQ(cell_text(a1, graph::CellType::CODE), "A1 = 2");
  EXPECT_EQ(cell_text(a1, graph::CellType::POSITION),
            R"({"file":"pkg/mod.py","start_line":1,"end_line":1})");
}

// A stored constant line keeps its shape but never the secret's value.
TEST(PythonModule, ConstantSecretsAreRedacted) {
  FileParse fp =
      parse("SECRET_KEY = \"hunter2-very-secret\"\nDB_URL = \"postgres://app:pw123@db/x\"\n");
  std::string key =
      cell_text(node(fp, NodeKind::STATE_VAR, "pkg::mod::SECRET_KEY"), graph::CellType::CODE);
  std::string url =
      cell_text(node(fp, NodeKind::STATE_VAR, "pkg::mod::DB_URL"), graph::CellType::CODE);
  EXPECT_EQ(key, "SECRET_KEY = \"***\"");
  EXPECT_EQ(url.find("pw123"), std::string::npos) << url;
  EXPECT_NE(url.find("@db/x"), std::string::npos) << url;
}

TEST(PythonModule, OnlyDirectChildrenOfTheModuleAreWalked) {
  FileParse fp = parse(
      "if TYPE_CHECKING:\n    import typing\n"
      "try:\n    def hidden(): pass\nexcept ImportError:\n    pass\n"
      "if __name__ == '__main__':\n    main()\n");
  EXPECT_TRUE(fp.imports.empty());
  EXPECT_TRUE(qnames(fp, NodeKind::FUNCTION).empty());
  EXPECT_TRUE(fp.calls.empty());
}

TEST(PythonModule, SyntaxErrorsStillYieldDeclarations) {
  FileParse fp = parse("def ok():\n    pass\n\ndef broken(:\n    pass\n\nclass K:\n    pass\n");
  EXPECT_TRUE(has(qnames(fp, NodeKind::FUNCTION), "pkg::mod::ok"));
  EXPECT_TRUE(has(qnames(fp, NodeKind::CLASS), "pkg::mod::K"));
}

TEST(PythonModule, InvalidUtf8ReadsAsEmptyText) {
  FileParse fp = parse("X\xff = 1\ndef f():\n    pass\n");
  // The name X reads fine; the statement's bytes are not UTF-8, so its CODE text is empty.
  EXPECT_EQ(cell_text(node(fp, NodeKind::STATE_VAR, "pkg::mod::X"), graph::CellType::CODE), "");
  EXPECT_EQ(cell_text(&fp.nodes[0], graph::CellType::CODE), "");
  EXPECT_TRUE(has(qnames(fp, NodeKind::FUNCTION), "pkg::mod::f"));
}

// ---- imports ----

struct ImportCase {
  const char* name;
  const char* src;
  const char* want;  // one line per record: M path[ as alias] | S level:module:name[ as alias]
};
constexpr ImportCase kImports[] = {
    {"plain and aliased", "import os, sys as system\n", "M os\nM sys as system\n"},
    {"dotted", "import a.b as c\n", "M a.b as c\n"},
    {"relative with alias", "from ..pkg.sub import a, b as c\n",
     "S 2:pkg.sub:a\nS 2:pkg.sub:b as c\n"},
    {"dot only", "from . import x\n", "S 1::x\n"},
    // Python allows blanks between the dots and the module name of a relative import.
    {"spaced relative", "from . . sub import x\nfrom . m import y\n", "S 2:sub:x\nS 1:m:y@1\n"},
    {"absolute", "from m import x\n", "S 0:m:x\n"},
    {"wildcard", "from m import *\nfrom .api import *\n", "S 0:m:*\nS 1:api:*@1\n"},
    {"parenthesised", "\n\nfrom m import (\n    a,\n    b,\n)\n", "S 0:m:a@2\nS 0:m:b@2\n"},
    {"nested", "def f():\n    import os\nclass C:\n    import re\n", ""},
};

std::string import_text(const graph::ImportStmt& s) {
  std::string out;
  if (const auto* m = std::get_if<graph::ImportModule>(&s.target)) {
    out = "M " + m->path + (m->alias ? " as " + *m->alias : "");
  } else {
    const auto& y = std::get<graph::ImportSymbol>(s.target);
    out = "S " + std::to_string(y.level) + ":" + y.module + ":" + y.name +
          (y.alias ? " as " + *y.alias : "");
  }
  if (s.line != 0) {
    out += '@';
    out += std::to_string(s.line);
  }
  out += '\n';
  return out;
}

TEST(PythonModule, ImportRecords) {
  for (const ImportCase& c : kImports) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    std::string got;
    for (const auto& s : fp.imports) {
      EXPECT_EQ(s.from_module, "pkg::mod");
      got += import_text(s);
    }
    EXPECT_EQ(got, c.want);
  }
}

// The imports of module-level blocks, clauses and nested blocks included, are kept apart in
// source order; a definition inside a block is not looked into.
TEST(PythonModule, BlockImportRecords) {
  struct Case {
    const char* name;
    const char* src;
    const char* imports;
    const char* block;
  };
  const Case kCases[] = {
      {"type checking", "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from .m import Thing\n",
       "S 0:typing:TYPE_CHECKING\n", "S 1:m:Thing@2\n"},
      {"try and nested if", "try:\n    import a\nexcept ImportError:\n    if x:\n        from b import c as d\n",
       "", "M a@1\nS 0:b:c as d@4\n"},
      {"version check with else", "import sys\nif sys.version_info >= (3, 8):\n    from .x import y\nelse:\n    from .z import y\n",
       "M sys\n", "S 1:x:y@2\nS 1:z:y@4\n"},
      {"a function in a block", "if x:\n    def f():\n        import os\n", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    std::string imports, block;
    for (const auto& s : fp.imports) imports += import_text(s);
    for (const auto& s : fp.block_imports) block += import_text(s);
    EXPECT_EQ(imports, c.imports);
    EXPECT_EQ(block, c.block);
  }
}

// A package's __init__ module records its relative imports against itself, and a consumer
// of the package records the package path: the graph build resolves both to pkg::sub / pkg.
TEST(PythonModule, PackageInitImports) {
  FileParse init =
      parse("from .sub import helper\nfrom . import sub\n", "pkg::__init__", "pkg/__init__.py");
  ASSERT_EQ(init.imports.size(), 2u);
  EXPECT_EQ(init.imports[0].from_module, "pkg::__init__");
  EXPECT_EQ(import_text(init.imports[0]), "S 1:sub:helper\n");
  EXPECT_EQ(import_text(init.imports[1]), "S 1::sub@1\n");
  EXPECT_EQ(init.nav.names.at(id_of(NodeKind::MODULE, "pkg::__init__")), "__init__");

  FileParse user = parse("import pkg\nfrom pkg import helper\n", "app", "app.py");
  EXPECT_EQ(import_text(user.imports[0]), "M pkg\n");
  EXPECT_EQ(import_text(user.imports[1]), "S 0:pkg:helper@1\n");
}

// ---- in-file call binding ----

TEST(PythonModule, InFileCallBinding) {
  FileParse fp = parse(
      "main()\n"                    // 0: binds to main below
      "class Base:\n"               // 1
      "    def run(self): pass\n"   // 2
      "class A:\n"                  // 3
      "    pass\n"                  // 4
      "class Repo(A, Base):\n"      // 5
      "    def load(self): pass\n"  // 6
      "    def go(self):\n"         // 7
      "        self.load()\n"       // 8: binds
      "        self.save()\n"       // 9: not in Repo
      "        super().run()\n"     // 10: Base.run via second base
      "        Repo()\n"            // 11: constructor stays a call site
      "        os.path.join()\n"    // 12
      "def outer():\n"              // 13
      "    def inner(): pass\n"     // 14
      "    inner()\n"               // 15: nested: not bound
      "def main(): pass\n");        // 16
  const std::vector<std::string> e = edges(fp);
  EXPECT_TRUE(has(e, "CALLS pkg::mod -> pkg::mod::main"));
  EXPECT_TRUE(has(e, "CALLS pkg::mod::Repo::go -> pkg::mod::Repo::load"));
  EXPECT_TRUE(has(e, "CALLS pkg::mod::Repo::go -> pkg::mod::Base::run"));
  EXPECT_EQ(join(calls(fp)),
            "pkg::mod::Repo::go: Complex(os.path.join) @12\n"
            "pkg::mod::Repo::go: Bare(Repo) @11\n"
            "pkg::mod::Repo::go: Bare(super) @10\n"
            "pkg::mod::Repo::go: Self(save) @9\n"
            "pkg::mod::outer: Bare(inner) @15\n");
  // The evidence of a bound call names the parser, the rule and the call's row.
  for (const graph::Edge& edge : fp.edges) {
    if (edge.category == graph::EdgeCategory::CALLS &&
        edge.to == id_of(NodeKind::FUNCTION, "pkg::mod::main")) {
      ASSERT_EQ(edge.cells.size(), 1u);
      EXPECT_EQ(edge.cells[0].payload.data,
                R"({"emitter":"parser:python","rule":"intra_file","line":0,"basis":"site"})");
    }
  }
}

TEST(PythonModule, SuperCallToImportedBaseStaysACallSite) {
  FileParse fp =
      parse("from x import Base\nclass C(Base):\n    def m(self):\n        super(C, self).m()\n");
  EXPECT_EQ(join(calls(fp)), "pkg::mod::C::m: Super(m) @3\npkg::mod::C::m: Bare(super) @3\n");
}

// ---- string helpers ----

TEST(PythonHelpers, Strings) {
  using namespace vesk::parsers::code::python;
  EXPECT_EQ(unquote_string("rb'''x'''"), "x");
  EXPECT_EQ(unquote_string("f\"a'"), "\"a'");
  EXPECT_EQ(unquote_string("'a'"), "a");
  EXPECT_EQ(unquote_string("\"\"\"\"\"\""), "");
  EXPECT_EQ(first_quoted_string(R"(("a\"b", 'c'))"), R"(a\"b)");
  // An empty literal is read (a router's own path); three quotes open a long string.
  EXPECT_EQ(first_quoted_string("('')"), "");
  EXPECT_EQ(first_quoted_string("('''doc''')"), std::nullopt);
  EXPECT_EQ(first_quoted_string("(\"open"), std::nullopt);
  EXPECT_EQ(first_quoted_string("('" + std::string(257, 'a') + "')"), std::nullopt);
  EXPECT_TRUE(is_builtin_type_name("MutableSequence"));
  EXPECT_TRUE(is_builtin_type_name("Final"));
  EXPECT_FALSE(is_builtin_type_name("any"));
  EXPECT_FALSE(is_builtin_type_name("Model"));
}

// Parses share nothing but the injection counter: the same file parsed on several threads at
// once gives equal records.
TEST(PythonModule, ConcurrentParsesAgree) {
  const std::string src =
      "from fastapi import APIRouter, Depends\nrouter = APIRouter(prefix='/r')\n"
      "class S:\n    def __init__(self, repo: Repo):\n        self.repo = repo\n"
      "@router.get('/x')\ndef h(db=Depends(get_db)):\n    requests.get('/y')\n    S().go()\n";
  const FileParse want = parse(src);
  std::vector<FileParse> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k)
        got[i] = *parsers::code::python::parse_file(src, "pkg/mod.py", "pkg::mod", kRepo);
    });
  }
  for (auto& t : threads) t.join();
  for (const FileParse& fp : got) EXPECT_TRUE(fp == want);
}

TEST(PythonModule, DocstringsAreRedacted) {
  FileParse fp = parse(
      "\"\"\"Connect with postgres://app:s3cret@db/app.\"\"\"\n"
      "def f():\n    \"\"\"token = abcdef123456\"\"\"\n\n"
      "class K:\n    \"\"\"Key AKIAABCDEFGHIJKLMNOP.\"\"\"\n",
      "tools");
  struct Case {
    NodeKind kind;
    const char* qname;
    const char* doc;
  };
  const Case kCases[] = {
      {NodeKind::MODULE, "tools", "Connect with postgres://***@db/app."},
      {NodeKind::FUNCTION, "tools::f", "token = ***"},
      {NodeKind::CLASS, "tools::K", "Key ***."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.qname);
    EXPECT_EQ(cell_text(node(fp, c.kind, c.qname), graph::CellType::DOC), c.doc);
  }
}
