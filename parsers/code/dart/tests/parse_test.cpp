// The Dart parser over small sources: the entry, declarations, members, extensions,
// variables, imports, call sites and field types.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "support.hpp"

namespace dtest {
namespace parse_test {

using graph::CellType;
using graph::EdgeCategory;

// Turns on the gated report lines: dart-members, dart-top-level and dart-type-receivers. The
// variable belongs to the process, so it stays on after the test that set it.
void debug_on() { setenv("VESK_DART_DEBUG", "1", 1); }

// Even an empty source yields its module node, named by the last segment of the module path, and
// rows start at 0. A path with no "::" is its own name, as "main" shows.
TEST(DartEntry, EmptySourceIsOneModule) {
  FileParse fp = parse("", "lib::src::api", "lib/src/api.dart");
  ASSERT_EQ(fp.nodes.size(), 1u);
  EXPECT_EQ(*graph::name_of(fp.nav, fp.nodes[0].id), "api");
  EXPECT_EQ(cell_text(fp.nodes[0], CellType::CODE), "");
  EXPECT_EQ(cell_text(fp.nodes[0], CellType::POSITION),
            R"({"file":"lib/src/api.dart","start_line":0,"end_line":0})");
  EXPECT_TRUE(fp.edges.empty() && fp.imports.empty() && fp.calls.empty());
  EXPECT_TRUE(fp.report.lines.empty());
  FileParse plain = parse("class A {}", "main", "main.dart");
  EXPECT_EQ(*graph::name_of(plain.nav, plain.nodes[0].id), "main");
}

TEST(DartEntry, BrokenAndNonUtf8SourcesStillParse) {
  FileParse broken = parse("class A { void f( { }} import ;;; class B {}");
  ASSERT_FALSE(broken.nodes.empty());
  EXPECT_EQ(qname_of(broken, broken.nodes[0].id), "lib::app");
  // The two bytes inside the quotes are not valid UTF-8; the method around them must still be
  // found.
  FileParse bytes = parse("class A { void f() { g('\xff\xfe'); } }");
  EXPECT_EQ(cell_text(bytes.nodes[0], CellType::CODE), "");
  EXPECT_EQ(qnames(bytes, NodeKind::METHOD), (V{"lib::app::A::f"}));
}

constexpr const char* kOrder =
    "import 'base.dart' as base;\n"
    "class Order extends base.Entity with Audit implements Comparable<Order>, Sized { Order(); "
    "Order.draft(); factory Order.from(Map m) => Order(); int get total => 0; set total(int v) "
    "{} void close() { save(); this.save(); } void save() {} }\n";

TEST(DartEntry, GatedLinesNeedTheSwitch) {
  // An explicit "0" counts as off and overrides a value left on earlier in the process. The source
  // has a type receiver, a top-level getter and class members, which feed the gated lines, yet
  // only dart-calls remains: `m()` is the self call, `g()` the bare one.
  setenv("VESK_DART_DEBUG", "0", 1);
  FileParse fp = parse("class Logger {}\nint get n => 1;\nvoid f() { Logger.info(); g(); }\n"
                       "class C { C(); void m() { m(); } }\n");
  EXPECT_EQ(report_text(fp), "[dart-calls] self=1 bare=1 local_skip=0 file=lib/app.dart\n");
}

TEST(DartDeclarations, ClassMembersAndSupertypes) {
  FileParse fp = parse(kOrder, "lib::models::order", "lib/models/order.dart");
  EXPECT_EQ(qnames(fp, NodeKind::CLASS), (V{"lib::models::order::Order"}));
  const std::string o = "lib::models::order::Order::";
  // The getter and the setter `total` share one node, so six names stand for seven members.
  EXPECT_EQ(qnames(fp, NodeKind::METHOD),
            (V{o + "Order", o + "draft", o + "from", o + "total", o + "close", o + "save"}));
  // Import prefix and type arguments are dropped from supertypes: base.Entity becomes Entity, and
  // Comparable loses its argument. A mixin from `with` is filed under IMPLEMENTS, ahead of the
  // interfaces.
  EXPECT_EQ(refs(fp, EdgeCategory::INHERITS_FROM), (V{"lib::models::order::Order bare:Entity"}));
  EXPECT_EQ(refs(fp, EdgeCategory::IMPLEMENTS),
            (V{"lib::models::order::Order bare:Audit", "lib::models::order::Order bare:Comparable",
               "lib::models::order::Order bare:Sized"}));
  EXPECT_EQ(calls_from(fp, o + "close"), (V{"self:save", "self:save"}));
  // A constructor call is bare even inside its own class, although a method node named Order
  // exists there.
  EXPECT_EQ(calls_from(fp, o + "from"), (V{"bare:Order"}));
  ASSERT_EQ(fp.imports.size(), 1u);
  EXPECT_EQ(std::get<graph::ImportModule>(fp.imports[0].target),
            (graph::ImportModule{"base.dart", "base"}));
  // The self counter covers calls written without a receiver: `save()` makes 1 and `this.save()`
  // adds nothing, though both are recorded as self calls.
  EXPECT_EQ(report_text(fp), "[dart-calls] self=1 bare=1 local_skip=0 file=lib/models/order.dart\n");
  // A member's text runs from its signature through its body.
  EXPECT_EQ(cell_of(fp, NodeKind::METHOD, o + "total", CellType::CODE), "int get total => 0;");
  EXPECT_EQ(cell_of(fp, NodeKind::METHOD, o + "draft", CellType::CODE), "Order.draft();");
}

TEST(DartDeclarations, MemberCodeDocAndRows) {
  FileParse fp = parse("class C {\n  /// Area.\n  @override\n  double get area =>\n      r * r;\n}\n");
  const std::string q = "lib::app::C::area";
  // The text starts at the signature, so the doc comment and the annotation stay outside it. The
  // rows follow suit: class 0, doc 1, @override 2, signature 3, body 4.
  EXPECT_EQ(cell_of(fp, NodeKind::METHOD, q, CellType::CODE), "double get area =>\n      r * r;");
  EXPECT_EQ(cell_of(fp, NodeKind::METHOD, q, CellType::DOC), "Area.");
  EXPECT_EQ(cell_of(fp, NodeKind::METHOD, q, CellType::POSITION),
            R"({"file":"lib/app.dart","start_line":3,"end_line":4})");
}

TEST(DartMembers, SignatureKindsAndCounters) {
  debug_on();
  FileParse fp = parse(
      "abstract class S {\n"
      "  int get x => 1;\n  set x(int v) { a(); }\n"
      "  S(this.y);\n  S.origin() : y = make();\n  const S.c();\n  factory S.r() = T;\n"
      "  bool operator ==(Object o) => true;\n  int operator [](int i);\n"
      "  void run();\n  final int y = 0;\n}\n");
  const std::string s = "lib::app::S::";
  // The space inside an operator's name is removed, so `operator ==` is stored as operator==. The
  // field `y` makes no method.
  EXPECT_EQ(qnames(fp, NodeKind::METHOD),
            (V{s + "x", s + "S", s + "origin", s + "c", s + "r", s + "operator==",
               s + "operator[]", s + "run"}));
  EXPECT_EQ(calls_from(fp, s + "origin"), (V{"bare:make"}));
  EXPECT_EQ(calls_from(fp, s + "x"), (V{"bare:a"}));
  // Accessors counts declarations, not nodes: get and set make 2 though `x` is one method. The
  // four constructors are S, origin, c and r. Abstract covers operator [] and run; constructors
  // without a body are not included.
  EXPECT_EQ(report_text(fp),
            "[dart-members] mixins=0 extensions=0 extension_types=0 unnamed_ext_containers=0 "
            "enum_members=0 accessors=2 ctors=4 operators=2 abstract=2 enum_constants=0 "
            "file=lib/app.dart\n");
}

TEST(DartExtensions, ContainersAndLocalTypes) {
  debug_on();
  FileParse fp = parse(
      "extension on Money { bool get zero => cents == 0; } class Money { final int cents; "
      "Money(this.cents); } extension on p.Model { void touch() {} } extension on void "
      "Function() { void call2() {} } enum Status { open(1), done(2); const Status(this.code); "
      "final int code; }",
      "lib::ext", "lib/ext.dart");
  // An unnamed extension on a type declared in the same file adds its members to that type, even
  // when the type comes later, as Money does. Otherwise it gets a container named after the type
  // without its prefix: p.Model gives Model, a function type gives Function. Status is an enum and
  // so is missing from this list.
  EXPECT_EQ(qnames(fp, NodeKind::CLASS),
            (V{"lib::ext::Money", "lib::ext::extension<Model>", "lib::ext::extension<Function>"}));
  EXPECT_EQ(qnames(fp, NodeKind::METHOD),
            (V{"lib::ext::Money::zero", "lib::ext::Money::Money", "lib::ext::extension<Model>::touch",
               "lib::ext::extension<Function>::call2", "lib::ext::Status::Status"}));
  EXPECT_EQ(qnames(fp, NodeKind::ATTRIBUTE), (V{"lib::ext::Status::open", "lib::ext::Status::done"}));
  EXPECT_EQ(edges(fp, EdgeCategory::HAS_ATTRIBUTE),
            (V{"lib::ext::Status -> lib::ext::Status::open", "lib::ext::Status -> lib::ext::Status::done"}));
  EXPECT_NE(report_text(fp).find("extensions=1 extension_types=0 unnamed_ext_containers=2 "
                                 "enum_members=1 "),
            std::string::npos)
      << report_text(fp);
}

TEST(DartExtensions, SharedContainersAndNamedTypes) {
  FileParse fp = parse(
      "extension on List<int> { int a() => 1; }\nextension on List<String> { int b() => c(); }\n"
      "mixin M on A { void m() {} }\nextension type Id(int value) { int twice() => value(); }\n"
      "extension StringX on String { int get n => 1; }\nclass K {}\nmixin K { void k() {} }\n"
      "mixin NoBody;\n");
  // Type arguments are not part of a container's name, so both List extensions share one. The
  // class and the mixin named K also meet in one node, a named extension keeps its own name, and a
  // mixin without a body leaves no node.
  EXPECT_EQ(qnames(fp, NodeKind::CLASS),
            (V{"lib::app::extension<List>", "lib::app::M", "lib::app::Id", "lib::app::StringX",
               "lib::app::K"}));
  EXPECT_EQ(qnames(fp, NodeKind::METHOD),
            (V{"lib::app::extension<List>::a", "lib::app::extension<List>::b", "lib::app::M::m",
               "lib::app::Id::twice", "lib::app::StringX::n", "lib::app::K::k"}));
  // The representation's name is a member of the extension type.
  EXPECT_EQ(calls_from(fp, "lib::app::Id::twice"), (V{"self:value"}));
  EXPECT_TRUE(refs(fp, EdgeCategory::IMPLEMENTS).empty());
}

TEST(DartVariables, DocumentedOrComputedOnly) {
  debug_on();
  FileParse fp = parse(
      "/// Base host.\nconst host = 'api.local';\nfinal retries = 3;\n/// Shared.\n"
      "final a = 1, b = make();\nlate final Map<String, int>? cache;\nint make() => 1;\n",
      "lib::env", "lib/env.dart");
  // A plain literal needs a doc comment to be kept: `host` stays, `retries` goes. `a` and `b`
  // share one declaration and with it the comment, and `cache` is kept although it has neither
  // value nor doc.
  EXPECT_EQ(qnames(fp, NodeKind::STATE_VAR),
            (V{"lib::env::host", "lib::env::a", "lib::env::b", "lib::env::cache"}));
  EXPECT_EQ(cell_of(fp, NodeKind::STATE_VAR, "lib::env::host", CellType::DOC), "Base host.");
  EXPECT_EQ(cell_of(fp, NodeKind::STATE_VAR, "lib::env::b", CellType::DOC), "Shared.");
  EXPECT_EQ(cell_of(fp, NodeKind::STATE_VAR, "lib::env::cache", CellType::DOC), "<none>");
  EXPECT_EQ(calls_from(fp, "lib::env::b"), (V{"bare:make"}));
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES).front(), "lib::env -> lib::env::host");
  EXPECT_EQ(report_text(fp),
            "[dart-top-level] bodies=1 accessors=0 bodyless=0 initialisers=3 file=lib/env.dart\n");
}

TEST(DartVariables, Shapes) {
  struct Case {
    const char* name;
    const char* src;
    V vars;
  };
  // Numbers, strings and null without a doc comment are dropped, but a selector turns a literal
  // into a computed value, so 'abc'.length is kept. List and map literals are kept too, as is a
  // typed name without a value.
  const Case kCases[] = {
      {"undocumented literals", "final x = 1;\nconst s = 'text';\nvar n = null;", {}},
      {"literal with a selector", "final n = 'abc'.length;", {"lib::app::n"}},
      {"collections", "final l = [1];\nfinal m = {'a': 1};", {"lib::app::l", "lib::app::m"}},
      {"repeated name", "final c = f();\nfinal c = g();", {"lib::app::c"}},
      {"typed without value", "Foo z;", {"lib::app::z"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qnames(parse(c.src), NodeKind::STATE_VAR), c.vars);
  }
  // One node stands for both declarations, and it gathers the calls of both initialisers in source
  // order.
  FileParse twice = parse("final c = f();\nfinal c = g();");
  EXPECT_EQ(calls_from(twice, "lib::app::c"), (V{"bare:f", "bare:g"}));
}

TEST(DartTopLevel, FunctionsAndAccessors) {
  debug_on();
  FileParse fp = parse(
      "int get count => a();\nset count(int v) { b(v); }\nexternal void f();\n"
      "void g() // trailing\n{ h(); }\ntypedef F = int Function();\npart 'x.dart';\n");
  // Getter and setter share `count`; its text is that of the getter, declared first, while its
  // calls come from both. The typedef and the part directive make no function.
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), (V{"lib::app::count", "lib::app::f", "lib::app::g"}));
  EXPECT_EQ(calls_from(fp, "lib::app::count"), (V{"bare:a", "bare:b"}));
  EXPECT_EQ(calls_from(fp, "lib::app::g"), (V{"bare:h"}));
  EXPECT_EQ(cell_of(fp, NodeKind::FUNCTION, "lib::app::count", CellType::CODE),
            "int get count => a();");
  EXPECT_EQ(cell_of(fp, NodeKind::FUNCTION, "lib::app::f", CellType::CODE), "void f()");
  EXPECT_EQ(report_text(fp),
            "[dart-top-level] bodies=3 accessors=2 bodyless=1 initialisers=0 file=lib/app.dart\n");
}

TEST(DartImports, Directives) {
  struct Case {
    const char* name;
    const char* src;
    V want;
  };
  // Renders either target kind as one string. A target that is neither a module nor a symbol would
  // make std::get throw.
  auto text = [](const graph::ImportStmt& s) {
    if (auto* m = std::get_if<graph::ImportModule>(&s.target))
      return "module:" + m->path + (m->alias ? " as " + *m->alias : "");
    auto& sym = std::get<graph::ImportSymbol>(s.target);
    return "symbol:" + sym.module + " " + sym.name;
  };
  // `show` gives one symbol import per name, and repeated shows intersect: X, Y and then Y, Z
  // leave Y. A hide removes names shown before it, so `hide Y show X, Y` keeps both. When no shown
  // name is left, or an alias is given, the whole module is imported. A conditional import keeps
  // its default URI, and exports and empty URIs give nothing.
  const Case kCases[] = {
      {"plain", "import 'package:app/a.dart';", {"module:package:app/a.dart"}},
      {"prefix", "import \"b.dart\" as b;", {"module:b.dart as b"}},
      {"show", "import 'c.dart' show X, Y;", {"symbol:c.dart X", "symbol:c.dart Y"}},
      {"alias wins", "import 'c.dart' as c show X;", {"module:c.dart as c"}},
      {"show then hide", "import 'c.dart' show X, Y hide Y;", {"symbol:c.dart X"}},
      {"hide all shown", "import 'c.dart' show X hide X;", {"module:c.dart"}},
      {"hide alone", "import 'c.dart' hide Z;", {"module:c.dart"}},
      {"hide then show", "import 'c.dart' hide Y show X, Y;", {"symbol:c.dart X", "symbol:c.dart Y"}},
      {"two shows", "import 'c.dart' show X, Y show Y, Z;", {"symbol:c.dart Y"}},
      {"configurable", "import 'stub.dart' if (dart.library.io) 'io.dart';", {"module:stub.dart"}},
      {"export", "export 'a.dart';", {}},
      {"empty uri", "import '';", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    V got;
    for (const auto& s : fp.imports) got.push_back(text(s));
    EXPECT_EQ(got, c.want);
  }
  FileParse lines = parse("import 'a.dart';\nimport 'c.dart' show X, Y;");
  ASSERT_EQ(lines.imports.size(), 3u);
  EXPECT_EQ(lines.imports[2].line, 1u);
  EXPECT_EQ(lines.imports[1].from_module, "lib::app");
}

TEST(DartCalls, Qualifiers) {
  struct Case {
    const char* name;
    const char* body;
    V want;
  };
  // Locals and parameters give no call, members give self, and other plain names stay bare. A
  // local function counts as local even in a call ahead of its declaration. Statements come out
  // last to first, but the links of one chain come out inner first: a.b().c() gives a.b before the
  // call on its result.
  const Case kCases[] = {
      {"bare, member and local", "foo(1); m(); local(); void local() {}", {"self:m", "bare:foo"}},
      {"this", "this.save();", {"self:save"}},
      {"attribute", "repo.find(id); repo?.find(id);", {"attr:repo.find", "attr:repo.find"}},
      {"complex", "a.b.c();", {"complex:a.b.c"}},
      {"call then name", "a.b().c();", {"attr:a.b", "complex:a.b().c"}},
      {"this receiver", "this.items.add(x);", {"complex:this.items.add"}},
      {"call of a call", "f()();", {"bare:f"}},
      {"reads only", "a.b; a[0];", {}},
      {"closures skipped", "list.forEach((x) { handle(x); });", {"attr:list.forEach"}},
      {"later statements first", "a(); b();", {"bare:b", "bare:a"}},
      {"parameters are local", "p(); q();", {"bare:q"}},
      {"catch and loop names", "try {} catch (e, st) { e(); st(); } for (final y in ys) { y(); }", {}},
      {"generic call", "a.b<int>();", {"attr:a.b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string src = std::string("class K { void m() {} void run(int p) { ") + c.body + " } }";
    EXPECT_EQ(calls_from(parse(src), "lib::app::K::run"), c.want);
  }
}

TEST(DartCalls, LinesCountersAndTypeReceivers) {
  debug_on();
  FileParse fp = parse(
      "class Logger {}\nvoid f(int Local) {\n  client\n    .fetch();\n  run();\n"
      "  Logger.info('x');\n  Local.info('y');\n}\n");
  // Index 3 is the first statement, as later ones come first. Its line is that of `.fetch()`, row
  // 3, not of `client` on row 2.
  ASSERT_EQ(fp.calls.size(), 4u);
  EXPECT_EQ(qualifier_text(fp.calls[3].qualifier), "attr:client.fetch");
  EXPECT_EQ(fp.calls[3].line, 3u);
  EXPECT_EQ(fp.calls[2].line, 4u);
  NodeId f = id_of(NodeKind::FUNCTION, "lib::app::f");
  ASSERT_TRUE(fp.nav.local_types.contains(f));
  // Logger is a class of this file, so it is recorded as a type receiver. Local is a parameter,
  // and its capital letter is not enough.
  EXPECT_EQ(fp.nav.local_types.at(f).at("Logger"), "Logger");
  EXPECT_FALSE(fp.nav.local_types.at(f).contains("Local"));
  EXPECT_EQ(report_text(fp),
            "[dart-type-receivers] recorded=1 file=lib/app.dart\n"
            "[dart-top-level] bodies=1 accessors=0 bodyless=0 initialisers=0 file=lib/app.dart\n");
}

TEST(DartCalls, LocalSkipsPrintTheLine) {
  FileParse fp = parse("void f(void Function() g) { g(); g(); }");
  EXPECT_TRUE(fp.calls.empty());
  EXPECT_EQ(report_text(fp), "[dart-calls] self=0 bare=0 local_skip=2 file=lib/app.dart\n");
}

TEST(DartEnums, ConstantsAndArguments) {
  FileParse fp = parse("enum Color { red(mk()), green; void paint() { red(); } }");
  EXPECT_EQ(qnames(fp, NodeKind::ENUM), (V{"lib::app::Color"}));
  EXPECT_EQ(qnames(fp, NodeKind::ATTRIBUTE), (V{"lib::app::Color::red", "lib::app::Color::green"}));
  // Arguments of an enum constant are credited to the constant: `red(mk())` records mk and no call
  // of red itself. Inside paint, `red()` is a self call, since constants count as members.
  EXPECT_EQ(calls_from(fp, "lib::app::Color::red"), (V{"bare:mk"}));
  EXPECT_EQ(calls_from(fp, "lib::app::Color::paint"), (V{"self:red"}));
}

TEST(DartFieldTypes, WrittenAndInferred) {
  struct Case {
    const char* field;
    const char* name;
    const char* type;  // nullptr: none recorded
  };
  // From a value, a constructor call gives the type without prefix or arguments, and
  // Repo.instance() gives Repo. A plain read or a further call on the result gives nothing, as
  // build() may return another type. A cascade yields its receiver, so Foo stays.
  // String.fromCharCode(65) has the shape of Repo.instance() and is still left out.
  const Case kCases[] = {
      {"final Dio dio;", "dio", "Dio"},
      {"static const Api api = Api();", "api", "Api"},
      {"final List<Foo> items;", "items", nullptr},
      {"void Function() cb;", "cb", nullptr},
      {"(int, int) pair;", "pair", nullptr},
      {"final dio = Dio(BaseOptions());", "dio", "Dio"},
      {"final client = http.Client();", "client", "Client"},
      {"final repo = Repo.instance();", "repo", "Repo"},
      {"final x = _Impl();", "x", "_Impl"},
      {"final a = Foo.instance;", "a", nullptr},
      {"final b = Foo().build();", "b", nullptr},
      {"final c = Foo.a.b();", "c", nullptr},
      {"final d = create();", "d", nullptr},
      {"final e = Foo()..init()..start();", "e", "Foo"},
      {"final f = Foo<int>();", "f", "Foo"},
      {"final g = const Bar();", "g", "Bar"},
      {"var h = new Baz();", "h", "Baz"},
      {"final i = String.fromCharCode(65);", "i", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    FileParse fp = parse(std::string("class T { ") + c.field + " }");
    NodeId t = id_of(NodeKind::CLASS, "lib::app::T");
    auto it = fp.nav.member_types.find(t);
    // Points into the map owned by `fp`, so it is valid only in this iteration. Null stands for no
    // recorded type, whether the class or the field has no entry.
    const std::string* got = nullptr;
    if (it != fp.nav.member_types.end())
      if (auto f = it->second.find(c.name); f != it->second.end()) got = &f->second;
    if (c.type == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, c.type);
    }
  }
  // For a field declared twice the last type wins. In a shared list each name is inferred from its
  // own value, so `j` has none.
  FileParse last = parse("class T { Foo x; Bar x; final j = 1, k = Foo(); }");
  const auto& types = last.nav.member_types.at(id_of(NodeKind::CLASS, "lib::app::T"));
  EXPECT_EQ(types.at("x"), "Bar");
  EXPECT_EQ(types.at("k"), "Foo");
  EXPECT_FALSE(types.contains("j"));
}

TEST(DartDepth, LongCallChainsKeepShortReceivers) {
  std::string src = "void f() { x";
  constexpr int kCalls = 20000;
  // Counting from 0, link i has a receiver of 1 + 4i characters, so the last one spans 79997.
  // Stored whole, all receivers together would take about 800 MB.
  for (int i = 0; i < kCalls; ++i) src += ".a()";
  src += "; }";
  FileParse fp = parse(src);
  ASSERT_EQ(fp.calls.size(), static_cast<size_t>(kCalls));
  size_t longest = 0;
  for (const auto& c : fp.calls)
    if (auto* r = std::get_if<graph::QComplexReceiver>(&c.qualifier))
      longest = std::max(longest, r->receiver.size());
  // Long receivers are cut at 1024 bytes, while early links keep theirs whole: the second still
  // has x.a().
  EXPECT_EQ(longest, 1024u);
  EXPECT_EQ(qualifier_text(fp.calls[1].qualifier), "complex:x.a().a");
}

TEST(DartDepth, DeepExpressionsParse) {
  std::string deep = "final x = ";
  // Deep enough to need the walks' own stacks; shallow enough that the grammar's parse (about
  // 14 us a level) stays well inside the file's processor-time budget on a busy machine.
  constexpr int kDepth = 50000;
  // At about 14 us a level, 50000 levels cost about 0.7 seconds of parsing. A recursive walk would
  // need at least one stack frame per level.
  for (int i = 0; i < kDepth; ++i) deep += "f(";
  deep += "'a${b}'";
  for (int i = 0; i < kDepth; ++i) deep += ")";
  deep += ";\n";
  FileParse fp = parse(deep);
  EXPECT_EQ(qnames(fp, NodeKind::STATE_VAR), (V{"lib::app::x"}));
}

// A generated table, the densest real Dart, parses past the common memory figure: at 360 KB
// (the common bound stops it from about 330 KB) it keeps its declarations.
TEST(DartDepth, GeneratedTableParses) {
  std::string src = "const data = <int>[";
  // Values run from 0 to 255, so an element takes 3 to 5 bytes with its separator, and the loop
  // ends at most 4 bytes past 360000.
  for (int i = 0; src.size() < 360000; ++i) src += std::to_string(i % 256) + ", ";
  src += "0];\nint after() => 1;\n";
  FileParse fp = parse(src);
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), (V{"lib::app::after"}));
  EXPECT_EQ(qnames(fp, NodeKind::STATE_VAR), (V{"lib::app::data"}));
}

// What the grammar cannot read (Dart 3 patterns on one line) and no resumed parse recovers is
// named by its lines; directives, literal constants and the head under an annotation that was
// read are not.
TEST(DartEntry, LostDeclarationsAreNamed) {
  struct Case {
    const char* name;
    const char* src;
    V classes, methods, unread;
  };
  const Case kCases[] = {
      {"a pattern on one line",
       "class A { void f(Object x) { switch (x) { case Ok(): { y((a)=>1); } } } void g() {} }\n"
       "class Z { void z() {} }\n",
       {"lib::app::Z"}, {"lib::app::Z::z"}, {"1-1"}},
      {"a pattern case without a block is read",
       "class A {\n  void f(Object x) {\n    switch (x) {\n      case Ok():\n        y((a) => 1);\n"
       "    }\n  }\n  void g() {}\n}\nclass Z { void z() {} }\n",
       {"lib::app::A", "lib::app::Z"}, {"lib::app::A::f", "lib::app::A::g", "lib::app::Z::z"}, {}},
      {"with a block the class is named",
       "class A {\n  void f(Object x) {\n    switch (x) {\n      case Ok(): { y((a) => 1); }\n    }\n"
       "  }\n  void g() {}\n}\nclass Z { void z() {} }\n",
       {"lib::app::Z"}, {"lib::app::Z::z"}, {"1-1"}},
      {"directives and constants are no loss",
       "import 'a.dart';\nconst gap = 16.0;\nclass A { void f(Object x) { switch (x) { case Ok(): "
       "{ y((a)=>1); } } } }\n@immutable\nfinal class F {\n  void m() {}\n}\n",
       {"lib::app::F"}, {"lib::app::F::m"}, {"3-3"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    EXPECT_EQ(qnames(fp, NodeKind::CLASS), c.classes);
    EXPECT_EQ(qnames(fp, NodeKind::METHOD), c.methods);
    V unread;
    // Stored rows count from 0 with `last` included, so a loss on the first line is stored as 0
    // and 0 and printed as 1-1.
    for (const graph::UnreadRows& r : fp.unread) unread.push_back(fmt::format("{}-{}", r.first + 1, r.last + 1));
    EXPECT_EQ(unread, c.unread);
  }
}

}  // namespace
}  // namespace dtest
