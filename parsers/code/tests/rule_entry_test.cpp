/*
 * Feeds JSON entries to rule_from_entry and checks the DeclaredRule that comes back, or that none
 * does when a field is missing, blank or of the wrong type. The last test calls the field readers
 * directly, where a wrong type is an error with a message while a missing or null value is merely
 * absent. Trimming differs from field to field, and the expected values pin down which texts keep
 * their spaces.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk/parsers/code/rule_entry.hpp"

namespace vesk::parsers::code {
namespace rule_entry_test {

using nlohmann::json;

// json::parse throws on malformed text, so an empty result means that valid JSON was refused as a
// rule.
std::optional<DeclaredRule> read(const char* text) { return rule_from_entry(json::parse(text)); }

constexpr const char* kForbid = R"({"kind":"forbid_edge","from":"a","to":"b","id":"r1","source":"overlay"})";

TEST(RuleFromEntry, ForbidEdgeAndCategories) {
  auto r = read(kForbid);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, "r1");
  EXPECT_EQ(r->source, "overlay");
  EXPECT_FALSE(r->decl.has_value());
  EXPECT_TRUE(r->categories.empty());
  EXPECT_EQ(r->kind, RuleKind(RuleForbidEdge{"a", "b"}));

  auto with_null =
      read(R"({"kind":"forbid_edge","from":"a","to":"b","id":"r1","source":"overlay","categories":null})");
  // Compares the whole rule, so a null categories must act exactly like one left out.
  EXPECT_EQ(with_null, r);

  // The id loses its spaces, but categories that are strings pass as written, even the empty one;
  // a number among them is refused in Rejects.
  auto cats = read(
      R"({"kind":"allow","from":"a","to":"b","id":" r2 ","source":"s","categories":[" CALLS",""],"decl":"d"})");
  ASSERT_TRUE(cats.has_value());
  EXPECT_EQ(cats->id, "r2");  // trimmed
  EXPECT_EQ(cats->categories, (std::vector<std::string>{" CALLS", ""}));  // untrimmed
  EXPECT_EQ(cats->decl, std::optional<std::string>("d"));
  EXPECT_EQ(cats->kind, RuleKind(RuleAllow{"a", "b"}));
}

TEST(RuleFromEntry, Kinds) {
  auto layer = read(
      R"({"kind":"layer","name":"web","components":["ui"],"rank":3,"id":"l","source":"s"})");
  ASSERT_TRUE(layer.has_value());
  // strict was left out of the entry and reads as false.
  EXPECT_EQ(layer->kind, RuleKind(RuleLayer{"web", {"ui"}, 3, false}));
  // 4294967295 is 2^32 - 1, the largest 32-bit unsigned value; one more is refused in Rejects
  // instead of wrapping round to 0.
  auto strict = read(
      R"({"kind":"layer","name":"web","components":["ui"],"rank":4294967295,"strict":true,"id":"l","source":"s"})");
  ASSERT_TRUE(strict.has_value());
  EXPECT_EQ(strict->kind, RuleKind(RuleLayer{"web", {"ui"}, 4294967295u, true}));

  auto cycle = read(R"({"kind":"no_cycle","scope":null,"id":"c","source":"s"})");
  ASSERT_TRUE(cycle.has_value());
  EXPECT_EQ(cycle->kind, RuleKind(RuleNoCycle{}));
  auto scoped = read(R"({"kind":"no_cycle","scope":" x ","id":"c","source":"s"})");
  ASSERT_TRUE(scoped.has_value());
  // The scope keeps its spaces, unlike the component paths below, where " src/core " becomes
  // "src/core".
  EXPECT_EQ(scoped->kind, RuleKind(RuleNoCycle{" x "}));

  auto comp = read(R"({"kind":"component","name":"core","paths":[" src/core "],"id":"k","source":"s"})");
  ASSERT_TRUE(comp.has_value());
  EXPECT_EQ(comp->kind, RuleKind(RuleComponent{"core", {"src/core"}}));

  auto inv = read(R"({"kind":"invariant","text":"no globals","id":"i","source":"s"})");
  ASSERT_TRUE(inv.has_value());
  EXPECT_EQ(inv->kind, RuleKind(RuleInvariant{"no globals"}));
  EXPECT_FALSE(inv->ignored.has_value());

  // A rule the build could not apply carries why; a value that is no string says nothing.
  auto ignored = read(R"({"kind":"invariant","text":"t","id":"i","source":"overlay","ignored":"dropped"})");
  ASSERT_TRUE(ignored.has_value());
  EXPECT_EQ(ignored->ignored, std::optional<std::string>("dropped"));
  auto odd = read(R"({"kind":"invariant","text":"t","id":"i","source":"overlay","ignored":1})");
  ASSERT_TRUE(odd.has_value());
  EXPECT_FALSE(odd->ignored.has_value());
}

TEST(RuleFromEntry, Rejects) {
  struct Case {
    const char* name;
    const char* json;
  };
  // Apart from the last row, each breaks one field of an otherwise valid entry, so a refusal can
  // be pinned on that field. A rank has to be a JSON integer: 3.0 is refused although it is whole,
  // because the library parses it as a float. One blank path spoils the list even beside a good
  // one.
  constexpr Case kCases[] = {
      {"categories number", R"({"kind":"forbid_edge","from":"a","to":"b","id":"r","source":"s","categories":[1]})"},
      {"categories object", R"({"kind":"forbid_edge","from":"a","to":"b","id":"r","source":"s","categories":{}})"},
      {"blank id", R"({"kind":"forbid_edge","from":"a","to":"b","id":"   ","source":"s"})"},
      {"no source", R"({"kind":"forbid_edge","from":"a","to":"b","id":"r"})"},
      {"no to", R"({"kind":"forbid_edge","from":"a","id":"r","source":"s"})"},
      {"decl not string", R"({"kind":"forbid_edge","from":"a","to":"b","id":"r","source":"s","decl":true})"},
      {"rank -1", R"({"kind":"layer","name":"w","components":["u"],"rank":-1,"id":"l","source":"s"})"},
      {"rank 2.5", R"({"kind":"layer","name":"w","components":["u"],"rank":2.5,"id":"l","source":"s"})"},
      {"rank 3.0", R"({"kind":"layer","name":"w","components":["u"],"rank":3.0,"id":"l","source":"s"})"},
      {"rank 2^32", R"({"kind":"layer","name":"w","components":["u"],"rank":4294967296,"id":"l","source":"s"})"},
      {"rank string", R"({"kind":"layer","name":"w","components":["u"],"rank":"3","id":"l","source":"s"})"},
      {"no rank", R"({"kind":"layer","name":"w","components":["u"],"id":"l","source":"s"})"},
      {"strict yes", R"({"kind":"layer","name":"w","components":["u"],"rank":1,"strict":"yes","id":"l","source":"s"})"},
      {"empty paths", R"({"kind":"component","name":"c","paths":[],"id":"k","source":"s"})"},
      {"blank path", R"({"kind":"component","name":"c","paths":["a"," "],"id":"k","source":"s"})"},
      {"scope 5", R"({"kind":"no_cycle","scope":5,"id":"c","source":"s"})"},
      {"kind case", R"({"kind":"FORBID_EDGE","from":"a","to":"b","id":"r","source":"s"})"},
      {"kind number", R"({"kind":1,"from":"a","to":"b","id":"r","source":"s"})"},
      {"not object", R"([1,2])"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read(c.json).has_value());
  }
}

TEST(EntryReaders, Texts) {
  json obj = json::parse(
      R"({"decl":true,"two":"  ","s":" x ","n":null,"nbsp":"\u00a0y\u3000","list":[" a ","b"]})");
  auto decl = entry_str(obj, "decl");
  // Two layers are at work: the outer result fails on a wrong type, and the optional inside it is
  // empty when the value is null.
  ASSERT_FALSE(decl.has_value());
  EXPECT_EQ(decl.error(), "`decl` must be a string");
  EXPECT_EQ(entry_str(obj, "s").value(), std::optional<std::string>(" x "));
  EXPECT_EQ(entry_str(obj, "n").value(), std::nullopt);
  // Blank text counts as none, the same answer as for a missing key, whereas a list is an error.
  EXPECT_EQ(entry_has_text(obj, "two").value(), false);
  EXPECT_EQ(entry_has_text(obj, "s").value(), true);
  EXPECT_EQ(entry_has_text(obj, "missing").value(), false);
  EXPECT_EQ(entry_has_text(obj, "list").error(), "`list` must be a string");
  // The no-break space U+00A0 and the ideographic space U+3000 lie outside ASCII, so an ASCII-only
  // trim would leave both in place.
  EXPECT_EQ(entry_text(obj, "nbsp"), std::optional<std::string>("y"));  // Unicode trim
  EXPECT_EQ(entry_text(obj, "two"), std::nullopt);
  EXPECT_EQ(entry_string_list(obj, "list"), (std::vector<std::string>{"a", "b"}));
  // A plain string is not taken as a list of one.
  EXPECT_EQ(entry_string_list(obj, "s"), std::nullopt);
}

}  // namespace
}  // namespace vesk::parsers::code
