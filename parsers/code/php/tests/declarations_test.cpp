// The PHP parser's frame and declarations: module, namespaces, types, functions, use
// clauses and their imports.
#include <gtest/gtest.h>

#include "support.hpp"

namespace phptest {
namespace declarations_test {

using graph::EdgeCategory;
using V = std::vector<std::string>;

TEST(PhpFrame, OpeningTagOnly) {
  FileParse fp = parse("<?php\n", "app::Models::User", "app/Models/User.php");
  ASSERT_EQ(fp.nodes.size(), 1u);
  EXPECT_EQ(qnames(fp, NodeKind::MODULE), (V{"app::Models::User"}));
  EXPECT_TRUE(fp.edges.empty() && fp.imports.empty() && fp.calls.empty() && fp.unresolved.empty());
  EXPECT_TRUE(fp.report.lines.empty());
  EXPECT_EQ(fp.nav.names.at(fp.nodes[0].id), "User");
}

TEST(PhpDeclarations, InvoiceFile) {
  FileParse fp = parse("<?php\nnamespace Billing;\ninterface Payable {}\n"
                       "class Invoice { function total() {} }\nfunction fmt() {}\n",
                       "src::Billing::Invoice", "src/Billing/Invoice.php");
  EXPECT_EQ(qnames(fp, NodeKind::MODULE), (V{"src::Billing::Invoice"}));
  EXPECT_EQ(qnames(fp, NodeKind::PACKAGE), (V{"Billing"}));
  EXPECT_EQ(qnames(fp, NodeKind::INTERFACE), (V{"src::Billing::Payable"}));
  EXPECT_EQ(qnames(fp, NodeKind::CLASS), (V{"src::Billing::Invoice"}));
  EXPECT_EQ(qnames(fp, NodeKind::METHOD), (V{"src::Billing::Invoice::total"}));
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), (V{"src::Billing::Invoice::fmt"}));
  for (const graph::Node& n : fp.nodes) EXPECT_EQ(n.confidence, graph::Confidence::Strong);
  EXPECT_EQ(edges(fp, EdgeCategory::CONTAINS), (V{"src::Billing::Invoice -> Billing"}));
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
    V types, functions;
  };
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
    V types = qnames(fp, NodeKind::ENUM);
    for (auto& q : qnames(fp, NodeKind::CLASS)) types.push_back(q);
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), c.functions);
  }
}

TEST(PhpDeclarations, GuardedDeclarationsKeepTheirCallsAndModels) {
  FileParse fp = parse("<?php\nuse Illuminate\\Database\\Eloquent\\Model;\n"
                       "if (! function_exists('active')) {\n    function active($r) { return helper_two($r); }\n}\n"
                       "if (! class_exists('Post')) { class Post extends Model {} }\n",
                       "app::helpers", "app/helpers.php");
  V got;
  for (const auto& c : fp.calls) got.push_back(qname_of(fp, c.from) + " " + qualifier_text(c.qualifier));
  EXPECT_EQ(got, (V{"app::helpers::active bare:helper_two"}));
  EXPECT_EQ(qnames(fp, NodeKind::DATA_ENTITY), (V{"data_entity:sql:Post"}));
}

std::string import_text(const graph::ImportStmt& i) {
  if (const auto* s = std::get_if<graph::ImportSymbol>(&i.target))
    return "symbol " + s->module + " " + s->name + (s->alias ? " as " + *s->alias : "");
  const auto& m = std::get<graph::ImportModule>(i.target);
  return "module " + m.path + (m.alias ? " as " + *m.alias : "");
}

TEST(PhpUses, ClausesGiveImports) {
  struct Case {
    const char* decl;
    V imports;
  };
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
      EXPECT_EQ(i.line, 1u);
    }
    EXPECT_EQ(got, c.imports);
  }
}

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
