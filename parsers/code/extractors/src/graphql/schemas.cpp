// GraphQL schema text inside code: tagged templates, marker comments, schema builder calls,
// typeDefs values, heredocs and hash markers, read by the schema text reader, merged with the
// code-first resolvers into resolver nodes.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <set>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "graphql/scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

using Range = std::pair<size_t, size_t>;

// Finds schema text embedded in source code and turns it into resolver nodes. Each kind of marker
// leads to a literal or heredoc, whose body is noted as a byte range; the ranges are then sorted,
// stripped of duplicates and read by parse_sdl_roots. The items join the code-first resolvers in
// line order before resolver_nodes drops repeated names. Root headers outside the ranges are
// merely counted, for the debug lines.
constexpr std::string_view kBuilders[] = {"gql(", "graphql(", "buildSchema(", "MustParseSchema(", "ParseSchema(",
                                          "from_definition("};
// Each opener is paired with the word that must stand alone on the closing line; CloserLines
// indexes just these two words, so a new closer has to be added there as well.
constexpr std::string_view kHeredocs[][2] = {{"<<~GRAPHQL", "GRAPHQL"}, {"<<-GRAPHQL", "GRAPHQL"}, {"<<GRAPHQL", "GRAPHQL"},
                                             {"<<~GQL", "GQL"},         {"<<-GQL", "GQL"},         {"<<GQL", "GQL"}};
constexpr std::string_view kRootLines[] = {"type Query {", "type Mutation {", "type Subscription {"};
// Indexed by the numeric value of the scan's import, so the order must follow that enum.
constexpr std::string_view kImports[] = {"none", "@nestjs/graphql", "type-graphql", "strawberry", "graphene",
                                         "hotchocolate"};


// Hits come in ascending order and don't overlap. The needle must not be empty, or the search
// would stay in place forever. The presence pass is consulted for the first lookup alone.
std::vector<size_t> occurrences(std::string_view s, std::string_view needle, const NeedlePresence* needles) {
  std::vector<size_t> out;
  for (size_t at = find_present(s, needle, needles); at != npos; at = find_text(s, needle, at + needle.size()))
    out.push_back(at);
  return out;
}

// UTF-8 continuation bytes have the form 10xxxxxx; a range edge on one would cut a character in
// two.
bool continuation(std::string_view s, size_t i) {
  return i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// The starts of the lines whose trimmed text is each closer word, found once per file: every
// heredoc opener looks its closer up instead of walking the lines after it.
struct CloserLines {
  std::map<std::string_view, std::vector<size_t>> starts;
  // Lines are trimmed before comparison, so indented closers count, and starts are stored in
  // ascending order, as the binary search in heredoc_body needs. The map's keys are views into
  // `s`, which must outlive the index.
  explicit CloserLines(std::string_view s) {
    size_t start = 0;
    while (true) {
      size_t lf = s.find('\n', start);
      std::string_view line = vesk::text::trim(s.substr(start, lf == npos ? npos : lf - start));
      if (line == "GRAPHQL" || line == "GQL") starts[line].push_back(start);
      if (lf == npos) break;
      start = lf + 1;
    }
  }
};

// The body starts on the line after the opener and ends where the closer's line starts. With `x =
// <<~GQL`, `type Query {` and `GQL` on three lines, the opener ends at 10 and the range is {11,
// 24}, including the body's last newline.
std::optional<Range> heredoc_body(std::string_view s, size_t after, std::string_view closer, const CloserLines& index) {
  size_t lf = s.find('\n', after);
  if (lf == npos) return std::nullopt;
  size_t body = lf + 1;
  auto it = index.starts.find(closer);
  if (it == index.starts.end()) return std::nullopt;
  auto line = std::lower_bound(it->second.begin(), it->second.end(), body);
  if (line == it->second.end()) return std::nullopt;
  return Range{body, *line};
}

uint32_t capped(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

}  // namespace

// Returns the bounds of the body without its quotes, so `"ab"` at 0 gives {1, 3}. Escapes are
// stepped over but not decoded, which keeps offsets and line counts true to the file.
std::optional<Range> string_literal_at(std::string_view s, size_t p) {
  if (p >= s.size()) return std::nullopt;
  char q = s[p];
  if (q == '"' || q == '\'') {
    // Tested before the single quote case, which would otherwise read the first two of three
    // quotes as an empty string.
    if (s.substr(p, 3) == std::string(3, q)) {
      std::string triple(3, q);
      size_t i = p + 3;
      while (i + 3 <= s.size()) {
        if (s[i] == '\\') { i += 2; continue; }
        if (s.substr(i, 3) == triple) return Range{p + 3, i};
        ++i;
      }
      return std::nullopt;
    }
    for (size_t i = p + 1; i < s.size();) {
      if (s[i] == '\\') { i += 2; continue; }
      // A one-quote string can't span lines here; triple-quoted and backtick bodies can.
      if (s[i] == '\n') return std::nullopt;
      if (s[i] == q) return Range{p + 1, i};
      ++i;
    }
    return std::nullopt;
  }
  if (q == '`') {
    for (size_t i = p + 1; i < s.size();) {
      if (s[i] == '\\') { i += 2; continue; }
      if (s[i] == '`') return Range{p + 1, i};
      ++i;
    }
  }
  return std::nullopt;
}

// Serves markers written inside the literal as its first text: the quote just before the marker is
// taken as the opener, and string_literal_at reads forward from it. Backticks and triple quotes
// qualify; a single ordinary quote doesn't.
std::optional<Range> string_literal_before(std::string_view s, size_t marker) {
  if (marker == 0) return std::nullopt;
  size_t i = marker;
  while (i > 0 && is_blank(s[i - 1])) --i;
  if (i == 0) return std::nullopt;
  char c = s[i - 1];
  if (c == '`') return string_literal_at(s, i - 1);
  if ((c == '"' || c == '\'') && i >= 3 && s[i - 2] == c && s[i - 3] == c) return string_literal_at(s, i - 3);
  return std::nullopt;
}

size_t skip_space_and_block_comment(std::string_view s, size_t p) {
  while (p < s.size() && is_blank(s[p])) ++p;
  if (s.substr(p, 2) == "/*") {
    size_t e = s.find("*/", p + 2);
    if (e == npos) return p;
    p = e + 2;
    while (p < s.size() && is_blank(s[p])) ++p;
  }
  return p;
}

// Expects `p` just past the name and returns where its value starts, which need not be a literal:
// the caller tries string_literal_at there, and a gql-tagged value is left to the tag pass.
std::optional<size_t> type_defs_value_start(std::string_view s, size_t p) {
  while (p < s.size() && is_blank(s[p])) ++p;
  if (p >= s.size()) return std::nullopt;
  auto after_eq = [&](size_t eq) -> std::optional<size_t> {
    // Turns away `==` and `=>`, which assign nothing.
    if (eq + 1 < s.size() && (s[eq + 1] == '=' || s[eq + 1] == '>')) return std::nullopt;
    return skip_space_and_block_comment(s, eq + 1);
  };
  if (s[p] == ':' && !(p + 1 < s.size() && s[p + 1] == ':')) {
    size_t v = skip_space_and_block_comment(s, p + 1);
    // After ':' comes either a value, as in an object property, or a type annotation. A literal
    // settles it as a value; otherwise `typeDefs: string[] = ...` is followed through annotation
    // characters up to '='. A newline isn't among them, so the annotation must fit on one line.
    if (string_literal_at(s, v)) return v;
    constexpr std::string_view kAnnotation = "_$.<>[]|&?, \t";
    for (size_t i = v; i < s.size(); ++i) {
      char c = s[i];
      if (c == '=') return after_eq(i);
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                kAnnotation.find(c) != npos;
      if (!ok) return std::nullopt;
    }
    return std::nullopt;
  }
  if (s[p] == '=') return after_eq(p);
  return std::nullopt;
}

ExtractedNodes extract_schemas(std::string_view s, std::string_view language, graph::NodeId file_node,
                               graph::RepoId repo_id, std::vector<std::string>& lines,
                               const NeedlePresence* needles) {
  ResolverScan scan = scan_code_first_resolvers(s, language, needles);
  std::vector<Range> ranges;
  auto add = [&](std::optional<Range> r) {
    if (r) ranges.push_back(*r);
  };
  for (std::string_view tag : {"gql`", "graphql`"})
    for (size_t at : occurrences(s, tag, needles))
      if (at == 0 || (!is_name(s[at - 1]) && s[at - 1] != '.')) add(string_literal_at(s, at + tag.size() - 1));
  for (size_t at : occurrences(s, "/* GraphQL */", needles)) {
    size_t i = at + 13;
    while (i < s.size() && is_blank(s[i])) ++i;
    add(string_literal_at(s, i));
  }
  for (auto builder : kBuilders)
    for (size_t at : occurrences(s, builder, needles)) {
      // Besides longer names, this stops `ParseSchema(` from matching again inside
      // `MustParseSchema(`.
      if (at > 0 && is_name(s[at - 1])) continue;
      size_t i = at + builder.size();
      while (i < s.size() && is_blank(s[i])) ++i;
      add(string_literal_at(s, i));
    }
  for (std::string_view name : {"typeDefs", "type_defs"})
    for (size_t at : occurrences(s, name, needles)) {
      size_t e = at + name.size();
      if ((at > 0 && is_name(s[at - 1])) || (e < s.size() && is_name(s[e]))) continue;
      if (auto v = type_defs_value_start(s, e)) add(string_literal_at(s, *v));
    }
  std::optional<CloserLines> closers;
  for (const auto& pair : kHeredocs)
    for (size_t at : occurrences(s, pair[0], needles)) {
      size_t e = at + pair[0].size();
      if ((at > 0 && is_name(s[at - 1])) || (e < s.size() && is_name(s[e]))) continue;
      // Built at the first valid opener and then shared, so files without heredocs don't pay for
      // the index.
      if (!closers) closers.emplace(s);
      add(heredoc_body(s, e, pair[1], *closers));
    }
  for (std::string_view marker : {"#graphql", "# graphql"})
    for (size_t at : occurrences(s, marker, needles)) add(string_literal_before(s, at));

  std::sort(ranges.begin(), ranges.end());
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  std::vector<SdlItem> items;
  size_t counted = 0;
  uint64_t line = 0;
  for (const auto& [a, b] : ranges) {
    if (b < a || b > s.size() || continuation(s, a) || continuation(s, b)) continue;
    line += static_cast<uint64_t>(std::count(s.begin() + static_cast<ptrdiff_t>(counted), s.begin() + static_cast<ptrdiff_t>(a), '\n'));
    counted = a;
    for (auto& item : parse_sdl_roots(s.substr(a, b - a), capped(line))) items.push_back(std::move(item));
  }
  // Root types outside every literal: counted, never nodes. Ranges are sorted by start, so
  // the ranges starting at or before an offset are a prefix; their largest end decides.
  std::vector<size_t> reach(ranges.size());
  // For ranges {10, 50} and {20, 30} the reach is 50 and 50, so a header at 40 is seen to lie
  // inside the first although the second has ended.
  for (size_t k = 0; k < ranges.size(); ++k) reach[k] = std::max(ranges[k].second, k ? reach[k - 1] : 0);
  uint64_t unmarked = 0;
  for (auto root : kRootLines)
    for (size_t at : occurrences(s, root, needles)) {
      // SIZE_MAX as the end places a range that starts exactly at `at` within the prefix.
      auto it = std::upper_bound(ranges.begin(), ranges.end(), Range{at, SIZE_MAX});
      size_t k = static_cast<size_t>(it - ranges.begin());
      if (k == 0 || reach[k - 1] <= at) ++unmarked;
    }

  if (debug_switches::is_on(debug_switches::Switch::GRAPHQL)) {
    if (scan.total)
      lines.push_back(fmt::format("[graphql-decorators] lang={} import={} roots={} fields={} rejected lang={} import={} position={}",
                                  language, kImports[static_cast<size_t>(scan.import)], fmt::join(scan.roots, ","),
                                  scan.fields, scan.rejected_lang, scan.rejected_import, scan.rejected_position));
    if (!ranges.empty() || unmarked) {
      std::vector<std::string_view> roots;
      uint64_t fields = 0;
      for (const auto& item : items) {
        if (!item.is_root) ++fields;
        else if (std::find(roots.begin(), roots.end(), item.name) == roots.end()) roots.push_back(item.name);
      }
      lines.push_back(fmt::format("[graphql-sdl-code] literals={} roots={} fields={} unmarked_roots={}", ranges.size(),
                                  fmt::join(roots, ","), fields, unmarked));
    }
  }
  std::vector<ResolverRecord> records = std::move(scan.records);
  for (auto& item : items) records.push_back({std::move(item.name), item.line});
  // resolver_nodes keeps the first record of a name, so sorting makes the earliest line win. On
  // equal lines the stable sort leaves code-first records ahead of schema items.
  std::stable_sort(records.begin(), records.end(),
                   [](const ResolverRecord& a, const ResolverRecord& b) { return a.line < b.line; });
  return resolver_nodes(std::move(records), file_node, repo_id);
}

}  // namespace vesk::parsers::code::extractors::graphql
