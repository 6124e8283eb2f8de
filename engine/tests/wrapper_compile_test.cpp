// The wrapper table: stanza numbers around dropped stanzas, shadowing of inferred wrappers,
// when the step runs at all, and what each kind of call site reads from its arguments.
#include <gtest/gtest.h>

#include <string>

#include "build/wrappers/wrappers.hpp"
#include "vesk/engine/overlay/overlay.hpp"

namespace ov = vesk::engine::overlay;
using namespace vesk::engine;
using namespace vesk::engine::build::grafts;

namespace wrapper_compile_test {

// Follows a wrapper from declaration to call-site outcome. Overlay text is parsed,
// compile_wrappers merges the kept stanzas with inferred wrappers into one table, and
// wrapper_sites then reads source text against a single entry of that table. An entry made from a
// stanza points at its declaration, so each test keeps the parsed file or the declaration alive
// while it uses the entry. The last tests cover helpers for nodes, site lists and parameter names,
// which need no table.
InferredWrapper inferred(std::string call, uint8_t level = 1) {
  InferredWrapper w;
  w.decl.call = std::move(call);
  w.decl.kind = "data_entity";
  w.decl.flavor = "nosql";
  w.decl.name_arg = 0;
  w.decl.languages = {"go"};
  w.def_path = "store/repo.go";
  w.def_line = 12;
  w.level = level;
  return w;
}

// std::get throws when source holds another alternative, so call this only on wrappers that came
// from a stanza.
uint32_t ordinal_of(const CompiledWrapper& w) { return std::get<WrapperHeader>(w.source).ordinal; }

// An ordinal is the stanza's place in the text, not its index among those kept. The call "bad
// call" contains a space and is dropped, but it still uses up number 2, so emit gets 3.
TEST(WrapperTable, StanzaNumbersCountDroppedStanzas) {
  auto file = ov::parse(
      "version = 1\n\n[[wrapper]]\ncall = \"a\"\nkind = \"http\"\nmethod = \"GET\"\npath_arg = 0\n\n"
      "[[wrapper]]\ncall = \"bad call\"\nkind = \"http\"\n\n"
      "[[wrapper]]\ncall = \"emit\"\nkind = \"queue_producer\"\ntopic_arg = 0\n");
  // The parser has already removed the bad stanza here, so an index into this list would give emit
  // the number 2.
  ASSERT_EQ(file.config.wrapper.size(), 2u);
  std::vector<std::string> errors;
  auto t = compile_wrappers(&file, {}, {}, errors);
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->wrappers.size(), 2u);
  EXPECT_EQ(ordinal_of(t->wrappers[0]), 1u);
  EXPECT_EQ(ordinal_of(t->wrappers[1]), 3u);
  EXPECT_EQ(t->declared.stanzas, 2u);
  EXPECT_TRUE(t->overlay);
  // Exactly one line is expected, as there are no inferred wrappers to report. The site counters
  // are zero because the table has been compiled but no source has been scanned.
  EXPECT_EQ(report_wrappers(*t, "r"),
            (std::vector<std::string>{
                "[overlay] wrappers repo=r stanzas=2 sites=0 minted=0 duplicate=0 skipped_nonliteral=0 "
                "skipped_comment=0 skipped_invalid=0 (http=0 queue_producer=0 queue_consumer=0 "
                "data_entity=0 receiver=0)"}));
}

TEST(WrapperTable, NothingToDoGivesNone) {
  std::vector<std::string> errors;
  EXPECT_FALSE(compile_wrappers(nullptr, {}, {}, errors).has_value());
  // A file whose only stanza was dropped counts the same as no file at all.
  auto dropped_only = ov::parse("version = 1\n[[wrapper]]\ncall = \"bad call\"\nkind = \"http\"\n");
  EXPECT_FALSE(compile_wrappers(&dropped_only, {}, {}, errors).has_value());
  // A refusal alone is enough to give a table, although it has no wrappers. Without it the
  // skipped_ambiguous count would never reach the report.
  InferredWrappers refused;
  refused.skipped_ambiguous = 1;
  auto t = compile_wrappers(nullptr, refused, {}, errors);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(report_wrappers(*t, "r"),
            (std::vector<std::string>{
                "[wrappers] inferred repo=r wrappers=0 (direct=0 forwarding=0) sites=0 minted=0 duplicate=0 "
                "skipped_nonliteral=0 skipped_comment=0 skipped_invalid=0 shadowed_by_overlay=0 "
                "skipped_ambiguous=1 skipped_unparsed=0"}));
}

TEST(WrapperTable, DeclaredCallShadowsInferredWrapper) {
  auto file = ov::parse("version = 1\n[[wrapper]]\ncall = \"coll\"\nkind = \"http\"\nmethod = \"GET\"\npath_arg = 0\n");
  InferredWrappers inf;
  // coll is both declared and inferred, while users is only inferred. Level 1 counts as direct and
  // level 2 as forwarding.
  inf.wrappers = {inferred("coll"), inferred("users", 2)};
  std::vector<std::string> errors;
  auto t = compile_wrappers(&file, inf, {}, errors);
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->wrappers.size(), 2u);
  EXPECT_TRUE(is_declared(t->wrappers[0]));
  EXPECT_EQ(decl_of(t->wrappers[1]).call, "users");
  // direct stays 1 although coll, the only direct wrapper, was shadowed: direct and forwarding
  // count what was inferred, while inferred.stanzas counts the one wrapper that remains.
  EXPECT_EQ(t->inference.shadowed_by_overlay, 1u);
  EXPECT_EQ(t->inference.direct, 1u);
  EXPECT_EQ(t->inference.forwarding, 1u);
  EXPECT_EQ(t->inferred.stanzas, 1u);
  // def_line is zero-based and the printed location is one-based, so the stored 12 appears as 13.
  EXPECT_EQ(std::string(wrapper_origin_cell(t->wrappers[1]).payload.data),
            "{\"provenance\":\"inferred:wrapper\",\"rule\":\"inferred:users\",\"def\":\"store/repo.go:13\"}");
  // The stanza names no origin, and its cell gets the provenance overlay:llm. The rule carries the
  // stanza's ordinal.
  EXPECT_EQ(wrapper_origin_cell(t->wrappers[0]).payload.data,
            "{\"provenance\":\"overlay:llm\",\"rule\":\"wrapper#1\"}");
  EXPECT_EQ(wrapper_confidence(t->wrappers[0]), vesk::graph::Confidence::Weak);
}

TEST(WrapperTable, StanzaLinesOfWarnings) {
  struct Case {
    const char* text;
    std::optional<uint32_t> line;
  };
  // Only a warning about a [[wrapper]] stanza in .vesk/overlay.toml gives a line. The number may
  // follow a plus sign, but a sign without digits gives nothing. 4294967296 is one more than a
  // uint32_t can hold and must give no line instead of wrapping to 0.
  const Case kCases[] = {
      {".vesk/overlay.toml:12: [[wrapper]] x (stanza dropped)", 12},
      {".vesk/overlay.toml:+7: [[wrapper]] x", 7},
      {".vesk/overlay.toml:12: [[edge]] x", std::nullopt},
      {".vesk/overlay.toml:x: [[wrapper]] y", std::nullopt},
      {".vesk/overlay.toml:4294967296: [[wrapper]] y", std::nullopt},
      {"other.toml:3: [[wrapper]] z", std::nullopt},
      {".vesk/overlay.toml:+: [[wrapper]] z", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wrapper_stanza_line(c.text), c.line);
  }
}

// Flattens an outcome to one string so that a whole list can be compared at once; "-" stands for
// an absent raw or template value. The last std::get relies on every other alternative having been
// tested above it, so a new alternative needs its own branch or this throws.
std::string describe(const SiteOutcome& o) {
  if (std::holds_alternative<SiteComment>(o)) return "comment";
  if (std::holds_alternative<SiteNonliteral>(o)) return "nonliteral";
  if (std::holds_alternative<SiteInvalid>(o)) return "invalid";
  if (const auto* t = std::get_if<SiteTopic>(&o)) return "topic " + t->topic;
  if (const auto* e = std::get_if<SiteEntity>(&o)) return "entity " + e->name;
  const auto& h = std::get<SiteHttp>(o);
  return "http " + h.method + " " + h.path + " raw=" + h.raw.value_or("-") + " template=" + h.template_text.value_or("-");
}

TEST(WrapperSites, OutcomesByKind) {
  // The method is given in lower case on purpose: the outcomes must still say GET.
  ov::WrapperDecl http{.call = "fetchJson", .kind = "http", .method = "get", .path_arg = 0};
  ov::WrapperDecl by_arg{.call = "call", .kind = "http", .method_arg = 0, .path_arg = 1};
  // Neither a method nor a path argument is set. The verb after the dot supplies the method, and
  // the path is read from the first argument.
  ov::WrapperDecl verbs{.call = "api", .receiver = true, .kind = "http"};
  ov::WrapperDecl queue{.call = "emit", .kind = "queue_producer", .topic_arg = 0};
  ov::WrapperDecl entity{.call = "table", .kind = "data_entity", .name_arg = 0};
  struct Case {
    const char* name;
    const ov::WrapperDecl* decl;
    std::string text;
    // An empty list means that no site is reported at all, which differs from a site reported as
    // nonliteral or invalid.
    std::vector<std::string> sites;
  };
  std::string long_name(129, 'a');
  // Invalid means a literal was read but refused, such as 'fetch' as a method; nonliteral means
  // the value is not known from the text. A template's path hides the placeholder's name, while
  // template keeps the text as written. For queue topics '{env}.x' is nonliteral, but a lone
  // dollar sign is an ordinary character.
  const Case kCases[] = {
      {"literal path", &http, "fetchJson('/users')", {"http GET /users raw=- template=-"}},
      {"template", &http, "fetchJson(`/users/${id}/orders`)",
       {"http GET /users/${\xE2\x80\xA6}/orders raw=- template=/users/${id}/orders"}},
      {"open placeholder", &http, "fetchJson(`/users/${id`)", {"invalid"}},
      {"url without credentials", &http, "fetchJson(\"https://u:p@h.io/x\")", {"http GET /x raw=https://h.io/x template=-"}},
      {"variable", &http, "fetchJson(url)", {"nonliteral"}},
      {"empty", &http, "fetchJson('  ')", {"invalid"}},
      {"comment", &http, "  // fetchJson('/a')", {"comment"}},
      {"declarations", &http, "function fetchJson(url) {\n}\nfetchJson(url: string): Promise<X> {\ndef fetchJson(url, m):\n", {}},
      {"call before block", &http, "if (fetchJson('/a')) {", {"http GET /a raw=- template=-"}},
      {"method literal", &by_arg, "call('get', '/a'); call('fetch', '/b'); call(m, '/c')",
       {"http GET /a raw=- template=-", "invalid", "nonliteral"}},
      {"receiver verbs", &verbs, "api.post('/orders', body)", {"http POST /orders raw=- template=-"}},
      {"topic", &queue, "emit(\"invoices.closed\", p); emit('{env}.x'); emit(t)",
       {"topic invoices.closed", "nonliteral", "nonliteral"}},
      {"topic with dollar", &queue, "emit('price$changes')", {"topic price$changes"}},
      {"entity", &entity, "table('users'); table('user list'); table('a/b'); table('" + long_name + "')",
       {"entity users", "invalid", "invalid", "invalid"}},
      {"go declaration", &entity, "func (r *Repo) table(name string) *mongo.Collection {", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // wrapper_kind returns an optional that is dereferenced unchecked, so each declaration above
    // must use a known kind name.
    CompiledWrapper w{WrapperHeader{c.decl, 1, *wrapper_kind(c.decl->kind)}, *wrapper_kind(c.decl->kind)};
    std::vector<std::string> got;
    for (const auto& s : wrapper_sites(c.text, w, 0)) got.push_back(describe(s.outcome));
    EXPECT_EQ(got, c.sites);
  }
}

TEST(WrapperSites, PositionsAreOfTheName) {
  ov::WrapperDecl http{.call = "fetchJson", .kind = "http", .method = "GET", .path_arg = 0};
  CompiledWrapper w{WrapperHeader{&http, 1, WrapperKind::http}, WrapperKind::http};
  auto sites = wrapper_sites("a\n  x = fetchJson('/a')\n", w, 3);
  ASSERT_EQ(sites.size(), 1u);
  // Offset 8 counts from the start of the text: "a" and the line break take two bytes, and "  x =
  // " takes six.
  EXPECT_EQ(sites[0].offset, 8u);
  EXPECT_EQ(sites[0].column, 7u);
  EXPECT_EQ(sites[0].line, 1u);
  EXPECT_EQ(sites[0].wrapper, 3u);
}

TEST(WrapperNodes, SiteLinesAndKeys) {
  namespace graph = vesk::graph;
  // Only non-negative whole numbers count as lines. -1, 2.5 and the string "7" are passed over
  // without losing the valid entries around them.
  graph::Node queue{1, 0, graph::Confidence::Medium,
                    {graph::json_cell(graph::CellType::CODE,
                                      R"({"sites":[{"line":3},{"line":-1},{"line":2.5},{"line":"7"},{"line":9}]})")}};
  EXPECT_EQ(site_lines(queue), (std::vector<uint32_t>{3, 9}));
  graph::Node endpoint{2, 0, graph::Confidence::Medium,
                       {graph::json_cell(graph::CellType::ENDPOINT_HIT, R"({"line":-1})"),
                        graph::json_cell(graph::CellType::ENDPOINT_HIT, R"({"line":2.5})"),
                        graph::json_cell(graph::CellType::ENDPOINT_HIT, R"({"line":"7"})"),
                        graph::json_cell(graph::CellType::ENDPOINT_HIT, R"({"line":12})")}};
  const graph::Node* nodes[] = {&endpoint};
  // A key pairs the node's id with the line, so the one valid cell of node 2 gives {2, 12}.
  EXPECT_EQ(endpoint_site_keys(nodes), (SiteKeys{{2, 12}}));
  std::vector<uint32_t> lines(20);
  for (uint32_t i = 0; i < 20; ++i) lines[i] = i;
  auto entries = site_entries_json(R"(a\\b.py)", lines, 16);  // already escaped: inserted as is
  ASSERT_EQ(entries.size(), 16u);
  EXPECT_EQ(entries[15], R"({"file":"a\\b.py","line":15})");
}

TEST(WrapperInference, ParameterNames) {
  struct Case {
    const char* text;
    const char* name;
  };
  // The name is the first word once surrounding blanks and line breaks are gone; the type and the
  // dots of a variadic parameter are ignored. An empty parameter gives an empty name.
  const Case kCases[] = {{"db *mongo.Database", "db"}, {" name string", "name"}, {"names ...string", "names"},
                         {"\n  a\n", "a"}, {"", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(param_name(c.text), c.name);
  }
  EXPECT_TRUE(is_identifier("_x1"));
  EXPECT_FALSE(is_identifier("1x"));
  EXPECT_FALSE(is_identifier("$x"));
  EXPECT_FALSE(is_identifier(""));
}

}  // namespace
