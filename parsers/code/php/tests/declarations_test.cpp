// The PHP parser's frame and declarations: module, namespaces, types, functions, use
// clauses and their imports.
#include <gtest/gtest.h>

#include "support.hpp"

namespace phptest {
namespace declarations_test {

using graph::EdgeCategory;
using V = std::vector<std::string>;

// A file with nothing but the opening tag still gets its module node, so other files have
// something to point at, and it adds no edges, imports, calls or report lines.
TEST(PhpFrame, OpeningTagOnly) {
  FileParse fp = parse("<?php\n", "app::Models::User", "app/Models/User.php");
  // This stops the test on a wrong count, because the last check reads the first node.
  ASSERT_EQ(fp.nodes.size(), 1u);
  EXPECT_EQ(qnames(fp, NodeKind::MODULE), (V{"app::Models::User"}));
  EXPECT_TRUE(fp.edges.empty() && fp.imports.empty() && fp.calls.empty() && fp.unresolved.empty());
  EXPECT_TRUE(fp.report.lines.empty());
  // The name table is keyed by node id and holds the short name, User, where the node itself
  // carries app::Models::User.
  EXPECT_EQ(fp.nav.names.at(fp.nodes[0].id), "User");
}

// With a file-level namespace the types are named beside the module and the functions under it.
// For module src::Billing::Invoice, Payable drops the last segment and becomes
// src::Billing::Payable, while fmt keeps it and becomes src::Billing::Invoice::fmt.
TEST(PhpDeclarations, InvoiceFile) {
  FileParse fp = parse("<?php\nnamespace Billing;\ninterface Payable {}\n"
                       "class Invoice { function total() {} }\nfunction fmt() {}\n",
                       "src::Billing::Invoice", "src/Billing/Invoice.php");
  EXPECT_EQ(qnames(fp, NodeKind::MODULE), (V{"src::Billing::Invoice"}));
  EXPECT_EQ(qnames(fp, NodeKind::PACKAGE), (V{"Billing"}));
  EXPECT_EQ(qnames(fp, NodeKind::INTERFACE), (V{"src::Billing::Payable"}));
  // The class ends up with the same qualified name as the module, so only the node kind tells the
  // two apart.
  EXPECT_EQ(qnames(fp, NodeKind::CLASS), (V{"src::Billing::Invoice"}));
  EXPECT_EQ(qnames(fp, NodeKind::METHOD), (V{"src::Billing::Invoice::total"}));
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), (V{"src::Billing::Invoice::fmt"}));
  for (const graph::Node& n : fp.nodes) EXPECT_EQ(n.confidence, graph::Confidence::Strong);
  // The package carries the name as PHP declares it, Billing, without the src prefix that comes
  // from the path.
  EXPECT_EQ(edges(fp, EdgeCategory::CONTAINS), (V{"src::Billing::Invoice -> Billing"}));
  // The second entry is not a loop: it runs from the module to the class, which print alike. For
  // the same reason the text of the third entry can't show whether the module or the class is the
  // source of total.
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES),
            (V{"src::Billing::Invoice -> src::Billing::Payable",
               "src::Billing::Invoice -> src::Billing::Invoice",
               "src::Billing::Invoice -> src::Billing::Invoice::total",
               "src::Billing::Invoice -> src::Billing::Invoice::fmt"}));
}

TEST(PhpDeclarations, ScopesOfTypesAndFunctions) {
  struct Case {
    const char* name;
    const char* module;
    const char* src;
    // Types are listed enums first and then classes, the order in which the loop below collects
    // them.
    V types, functions;
  };
  // The module name decides the scope unless the namespace has braces. Under app::Models::User a
  // file-level namespace gives app::Models::Status and app::Models::User::slugify, but the braced
  // App\Models replaces the path and gives App::Models::Status and App::Models::slugify. A module
  // at the root has no parent segment, so its type is plain Status and its function User::slugify.
  // Unnamed namespaces, traits and functions nested in functions give no type or function node at
  // all.
  const Case kCases[] = {
      {"file-level namespace", "app::Models::User",
       "<?php namespace App\\Models; enum Status {} class User {} class Role {} function slugify() {}",
       {"app::Models::Status", "app::Models::User", "app::Models::Role"},
       {"app::Models::User::slugify"}},
      {"braced namespace", "app::Models::User",
       "<?php namespace App\\Models { enum Status {} class User {} function slugify() {} }",
       {"App::Models::Status", "App::Models::User"}, {"App::Models::slugify"}},
      {"repository root", "User", "<?php namespace App\\Models; enum Status {} function slugify() {}",
       {"Status"}, {"User::slugify"}},
      {"unnamed braced namespace", "app::X", "<?php namespace { class Hidden {} }", {}, {}},
      {"trait", "app::X", "<?php trait T { function f() {} }", {}, {}},
      // What a guard declares is declared at its level, in every branch.
      {"function guard", "app::helpers",
       "<?php\nif (! function_exists('active')) {\n    function active($r) { return helper_two($r); }\n}\n"
       "function helper_two($r) { return $r; }\n",
       {}, {"app::helpers::active", "app::helpers::helper_two"}},
      {"guard branches", "app::X",
       "<?php if (PHP_VERSION_ID >= 80000) { function a() {} } elseif (X) { class B {} } "
       "else { enum E {} } if (Y): function c() {} endif; { function d() {} }",
       {"app::E", "app::B"}, {"app::X::a", "app::X::c", "app::X::d"}},
      {"guard in a braced namespace", "app::X",
       "<?php namespace Lib { if (! function_exists('Lib\\f')) { function f() {} } }", {}, {"Lib::f"}},
      {"function in a function's block", "app::X", "<?php function outer() { if (X) { function inner() {} } }",
       {}, {"app::X::outer"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src, c.module);
    // Enums are put ahead of classes whatever their place in the source, which is why the guard
    // branches row expects app::E before app::B although B is written first.
    V types = qnames(fp, NodeKind::ENUM);
    for (auto& q : qnames(fp, NodeKind::CLASS)) types.push_back(q);
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), c.functions);
  }
}

// A guard must not hide what depends on a declaration: the call made in the guarded function and
// the data entity of the guarded model both have to survive.
TEST(PhpDeclarations, GuardedDeclarationsKeepTheirCallsAndModels) {
  FileParse fp = parse("<?php\nuse Illuminate\\Database\\Eloquent\\Model;\n"
                       "if (! function_exists('active')) {\n    function active($r) { return helper_two($r); }\n}\n"
                       "if (! class_exists('Post')) { class Post extends Model {} }\n",
                       "app::helpers", "app/helpers.php");
  V got;
  // This joins the caller's qualified name with the qualifier as written. helper_two isn't
  // declared in this source, so the call is kept as a bare name.
  for (const auto& c : fp.calls) got.push_back(qname_of(fp, c.from) + " " + qualifier_text(c.qualifier));
  EXPECT_EQ(got, (V{"app::helpers::active bare:helper_two"}));
  EXPECT_EQ(qnames(fp, NodeKind::DATA_ENTITY), (V{"data_entity:sql:Post"}));
}

// What the walk reads past without a node is counted by form and named as the file's loss;
// what it makes nodes for counts nothing.
TEST(PhpDeclarations, DeclarationsWithoutANodeAreCounted) {
  struct Case {
    const char* name;
    const char* src;
    // An empty string asks for no loss line at all, not for a line with empty text.
    const char* loss;  // "" for none
  };
  // The counts follow the owner of a declaration. Enums, interfaces and classes that get a node
  // aren't counted, though the methods of the first two are, and an anonymous class counts by its
  // methods alone, so two at the top and one in a body make 3. In the row on bodies, inner, Local,
  // m and deep make 4: m falls under in_functions because its class was itself read past. A trait
  // in the unnamed namespace still goes to traits, leaving Hidden, h and g for unnamed_namespace.
  const Case kCases[] = {
      {"trait and its methods",
       "<?php trait HasX { public function x() { return $this->y(); } public function y() { return 1; } }",
       "3 declaration(s) read without a node: traits=1 trait_methods=2"},
      {"trait in a braced namespace and in a guard",
       "<?php namespace A { trait T { function f() {} } }\nif (! trait_exists('U')) { trait U {} }",
       "3 declaration(s) read without a node: traits=2 trait_methods=1"},
      {"enum and interface methods",
       "<?php enum Suit: string { case H = 'h'; public function color(): string { return 'red'; } "
       "public static function all() {} }\ninterface Shape { public function area(): float; }",
       "3 declaration(s) read without a node: enum_methods=2 interface_methods=1"},
      {"anonymous classes at the top and in a body",
       "<?php return new class extends Migration { public function up() {} public function down() {} };\n"
       "function make() { return new class { public function run() { return go(); } }; }",
       "3 declaration(s) read without a node: anonymous_class_methods=3"},
      {"functions in try blocks, loops and switch",
       "<?php try { function a() {} } catch (E $e) { function b() {} } finally { class C {} }\n"
       "foreach ($xs as $x) { function d() {} }\nwhile (X) { function e() {} }\n"
       "for (;;) { function f() {} }\ndo { function g() {} } while (0);\n"
       "switch (X) { case 1: function h() {} }\ndeclare(ticks=1) { function i() {} }",
       "9 declaration(s) read without a node: in_statements=9"},
      {"declarations in bodies and closures",
       "<?php function outer() { if (X) { function inner() {} } class Local { function m() {} } }\n"
       "class K { public function boot() { $f = function () { function deep() {} }; } }",
       "4 declaration(s) read without a node: in_functions=4"},
      {"a closure at the top declares inside its body",
       "<?php $app->run(function () { function late() {} });",
       "1 declaration(s) read without a node: in_statements=1"},
      {"unnamed namespace",
       "<?php namespace { class Hidden { function h() {} } function g() {} trait T {} }",
       "4 declaration(s) read without a node: traits=1 unnamed_namespace=3"},
      // Read shapes: a node each, nothing counted.
      {"read shapes",
       "<?php namespace App { use X\\Y; enum E { case A; } interface I {} class C extends B { use T; "
       "public function m() { $g = fn($x) => new D($x); return array_map(function ($v) { return $v; }, []); } } "
       "function f() {} if (! function_exists('g')) { function g() {} } }",
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src, "app::X", "app/X.php");
    V want;
    // A loss reads as path, text and language. Testing the first character tells the empty string
    // from a real expectation, so a row has to hold a string and not a null pointer.
    if (*c.loss) want.push_back(std::string("app/X.php: ") + c.loss + " (php)");
    // Comparing the whole list also catches a second loss line or one that nobody expected.
    EXPECT_EQ(fp.report.losses, want);
  }
}

// The two import forms are flattened to text so a failed row prints something readable, with the
// alias added only when there is one.
std::string import_text(const graph::ImportStmt& i) {
  if (const auto* s = std::get_if<graph::ImportSymbol>(&i.target))
    return "symbol " + s->module + " " + s->name + (s->alias ? " as " + *s->alias : "");
  // By now the target has to be a module; std::get throws if it holds anything else.
  const auto& m = std::get<graph::ImportModule>(i.target);
  return "module " + m.path + (m.alias ? " as " + *m.alias : "");
}

TEST(PhpUses, ClausesGiveImports) {
  struct Case {
    const char* decl;
    V imports;
  };
  // The last segment becomes the symbol and the rest its module, and a leading backslash makes no
  // difference. A group gives one import per member, with the group's prefix put before it. A
  // constant gives none, and a single segment such as Carbon has no module part, so it is imported
  // as a module.
  const Case kCases[] = {
      {"use App\\Models\\User;", {"symbol App::Models User"}},
      {"use \\App\\Models\\User;", {"symbol App::Models User"}},
      {"use App\\Models\\User as Member;", {"symbol App::Models User as Member"}},
      {"use App\\Models\\{User, Post as P};",
       {"symbol App::Models User", "symbol App::Models Post as P"}},
      {"use function App\\Support\\format_date;", {"symbol App::Support format_date"}},
      {"use const App\\Support\\LIMIT;", {}},
      {"use Carbon;", {"module Carbon"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.decl);
    FileParse fp = parse(std::string("<?php\n") + c.decl + "\n",
                         "app::Http::Controllers::UserController");
    V got;
    for (const auto& i : fp.imports) {
      got.push_back(import_text(i));
      EXPECT_EQ(i.from_module, "app::Http::Controllers::UserController");
      // Import lines count from zero: the clause stands on the second line, after the opening tag,
      // and so reports 1.
      EXPECT_EQ(i.line, 1u);
    }
    // An empty list skips the checks in the loop, so this comparison is what notices a missing
    // import.
    EXPECT_EQ(got, c.imports);
  }
}

// Three neighbouring cases: a use inside a braced namespace in a file that declares its own User
// gives no import, a use under a file-level namespace stays even though the file declares that
// very class, and a group left open gives nothing.
TEST(PhpUses, OwnTypeShadowsAndBracedUses) {
  FileParse fp = parse("<?php\nnamespace App\\Models { class User {} }\n"
                       "namespace App\\Http { use Vendor\\Auth\\User; }\n");
  EXPECT_TRUE(fp.imports.empty());
  FileParse same = parse("<?php\nnamespace App\\Models;\nuse App\\Models\\User;\nclass User {}\n");
  EXPECT_EQ(same.imports.size(), 1u);
  FileParse broken = parse("<?php\nuse App\\{User;\nclass A {}\n");
  EXPECT_TRUE(broken.imports.empty());
}

}  // namespace
}  // namespace phptest
