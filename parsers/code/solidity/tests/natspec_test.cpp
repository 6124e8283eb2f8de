// NatSpec: the comment style test, the split into tags, and the DOC_TAGS cells and counts of
// declarations.
#include <gtest/gtest.h>

#include "support.hpp"

namespace soltest {
namespace natspec_test {

using graph::CellType;
using parsers::code::NatSpecTag;
namespace sol = parsers::code::solidity;

TEST(NatspecStyle, WhichCommentsCount) {
  struct Case {
    const char* text;
    bool natspec;
  } cases[] = {{"/// x", true},  {"  /** x */", true}, {"/**\n * x\n */", true},
               {"/**/", false},  {"/* x */", false},  {"// x", false},
               {"//", false},    {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sol::is_natspec_comment(c.text), c.natspec);
  }
}

// Writes each tag as [tag|name|text] and leaves the name part out when the tag has none. That
// keeps two near cases apart: "[param|]" is a tag with no name and empty text, "[param|amount|]"
// has a name and empty text.
std::string tags_text(const std::vector<NatSpecTag>& tags) {
  std::string out;
  for (const NatSpecTag& t : tags)
    out += "[" + t.tag + (t.name ? "|" + *t.name : "") + "|" + t.text + "]";
  return out;
}

// The input lines have already lost their comment markers. Text before the first tag goes to the
// tag passed as second argument, here "notice". A line that doesn't start with a valid tag word is
// joined to the tag before it with one space, so "@ 1" and "@9lives" end up inside the text of
// "dev".
TEST(NatspecTags, SplitIntoTags) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* tags;
  } cases[] = {
      {"default tag and continuation",
       {"Transfers tokens", "to a receiver", "@param to the receiver", "@return ok true"},
       "[notice|Transfers tokens to a receiver][param|to|the receiver][return|ok|true]"},
      {"custom tag keeps its prefix", {"@custom:security  audited  twice"},
       "[custom:security|audited twice]"},
      {"custom: alone is text", {"@custom: x"}, "[notice|@custom: x]"},
      {"invalid words continue", {"@dev first", "@ 1", "@9lives"}, "[dev|first @ 1 @9lives]"},
      {"repeated tags", {"@dev a", "@dev b", "more"}, "[dev|a][dev|b more]"},
      {"name without text", {"@param amount"}, "[param|amount|]"},
      {"inheritdoc", {"@inheritdoc IPool"}, "[inheritdoc|IPool|]"},
      {"empty param", {"@param"}, "[param|]"},
      {"blank lines", {"", "   "}, ""},
      {"unicode white space ends the word", {"@dev\xc2\xa0spaced"}, "[dev|spaced]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tags_text(sol::natspec_tags(c.lines, "notice")), c.tags);
  }
  // The limit of 500 applies to the tag's text alone: 600 letters come back as 500, and the "@dev
  // " prefix takes nothing from that.
  std::string long_text(600, 'a');
  auto cut = sol::natspec_tags({"@dev " + long_text}, "notice");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].text.size(), 500u);
}

TEST(NatspecCells, DocTagsOfAFunction) {
  FileParse fp = parse("contract Pool {\n"
                       "  /**\n"
                       "   * @notice Swaps tokens\n"
                       "   * @inheritdoc IPool\n"
                       "   */\n"
                       "  function swap(uint amount) external {}\n"
                       "}\n",
                       "contracts::Pool", "contracts/Pool.sol");
  const graph::Node* n = find_node(fp, NodeKind::METHOD, "contracts::Pool::Pool::swap");
  ASSERT_NE(n, nullptr);
  // The checks below index cells by position, so a wrong count has to stop the test here. The
  // order is CODE, POSITION, DOC, DOC_TAGS.
  ASSERT_EQ(n->cells.size(), 4u);
  EXPECT_EQ(n->cells[2].kind, CellType::DOC);
  EXPECT_EQ(n->cells[2].payload.data, "@notice Swaps tokens @inheritdoc IPool");
  EXPECT_EQ(n->cells[3].kind, CellType::DOC_TAGS);
  EXPECT_EQ(n->cells[3].payload.data,
            R"({"style":"natspec","tags":[{"tag":"notice","text":"Swaps tokens"},)"
            R"({"tag":"inheritdoc","name":"IPool","text":""}]})");
  // The inheritdoc tag has no counter of its own and falls under "other", which is how one notice
  // and one other make tags=2.
  EXPECT_EQ(report_text(fp), "[natspec] tags=2 (param=0 return=0 notice=1 dev=0 other=1) "
                             "nodes=1 path=contracts/Pool.sol\n");
}

// A name is split off only when the declaration really has a parameter or return value so called.
// Otherwise the word stays at the front of the text, so nothing the comment said is lost: "amout
// misspelt" remains whole while "amount" becomes a name.
TEST(NatspecCells, NamesCheckedAgainstParameters) {
  FileParse fp = parse("contract C {\n"
                       "  /// @param amount the amount\n"
                       "  /// @param amout misspelt\n"
                       "  /// @return balance left\n"
                       "  /// @return ok fine\n"
                       "  function f(uint amount, address to) external returns (uint balance) {}\n"
                       "  /// @param x on an event\n"
                       "  event E(uint x);\n"
                       "  /// @param x on a variable\n"
                       "  uint v;\n"
                       "  // plain comment\n"
                       "  function g() external {}\n"
                       "  /**/\n"
                       "  function h() external {}\n"
                       "}\n");
  auto tags = [&](NodeKind k, const char* q) {
    return cell_of(fp, k, std::string("contracts::token::C::") + q, CellType::DOC_TAGS);
  };
  EXPECT_EQ(tags(NodeKind::METHOD, "f"),
            R"({"style":"natspec","tags":[{"tag":"param","name":"amount","text":"the amount"},)"
            R"({"tag":"param","text":"amout misspelt"},)"
            R"({"tag":"return","name":"balance","text":"left"},)"
            R"({"tag":"return","text":"ok fine"}]})");
  EXPECT_EQ(tags(NodeKind::EVENT_EMITTER, "E"),
            R"({"style":"natspec","tags":[{"tag":"param","name":"x","text":"on an event"}]})");
  // A state variable has no parameters to match, so "x" stays in the text here, although the same
  // words on the event above give a name.
  EXPECT_EQ(tags(NodeKind::STATE_VAR, "v"),
            R"({"style":"natspec","tags":[{"tag":"param","text":"x on a variable"}]})");
  // An ordinary comment still yields a DOC cell, checked next, but no DOC_TAGS.
  EXPECT_EQ(tags(NodeKind::METHOD, "g"), "<none>");
  EXPECT_EQ(cell_of(fp, NodeKind::METHOD, "contracts::token::C::g", CellType::DOC),
            "plain comment");
  EXPECT_EQ(tags(NodeKind::METHOD, "h"), "<none>");
  // Function f adds two param and two return tags, the event and the variable one param each: 4 +
  // 2 = 6 over three nodes. Tags whose name was not matched are counted too, while g and h add
  // nothing to either figure.
  EXPECT_EQ(report_text(fp), "[natspec] tags=6 (param=4 return=2 notice=0 dev=0 other=0) "
                             "nodes=3 path=contracts/token.sol\n");
}

// The licence line has the triple slash form, and untagged text normally becomes a notice, so
// without special treatment this contract would get a tag.
TEST(NatspecCells, LicenceHeaderGivesNoTags) {
  FileParse fp = parse("/// SPDX-License-Identifier: MIT\ncontract C {}\n");
  EXPECT_EQ(cell_of(fp, NodeKind::CLASS, "contracts::token::C", CellType::DOC_TAGS), "<none>");
  // With no tagged declaration the summary line is left out entirely instead of being written with
  // zeros.
  EXPECT_TRUE(fp.report.lines.empty());
}

}  // namespace
}  // namespace soltest
