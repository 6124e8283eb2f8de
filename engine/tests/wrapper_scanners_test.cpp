// The byte scanners wrapper calls are found with: windows, argument splits, comments,
// definitions, literals and call sites, over hand-written lines.
#include <gtest/gtest.h>

#include <string>

#include "build/wrappers/text_scanners.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"

using namespace vesk::engine::build::grafts;

namespace wrapper_scanners_test {

// Checks scanners that work on plain text and byte offsets, without a parser. scan_string_window
// takes the text from a position up to its closing parenthesis, split_top_level_args cuts such
// text at the outer commas, and literal_argument reads one piece. find_call_sites gives the
// offsets of the name and the parenthesis, while the comment and definition checks judge the text
// around a call. The tests share no state, and nearly all are tables in which each row is one edge
// case.
TEST(WrapperScanners, ScanStringWindow) {
  struct Case {
    const char* name;
    std::string text;
    size_t pos;
    std::string args;
    bool closed;
    // The offset of the closing parenthesis in the whole text, not in the window. It is 0 when
    // closed is false, so closed has to be checked first.
    size_t closer;
  };
  // In "a, (b)) rest" the parenthesis at 5 closes the inner pair, so the window ends at 6. A
  // parenthesis inside quotes does not count. A start past the end, or in the middle of a two-byte
  // character, gives an empty window, while a missing closer gives all the remaining text.
  const Case kCases[] = {
      {"nested", "a, (b)) rest", 0, "a, (b)", true, 6},
      {"string holds closer", "\")\", x) y", 0, "\")\", x", true, 6},
      {"past the end", "abc", 4, "", false, 0},
      {"not a boundary", "\xC3\xA9)", 1, "", false, 0},
      {"unclosed", "a, b", 0, "a, b", false, 0},
      {"string left open", "'abc", 0, "'abc", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto w = scan_string_window(c.text, c.pos);
    EXPECT_EQ(std::string(w.text), c.args);
    EXPECT_EQ(w.closed, c.closed);
    EXPECT_EQ(w.closer, c.closer);
  }
}

TEST(WrapperScanners, LongArgumentsStopAtACharacterBoundary) {
  // Cutting at exactly 2048 bytes would keep half of the character, so the window backs up to
  // 2047. The parenthesis lies beyond the limit, which is why the window counts as unclosed.
  std::string text(2047, 'a');
  text += "\xC3\xA9)";  // the two-byte character straddles the 2048-byte limit
  auto w = scan_string_window(text, 0);
  EXPECT_FALSE(w.closed);
  EXPECT_EQ(w.text.size(), 2047u);
}

TEST(WrapperScanners, SplitTopLevelArgs) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> pieces;
  };
  // Pieces keep their leading blanks, so callers have to trim them. Empty text still gives one
  // empty piece, and a trailing comma adds another. After a stray closer the depth is no longer
  // zero, so the comma in "a), b" does not split.
  const Case kCases[] = {
      {"nested call", "x, f(a, b), y", {"x", " f(a, b)", " y"}},
      {"comma in string", "'a,b', c", {"'a,b'", " c"}},
      {"empty", "", {""}},
      {"trailing comma", "a,", {"a", ""}},
      {"below zero", "a), b", {"a), b"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (auto p : split_top_level_args(c.text)) got.emplace_back(p);
    EXPECT_EQ(got, c.pieces);
  }
}

TEST(WrapperScanners, InComment) {
  struct Case {
    const char* text;
    bool comment;
  };
  // The text is what stands before a call, and the answer is whether the call would sit in a
  // comment. A # counts at the start or after a blank, but not inside path#x. Markers within
  // quotes are ignored, and a block comment that has been closed no longer counts.
  const Case kCases[] = {
      {"  // call(x)", true}, {"x = 1 # note", true}, {"a /* b", true},   {"-- sql", true},
      {" * doc", true},       {"path#x", false},      {"   ", false},     {"x = '# ' + ", false},
      {"a /* b */ c ", false}, {"", false},           {"s = \"//\"; ", false}, {"#", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(in_comment(c.text), c.comment);
  }
}

TEST(WrapperScanners, HasTopLevelColon) {
  struct Case {
    const char* text;
    bool colon;
  };
  // Only a single colon outside brackets, angle brackets and quotes counts, as in a typed
  // parameter. A quoted key such as 'x': 1 does not, but a colon in a later parameter does.
  const Case kCases[] = {{"id: string", true}, {"a::b", false}, {"f(a: b)", false},
                         {"'x': 1", false},    {"Map<K: V>", false}, {"a, b: c", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_top_level_colon(c.text), c.colon);
  }
}

TEST(WrapperScanners, DefinitionHeaders) {
  struct Case {
    const char* name;
    const char* before;
    const char* args;
    const char* after;
    bool definition;
    bool own;  // also dropped as the wrapper's own declaration
  };
  // A literal argument marks a call even when a block follows, and await rules out a definition.
  // The Go method is the one row where the two checks differ: only is_own_declaration accepts it.
  // The name funcs must not be taken for the keyword func.
  const Case kCases[] = {
      {"js function", "export async function", "a, b", " {", true, true},
      {"typed", "", "id: string", ": Promise<User> {", true, true},
      {"body", "", "a, b", " {", true, true},
      {"await", "await", "x", ";", false, false},
      {"literal then block", "", "'/users'", " {", false, false},
      {"python def", "def", "url, method", ":", true, true},
      {"go method", "func (r *Repo) ", "name string", " *mongo.Collection {", false, true},
      {"go funcs call", "  funcs(", "x", ")", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_definition_header(c.before, c.args, c.after), c.definition);
    EXPECT_EQ(is_own_declaration(c.before, c.args, c.after), c.own);
  }
}

TEST(WrapperScanners, LiteralArgument) {
  struct Case {
    const char* text;
    bool found;
    std::string content;
    // The character that opened the literal. A colon marks the :orders form, and 0 goes with rows
    // where nothing is found.
    char quote;
  };
  // A leading label such as path: or url = is skipped, as are the f and @ prefixes, but ==, => and
  // :: are not read as labels. The literal must be the whole value, so 'a' + b gives nothing.
  // Escapes stay as written in the content.
  const Case kCases[] = {
      {"path: \"/users\"", true, "/users", '"'}, {"f'/users'", true, "/users", '\''},
      {":orders", true, "orders", ':'},          {"BASE", false, "", 0},
      {"x == y", false, "", 0},                  {" `a\\`b` ", true, "a\\`b", '`'},
      {"url = 'x'", true, "x", '\''},            {"'a' + b", false, "", 0},
      {"key:", false, "", 0},                    {"a::b", false, "", 0},
      {"@\"x\"", true, "x", '"'},                {"=> 'x'", false, "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto lit = literal_argument(c.text);
    ASSERT_EQ(lit.has_value(), c.found);
    if (!lit) continue;
    EXPECT_EQ(std::string(lit->content), c.content);
    EXPECT_EQ(lit->quote, c.quote);
  }
}

TEST(WrapperScanners, FindCallSites) {
  struct Hit {
    std::string verb;
    size_t name, paren;
    bool operator==(const Hit&) const = default;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string callee;
    bool receiver;
    std::vector<Hit> hits;
  };
  // In "api.get<User>(url)" the name starts at 0 and the type arguments are stepped over, so the
  // parenthesis is at 13. myapi fails the word boundary and fetch is not a verb. A dot may stand
  // before a plain name, but a letter or a dollar sign may not, and a blank before the parenthesis
  // rules the call out.
  const Case kCases[] = {
      {"receiver verb", "api.get<User>(url); myapi.get(x); api.fetch(x)", "api", true, {{"GET", 0, 13}}},
      {"word boundaries", "obj.fetchJson(a) refetchJson(b) $fetchJson(c) fetchJson (d)", "fetchJson", false,
       {{"", 4, 13}}},
      {"go generics", "coll[T](x)", "coll", false, {{"", 0, 7}}},
      {"bad generics", "coll<a;b>(x)", "coll", false, {}},
      {"upper verb", "http.POST(u)", "http", true, {{"POST", 0, 9}}},
      {"empty name", "f()", "", false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Hit> got;
    for (const auto& h : find_call_sites(c.text, c.callee, c.receiver))
      got.push_back({std::string(h.verb), h.name, h.paren});
    EXPECT_EQ(got, c.hits);
  }
}

TEST(WrapperScanners, HitsAreCappedPerVerb) {
  std::string text;
  // The limit is 32 for each verb: 40 gets and 40 posts give 64 hits. One shared limit would let a
  // frequent verb crowd out the others.
  for (int i = 0; i < 40; ++i) text += "api.get(a); api.post(b); ";
  auto hits = find_call_sites(text, "api", true);
  EXPECT_EQ(hits.size(), 64u);
  std::string plain;
  for (int i = 0; i < 40; ++i) plain += "f(x); ";
  EXPECT_EQ(find_call_sites(plain, "f", false).size(), 32u);
}

TEST(CollectionCalls, IdentifierArguments) {
  namespace de = vesk::parsers::code::extractors::data_entities;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<size_t, std::string>> found;
  };
  // The offset is that of the dot before the method, so db.collection gives 2. Only a plain
  // identifier as first argument counts; literals and nested calls are left out. Type arguments
  // containing a comma give no hit, nor does a dot with nothing before it.
  const Case kCases[] = {
      {"identifier", "db.collection(USERS)", {{2, "USERS"}}},
      {"literal and call", "db.collection('users'); db.collection(getName())", {}},
      {"go accessor", "return r.db.Collection(name)", {{11, "name"}}},
      {"generic", "d.GetCollection<User>(coll, x)", {{1, "coll"}}},
      {"generic with comma", "d.GetCollection<Dictionary<K, V>>(coll)", {}},
      {"bare dot", " .collection(x)", {}},
      {"ordered by position", "a.getCollection(x); b.collection(y)", {{1, "x"}, {21, "y"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<size_t, std::string>> got;
    for (auto [at, ident] : de::collection_calls_with_ident_arg(c.text)) got.emplace_back(at, std::string(ident));
    EXPECT_EQ(got, c.found);
  }
}

}  // namespace
