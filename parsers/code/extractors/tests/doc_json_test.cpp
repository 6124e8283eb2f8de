/*
 * Pins down how JSON text is read into three shapes: a document value that keeps each member and a
 * text plus type per scalar, a plain value that drops repeated keys, and a lined node that records
 * where objects start and end. Accepted input is checked reader by reader, while malformed, too
 * deep or oversized input goes through the validator and the three readers together, so they must
 * agree on what to refuse.
 */
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/doc_json.hpp"

namespace vesk::parsers::code::extractors::doc_json {
namespace doc_json_test {

struct NumberCase {
  const char* text;
  const char* want;
  const char* type;
};
// 18446744073709551615 is the largest unsigned 64-bit value and still an integer; one more turns
// the type into number. 1.0 prints as 1 yet keeps the type number, so the type follows the
// notation and not the printed text.
constexpr NumberCase kNumbers[] = {
    {"1.0", "1", "number"},       {"10", "10", "integer"},
    {"-7", "-7", "integer"},      {"1e2", "100", "number"},
    {"0.25", "0.25", "number"},   {"18446744073709551615", "18446744073709551615", "integer"},
    {"18446744073709551616", "18446744073709551616", "number"},
};

TEST(DocValue, NumbersAsWrittenOrShortestFixed) {
  for (const auto& c : kNumbers) {
    SCOPED_TRACE(c.text);
    auto v = read_doc_value_json(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, c.want);
    EXPECT_EQ(v->type, c.type);
  }
}

TEST(DocValue, RepeatedKeysKeptInOrderPlainKeepsLast) {
  std::string_view doc = R"({"b":1,"a":"x","b":2})";
  auto d = read_doc_value_json(doc);
  ASSERT_TRUE(d && d->is_map());
  ASSERT_EQ(d->members.size(), 3u);
  // With two "b" members held, get returns the first.
  EXPECT_EQ(get(*d, "b")->text, "1");
  auto p = read_plain(doc);
  ASSERT_TRUE(p && p->is_object());
  ASSERT_EQ(p->members.size(), 2u);
  // "a" comes first because the earlier "b" no longer holds its place; only the later "b", with
  // value 2, remains.
  EXPECT_EQ(p->members[0].first, "a");
  EXPECT_EQ(get(*p, "b")->text, "2");
}

TEST(DocJson, Scalars) {
  // In the raw string \t is a JSON escape of two characters, which the reader must turn into one
  // tab.
  auto d = read_doc_value_json(R"([true,null,"a\tb"])");
  ASSERT_TRUE(d && d->is_list());
  EXPECT_EQ(d->items[0].text, "true");
  EXPECT_EQ(d->items[0].type, "boolean");
  EXPECT_EQ(d->items[1].text, "");
  EXPECT_EQ(d->items[1].type, "null");
  EXPECT_EQ(d->items[2].text, "a\tb");
}

// Owns its text because two of the cases are built at run time from repeated characters.
struct BadCase {
  const char* name;
  std::string text;
};

TEST(DocJson, RefusesMalformedAndDeep) {
  // The last row holds kMaxDocumentBytes letters plus two quotes, so it exceeds the cap by two
  // bytes.
  const BadCase cases[] = {
      {"empty", ""},
      {"white space only", " \n"},
      {"two values", "{} {}"},
      {"trailing comma", "[1,]"},
      {"raw line feed in string", "\"a\nb\""},
      {"leading zero", "01"},
      {"bad literal", "tru"},
      {"unclosed", "{\"a\":1"},
      {"128 nested arrays", std::string(128, '[') + std::string(128, ']')},
      {"over the size cap", "\"" + std::string(kMaxDocumentBytes, 'a') + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(is_valid_json(c.text));
    EXPECT_FALSE(read_doc_value_json(c.text));
    EXPECT_FALSE(read_plain(c.text));
    EXPECT_FALSE(read_lined_json(c.text));
  }
  // 127 levels is the deepest nesting accepted, one less than the refused row above.
  std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(is_valid_json(deep));
  EXPECT_TRUE(read_lined_json(deep));
}

TEST(JsonNode, KeepsObjectLines) {
  auto n = read_lined_json("[\n1,\n{\"a\":\n\"x\"\n}\n]");
  ASSERT_TRUE(n && n->kind == JsonNode::Kind::Array);
  const auto& o = n->items[1];
  ASSERT_EQ(o.kind, JsonNode::Kind::Object);
  EXPECT_EQ(o.start_line, 2u);
  EXPECT_EQ(o.end_line, 4u);
  EXPECT_EQ(get(o, "a")->text, "x");
  EXPECT_EQ(n->items[0].kind, JsonNode::Kind::Bare);
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::doc_json
