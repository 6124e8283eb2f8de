// The Solidity parser over small sources: the entry, declarations, inheritance references,
// imports, call sites and emitted events.
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>

#include "support.hpp"
#include "vesk/parsers/code/solidity/language.hpp"

namespace soltest {
namespace parse_test {

using graph::CellType;
using graph::EdgeCategory;

// A source without declarations still gives one node, the module, named by the last segment of the
// module path.
TEST(SolidityEntry, PragmaOnlyIsOneModule) {
  FileParse fp = parse("pragma solidity ^0.8.0;\n", "contracts::token", "contracts/token.sol");
  ASSERT_EQ(fp.nodes.size(), 1u);
  EXPECT_EQ(*graph::name_of(fp.nav, fp.nodes[0].id), "token");
  EXPECT_EQ(cell_text(fp.nodes[0], CellType::CODE), "pragma solidity ^0.8.0;\n");
  // Rows count from zero. The source ends in a newline, so its end lies at the start of row 1
  // although it has a single line of text.
  EXPECT_EQ(cell_text(fp.nodes[0], CellType::POSITION),
            R"({"file":"contracts/token.sol","start_line":0,"end_line":1})");
  EXPECT_TRUE(fp.edges.empty() && fp.imports.empty() && fp.calls.empty() &&
              fp.unresolved.empty() && fp.report.lines.empty());
}

// Tree-sitter reports an unknown kind or field name by returning zero or a null node, not an
// error. A grammar update that renamed one would therefore make the parser quietly drop
// declarations. Comparing the vocabulary with the grammar turns that into a visible failure.
TEST(SolidityEntry, GrammarHasEveryKindAndFieldRead) {
  EXPECT_EQ(fpq::missing_vocabulary(
                tree_sitter_solidity(),
                {"import_directive", "contract_declaration", "interface_declaration",
                 "library_declaration", "struct_declaration", "enum_declaration",
                 "inheritance_specifier", "event_definition", "function_definition",
                 "state_variable_declaration", "call_expression", "member_expression",
                 "identifier", "expression", "emit_statement", "function_body", "parameter",
                 "event_parameter", "error_parameter", "true", "false", "string",
                 "number_literal", "string_literal", "boolean_literal", "hex_string_literal",
                 "unicode_string_literal"},
                {"name", "body", "ancestor", "function", "object", "property", "value", "source",
                 "return_type"}),
            V{});
}

// Tree-sitter recovers from syntax errors and still returns a tree, so parse_file is expected to
// succeed and to give the module as first node.
TEST(SolidityEntry, BrokenAndNonUtf8SourcesStillParse) {
  FileParse broken = parse("contract A { function f( { } contract B { function g() {} }");
  EXPECT_EQ(qname_of(broken, broken.nodes[0].id), "contracts::token");
  FileParse bytes = parse("contract A { function f() { g(\"\xff\xfe\"); } }");
  // Bytes that are not valid UTF-8 leave the module's CODE text empty, but the structure is still
  // read: the method is found all the same.
  EXPECT_EQ(cell_text(bytes.nodes[0], CellType::CODE), "");
  EXPECT_EQ(qnames(bytes, NodeKind::METHOD), (V{"contracts::token::A::f"}));
}

// One source holding the declaration forms together, including several that must give no node. The
// expected lists in the test below follow its order, so moving or adding a declaration here
// changes them.
constexpr const char* kShapes =
    "library Math { struct P { uint x; } function add(uint a) internal pure returns (uint) {} }\n"
    "interface IVault { function total() external view returns (uint); }\n"
    "struct Pair { uint a; }\n"
    "enum Side { Buy, Sell }\n"
    "contract Token {\n"
    "  event Transfer(address to);\n"
    "  enum Mode { A }\n"
    "  uint256 public supply;\n"
    "  uint256 constant CAP = 10;\n"
    "  constructor() { init(); }\n"
    "  modifier only() { check(); _; }\n"
    "  error Bad();\n"
    "  receive() external payable {}\n"
    "  function send() public { emit Transfer(msg.sender); }\n"
    "}\n"
    "function free() {}\n"
    "event Top();\n";

// The absences matter as much as the matches. The free function gives no FUNCTION node, the event
// outside a contract is missing from the events, and the constructor, modifier and receive
// function are missing from the methods.
TEST(SolidityDeclarations, KindsAndQnames) {
  FileParse fp = parse(kShapes);
  const std::string m = "contracts::token::";
  struct Case {
    NodeKind kind;
    V qnames;
  } cases[] = {
      {NodeKind::PACKAGE, {m + "Math"}},
      {NodeKind::INTERFACE, {m + "IVault"}},
      {NodeKind::CLASS, {m + "Token"}},
      {NodeKind::STRUCT, {m + "Math::P", m + "Pair"}},
      {NodeKind::ENUM, {m + "Side", m + "Token::Mode"}},
      {NodeKind::EVENT_EMITTER, {m + "Token::Transfer"}},
      {NodeKind::METHOD, {m + "Math::add", m + "IVault::total", m + "Token::send"}},
      {NodeKind::STATE_VAR, {m + "Token::supply", m + "Token::CAP"}},
      {NodeKind::FUNCTION, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(graph::node_kind_name(c.kind));
    EXPECT_EQ(qnames(fp, c.kind), c.qnames);
  }
  // A declaration's edge comes from its direct container, not from the module, and a container's
  // own edge precedes those of its members. Math::P is therefore defined by Math, right after the
  // edge that defines Math itself.
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES),
            (V{"contracts::token -> " + m + "Math", m + "Math -> " + m + "Math::P",
               m + "Math -> " + m + "Math::add", "contracts::token -> " + m + "IVault",
               m + "IVault -> " + m + "IVault::total", "contracts::token -> " + m + "Pair",
               "contracts::token -> " + m + "Side", "contracts::token -> " + m + "Token",
               m + "Token -> " + m + "Token::Transfer", m + "Token -> " + m + "Token::Mode",
               m + "Token -> " + m + "Token::supply", m + "Token -> " + m + "Token::CAP",
               m + "Token -> " + m + "Token::send"}));
  // Constructors and modifiers are not walked, and an interface function has no body.
  EXPECT_EQ(calls(fp), V{});
  // The navigation index has to agree with the edges: the parent of a nested struct is the
  // library.
  EXPECT_EQ(*graph::parent_of(fp.nav, id_of(NodeKind::STRUCT, m + "Math::P")),
            id_of(NodeKind::PACKAGE, m + "Math"));
  EXPECT_EQ(cell_of(fp, NodeKind::STATE_VAR, m + "Token::CAP", CellType::CODE),
            "uint256 constant CAP = 10;");
}

// A base counts as an interface when its name is "I" followed by a capital letter, or when the
// file declares an interface of that name. "I" alone and "Index" fail the first rule. Base is
// declared after the contract that uses it, so the interface names have to be known before any
// base is classified. A qualified base such as Lib.Base is referred to by its last part.
TEST(SolidityInheritance, CategoryByNameAndFileInterfaces) {
  struct Case {
    const char* name;
    const char* src;
    V implements, inherits;
  } cases[] = {
      {"convention and plain base", "interface IVault {}\ncontract Vault is IVault, Ownable {}",
       {"contracts::token::Vault bare:IVault"}, {"contracts::token::Vault bare:Ownable"}},
      {"no declaration needed", "contract V is IERC20 {}", {"contracts::token::V bare:IERC20"}, {}},
      {"declared interface without the convention", "contract V is Base {}\ninterface Base {}",
       {"contracts::token::V bare:Base"}, {}},
      {"qualified ancestor", "contract V is Lib.Base {}", {}, {"contracts::token::V bare:Base"}},
      {"I alone and Index", "contract V is I, Index {}", {},
       {"contracts::token::V bare:I", "contracts::token::V bare:Index"}},
      {"interface bases", "interface IA is IB {}", {"contracts::token::IA bare:IB"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    EXPECT_EQ(refs(fp, EdgeCategory::IMPLEMENTS), c.implements);
    EXPECT_EQ(refs(fp, EdgeCategory::INHERITS_FROM), c.inherits);
    // The reference starts at the contract, but its from_module is the id of the module node,
    // which comes first in the file's nodes.
    for (const graph::UnresolvedRef& r : fp.unresolved) EXPECT_EQ(r.from_module, fp.nodes[0].id);
  }
}

// Each directive gives one import whatever its form, so the braces naming two symbols still yield
// a single entry. Single and double quotes are both stripped.
TEST(SolidityImports, SourceStringWithoutQuotes) {
  FileParse fp = parse("pragma solidity ^0.8.0;\n"
                       "import \"./Token.sol\";\n"
                       "import {IERC20, SafeMath as M} from \"../lib/IERC20.sol\";\n"
                       "import * as Lib from '@oz/Lib.sol';\n"
                       "import \"./A.sol\" as A;\n");
  V paths;
  for (const graph::ImportStmt& i : fp.imports) {
    EXPECT_EQ(i.from_module, "contracts::token");
    // std::get throws if the target holds another alternative, so this line also checks that the
    // import is of a module.
    const auto& m = std::get<graph::ImportModule>(i.target);
    // The names after "as" are not recorded, neither for the whole file nor for a single symbol.
    EXPECT_EQ(m.alias, std::nullopt);
    paths.push_back(m.path + "@" + std::to_string(i.line));
  }
  EXPECT_EQ(paths, (V{"./Token.sol@1", "../lib/IERC20.sol@2", "@oz/Lib.sol@3", "./A.sol@4"}));
}

TEST(SolidityCalls, QualifiersAndOrder) {
  FileParse fp = parse("contract C {\n"
                       "  function f() public {\n"
                       "    a();\n"
                       "    b(c());\n"
                       "    this.g();\n"
                       "    super.h();\n"
                       "    token.transfer(1);\n"
                       "    IERC20(t).transfer(2);\n"
                       "    arr[0]();\n"
                       "  }\n"
                       "  function nobody() external;\n"
                       "}\n");
  // The last statement is met first; a call in another call's arguments after that call.
  EXPECT_EQ(calls_from(fp, "contracts::token::C::f"),
            (V{"complex:arr[0].@8", "attr:IERC20(t).transfer@7", "self:IERC20@7",
               "attr:token.transfer@6", "super:h@5", "self:g@4", "self:b@3", "self:c@3",
               "self:a@2"}));
  // A function without a body has no calls to collect but is still a method node.
  EXPECT_EQ(qnames(fp, NodeKind::METHOD),
            (V{"contracts::token::C::f", "contracts::token::C::nobody"}));
  FileParse nested = parse("contract C { function f() public {\n"
                           "  if (x) { a(); b(); }\n"
                           "  c(d(e()), f());\n"
                           "} }\n");
  // The last statement comes first, so c leads. Its arguments are then taken from the right: f,
  // then d, then e inside d. The if block follows with its own statements reversed, b before a.
  EXPECT_EQ(calls(nested), (V{"self:c", "self:f", "self:d", "self:e", "self:b", "self:a"}));
}

TEST(SolidityEmits, DeclaredEventsGetEdgesOthersWaitForBinding) {
  // The event is declared below the function that emits it, so an emit can be matched only once
  // the contract's events are known.
  FileParse fp = parse("contract Token {\n"
                       "  function send() public {\n"
                       "    emit Transfer(a);\n"
                       "    emit Transfer(b);\n"
                       "    emit Other.Transfer(c);\n"
                       "    emit Approval(d);\n"
                       "  }\n"
                       "  event Transfer(address to);\n"
                       "}\n");
  const std::string t = "contracts::token::Token";
  // Two emits of the same event give two edges; duplicates are kept.
  EXPECT_EQ(edges(fp, EdgeCategory::EVENT_FLOWS),
            (V{t + "::send -> " + t + "::Transfer", t + "::send -> " + t + "::Transfer"}));
  // Other.Transfer stays unresolved although a local event has the same last name, because the
  // qualifier points elsewhere. The references come in reverse statement order, as the calls do.
  EXPECT_EQ(refs(fp, EdgeCategory::EVENT_FLOWS),
            (V{t + "::send bare:Approval", t + "::send attr:Other.Transfer"}));
  for (const graph::UnresolvedRef& r : fp.unresolved) EXPECT_EQ(r.from_module, fp.nodes[0].id);
  // Every edge ends at a node of the file.
  for (const graph::Edge& e : fp.edges) EXPECT_TRUE(fp.nav.qnames.contains(e.to));
}

// Neither visibility, constness nor a literal initial value decides whether a variable is kept.
// The last one also shows that the comment marker is removed from the DOC text.
TEST(SolidityStateVariables, EveryNamedVariableIsKept) {
  FileParse fp = parse("contract C {\n  uint a;\n  uint constant B = 1;\n  string s = \"x\";\n"
                       "  /// doc\n  bool constant D = true;\n}\n");
  EXPECT_EQ(qnames(fp, NodeKind::STATE_VAR),
            (V{"contracts::token::C::a", "contracts::token::C::B", "contracts::token::C::s",
               "contracts::token::C::D"}));
  EXPECT_EQ(cell_of(fp, NodeKind::STATE_VAR, "contracts::token::C::D", CellType::DOC), "doc");
}

TEST(SolidityTypedVariables, ContractTypesOfStateVariablesParametersAndLocals) {
  // Calls on a variable typed by a contract go to that contract: the types are kept for the
  // binder, by contract (state variables) and by function (parameters and locals).
  FileParse fp = parse("contract C {\n  A token;\n  Lib.Vault vault;\n  uint n;\n"
                       "  mapping(address => A) byOwner;\n  A[] list;\n"
                       "  function f(IERC20 t, uint x, A[] memory xs) public {\n"
                       "    B local = B(t);\n    uint y = 1;\n    (A p, uint q) = g();\n  }\n}\n");
  // The map is unordered, so the pairs are sorted to give a stable list. A null map reads as no
  // types.
  auto types = [](const std::unordered_map<std::string, std::string>* m) {
    V out;
    if (m)
      for (const auto& [name, type] : *m) out.push_back(name + " " + type);
    std::sort(out.begin(), out.end());
    return out;
  };
  // Returns a pointer into the index itself, or null when the id has no entry, so the FileParse
  // must outlive the result.
  auto of = [](const auto& index, NodeId id) {
    auto it = index.find(id);
    return it == index.end() ? nullptr : &it->second;
  };
  // Only the two plain contract types remain: the uint, the mapping and the array are left out,
  // and Lib.Vault is reduced to Vault.
  EXPECT_EQ(types(of(fp.nav.member_types, id_of(NodeKind::CLASS, "contracts::token::C"))),
            (V{"token A", "vault Vault"}));
  // Parameters, ordinary locals and variables declared in a tuple share one map per function. Of
  // the seven names, x, y and q are uint and xs is an array, which leaves three.
  EXPECT_EQ(types(of(fp.nav.local_types, id_of(NodeKind::METHOD, "contracts::token::C::f"))),
            (V{"local B", "p A", "t IERC20"}));
}

// Nesting this deep would exhaust the call stack of a walk that recursed once per level, so the
// body walks must keep their pending nodes on a heap stack.
TEST(SolidityEntry, DeepCallNesting) {
  const size_t depth = 100000;
  std::string src = "contract C { function f() public { g(";
  for (size_t i = 0; i < depth; ++i) src += "h(";
  src += "1";
  src += std::string(depth, ')');
  src += "); } }\n";
  FileParse fp = parse(src);
  // The outer g adds one to the 100000 nested h calls, so 100001 calls show that no level was cut
  // off.
  EXPECT_EQ(fp.calls.size(), depth + 1);
}

}  // namespace
}  // namespace soltest
