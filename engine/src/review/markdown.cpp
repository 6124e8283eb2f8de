// The review as a markdown report for a pull request: a headline of counts, the blocking
// violations, check errors, tests, impact, the edge changes by tier, the changed nodes and the
// resolved violations, each table cut at a row budget with a note of how many there were.
// Every repository text is escaped, so a route path or a file name cannot add markup to the
// comment.
#include <algorithm>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "check/context.hpp"
#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/engine/review.hpp"

namespace vesk::engine::review {
namespace {

// Stands in a cell for a value that is absent, such as an edge with no emitter, a test that covers
// nothing or a row without a file.
constexpr std::string_view kDash = "\u2014";

// Turns each line break into one space, since a raw newline would end a table row or a heading
// early. For CR LF the CR is skipped and the LF becomes the space, so "a\r\nb" gives "a b" and not
// two spaces; a lone CR or a lone LF is replaced as well.
std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(text[i] == '\r' || text[i] == '\n' ? ' ' : text[i]);
  }
  return out;
}

// Tests the whole code point that ends just before `i` (`before`) or starts at `i`, so that an
// accented or non-Latin letter counts as a letter too. Either end of the text gives false. The ICU
// macros move `i`, which is a local copy here, and set `c` negative on ill-formed UTF-8, which
// also gives false.
bool alnum_at(std::string_view s, int32_t i, bool before) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = int32_t(s.size());
  UChar32 c = -1;
  if (before) {
    if (i <= 0) return false;
    U8_PREV(p, 0, i, c);
  } else {
    if (i >= n) return false;
    U8_NEXT(p, i, n, c);
  }
  return c >= 0 && u_isalnum(c);
}

// Escapes `c` at `i` of the folded text into `out`: a backslash before each of * < \ _ ` |,
// save an underscore between two letters or digits.
void escape_char(std::string_view s, size_t i, std::string& out) {
  // Working byte by byte is enough: the bytes of a multibyte UTF-8 character are all 0x80 or
  // above, so they match no case and are copied through unchanged.
  const char c = s[i];
  switch (c) {
    case '_':
      // An underscore inside a word opens no emphasis in GitHub's markdown, so "foo_bar" stays
      // readable as it is, while "_foo" becomes "\_foo". In "a__b" both are escaped, since each
      // has the other as a neighbour.
      if (alnum_at(s, int32_t(i), true) && alnum_at(s, int32_t(i + 1), false)) break;
      [[fallthrough]];
    case '*':
    case '<':
    case '\\':
    case '`':
    case '|':
      out.push_back('\\');
      break;
    default:
      break;
  }
  out.push_back(c);
}

// Length of the backtick run that starts at `i`; zero when there is no backtick there.
size_t run_at(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && s[j] == '`') ++j;
  return j - i;
}

// Where the backtick span opened by the run of `n` at `i` closes (the start of the next run of
// exactly n), or npos.
size_t span_close(std::string_view s, size_t i, size_t n) {
  // The search starts past the opening run, so that run cannot close itself.
  for (size_t j = i + n; j < s.size();) {
    if (s[j] != '`') {
      ++j;
      continue;
    }
    // A run of another length is content of the span and is skipped whole; stepping one backtick
    // at a time would find a run of 2 inside a run of 3. For "``a`b``" with n = 2, the single
    // backtick at 3 is passed over and the result is 5.
    const size_t m = run_at(s, j);
    if (m == n) return j;
    j += m;
  }
  return std::string_view::npos;
}

// Marks a location as one in the base revision, whose file and line need not exist in the working
// tree.
std::string base_suffix(std::string_view base) { return " (at " + md_cell(base) + ")"; }
std::string yes_no(bool b) { return b ? "yes" : "no"; }

// Builds the table without a trailing newline, which join_blocks supplies. Columns "a" and "b"
// give "| a | b |" and then "|---|---|". Cells go in verbatim, so they must come escaped and
// without newlines, and each row must hold its cells in the order of `columns`; neither is checked
// here.
std::string table(std::initializer_list<std::string_view> columns, const Rows& rows) {
  std::string out = "| ";
  std::string sep;
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    out += (it == columns.begin() ? "" : " | ") + std::string(*it);
    sep += "---|";
  }
  out += " |\n|" + sep;
  for (const auto& row : rows) {
    out += "\n| ";
    for (size_t i = 0; i < row.size(); ++i) out += (i ? " | " : "") + row[i];
    out += " |";
  }
  return out;
}

// The table when it shows a row, then the cut note when it shows fewer than `total`.
void table_blocks(std::vector<std::string>& blocks, std::initializer_list<std::string_view> columns, const Rows& rows,
                  uint64_t total) {
  // With no rows the header is left out too, so a limit of 0 over 7 entries prints just "_(0 of
  // 7)_". When `total` is 0 as well nothing is added, and a caller that wants a "none" line must
  // push it itself.
  if (!rows.empty()) blocks.push_back(table(columns, rows));
  if (rows.size() < total) blocks.push_back(fmt::format("_({} of {})_", rows.size(), total));
}

// Renders one violation as a heading and its evidence table. `base` is set for resolved
// violations, whose evidence lies in the base revision, and empty for new ones.
void render_violations(std::vector<std::string>& blocks, const Violation& v, uint64_t limit,
                       std::optional<std::string_view> base) {
  blocks.push_back(v.decl ? fmt::format("#### {} ({}, {})", md_cell(v.rule_id), md_cell(v.rule_kind), md_cell(*v.decl))
                          : fmt::format("#### {} ({})", md_cell(v.rule_id), md_cell(v.rule_kind)));
  // The evidence list may be shorter than the number found, so the larger of the two is the total:
  // 20 rows kept of 50 found, under a limit of 30, print "_(20 of 50)_".
  uint64_t total = std::max<uint64_t>(v.evidence.size(), v.count);
  if (v.rule_kind == "no_cycle") {
    blocks.push_back(
        fmt::format("_(one shortest cycle through the {} members of its strongly-connected component)_", v.count));
    // For a cycle `count` is the size of the component, not a number of evidence rows. Left as the
    // total, a cycle of 3 edges in a component of 40 members would carry a false "_(3 of 40)_".
    total = v.evidence.size();
  }
  table_blocks(blocks, {"category", "from", "to", "at", "tier"}, render_evidence_rows(v.evidence, limit, base), total);
}

// `blocking` changes the heading alone; with no errors the section is left out, whatever its
// value.
void render_check_errors(std::vector<std::string>& blocks, std::span<const CheckError> errors, bool blocking,
                         uint64_t limit) {
  if (errors.empty()) return;
  blocks.push_back(blocking ? "### Check errors (blocking: the rule file was ignored whole)" : "### Check errors");
  table_blocks(blocks, {"rule", "message"}, render_check_error_rows(errors, limit), errors.size());
}

// Files the comparison could not see come first: every count below is short of them.
void render_unread(std::vector<std::string>& blocks, std::span<const git_rev::UnreadFile> unread, uint64_t limit) {
  if (unread.empty()) return;
  blocks.push_back("### Unread files");
  blocks.push_back(fmt::format("_({} {} left out of both sides of the comparison: this review does not cover {})_",
                               unread.size(), unread.size() == 1 ? "file" : "files",
                               unread.size() == 1 ? "it" : "them"));
  table_blocks(blocks, {"file", "reason"}, render_unread_rows(unread, limit), unread.size());
}

// The blank line between blocks is what makes markdown end one table or paragraph and start the
// next; text directly under a table would be read as another row. The report ends in one newline.
std::string join_blocks(const std::vector<std::string>& blocks) {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) out += (i ? "\n\n" : "") + blocks[i];
  return out + "\n";
}

// Returns raw text, neither escaped nor capitalised; the caller passes it through sentence().
std::string label_or_no_change(const ReviewAnswer& r) {
  return r.impact.absence ? r.impact.absence->note : "no graph change vs " + r.base;
}

// The counts come from ReviewCounts, so they cover all edge changes even when the tables below are
// cut. The stable sort keeps the order of `edges_by_tier` among tiers of equal rank.
std::string by_tier(const ReviewCounts& n) {
  std::vector<std::pair<std::string, uint64_t>> tiers(n.edges_by_tier.begin(), n.edges_by_tier.end());
  std::stable_sort(tiers.begin(), tiers.end(),
                   [](const auto& x, const auto& y) { return check::tier_rank(x.first) < check::tier_rank(y.first); });
  std::string out;
  for (const auto& [tier, count] : tiers) out += fmt::format("{}{} {}", out.empty() ? "" : ", ", md_cell(tier), count);
  return "_by tier: " + out + "_";
}

// The limit is one budget shared by all tiers, not one for each. With a limit of 5, 3 rows of one
// tier and 4 of the next, the first table shows 3, the second 2, and a single closing note says
// "_(5 of 7)_".
void render_edges(std::vector<std::string>& blocks, const ReviewAnswer& r, uint64_t limit) {
  blocks.push_back("### Edge changes");
  if (r.edges.empty()) {
    blocks.push_back(absence_line(std::nullopt));
    return;
  }
  blocks.push_back(by_tier(r.counts));
  const size_t shown = size_t(std::min<uint64_t>(limit, r.edges.size()));
  // Each pass takes the run of neighbouring rows that share a tier, so the rows must arrive sorted
  // by tier; otherwise a tier would get several headings. The first row compared is `at` itself,
  // so `end` moves at least one step and the loop ends.
  for (size_t at = 0; at < shown;) {
    size_t end = at;
    while (end < shown && r.edges[end].tier == r.edges[at].tier) ++end;
    blocks.push_back("#### " + md_cell(r.edges[at].tier));
    // The slice already fits the budget, so its own length is passed as the limit and nothing is
    // cut a second time.
    blocks.push_back(table({"+/-", "category", "from", "to", "at", "emitter"},
                           render_edge_rows(std::span(r.edges).subspan(at, end - at), end - at, r.base)));
    at = end;
  }
  if (limit < r.edges.size()) blocks.push_back(fmt::format("_({} of {})_", shown, r.edges.size()));
}

std::optional<std::string> absence_note(const std::optional<answers::Absence>& a) {
  return a ? std::optional<std::string>(a->note) : std::nullopt;
}

}  // namespace

// Folding comes first because escape_char looks at the neighbours of an underscore and must see
// the text as it will be printed. Backticks are escaped too, so they show as plain characters and
// open no code span.
std::string md_cell(std::string_view text) {
  const std::string s = fold(text);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) escape_char(s, i, out);
  return out;
}

// Unlike md_cell, this keeps closed code spans as code. A pipe inside such a span stays bare, so
// the result belongs in running text and not in a table cell.
std::string md_prose(std::string_view text) {
  const std::string s = fold(text);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '`') {
      escape_char(s, i++, out);
      continue;
    }
    const size_t n = run_at(s, i);
    if (const size_t close = span_close(s, i, n); close != std::string_view::npos) {
      // The span is copied with both its runs and without escapes, because a backslash inside a
      // code span is printed literally.
      out.append(s, i, close + n - i);
      i = close + n;
      continue;
    }
    // No run of this length follows, so each backtick of it is escaped and shows as text: in
    // "`a_b` or `c" the first span is kept and the last backtick becomes "\`".
    for (size_t k = 0; k < n; ++k) out += "\\`";
    i += n;
  }
  return out;
}

// A missing and an empty text both give the dash.
std::string code_cell(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::string(kDash);
  std::string s;
  for (char c : fold(*text)) {
    // GitHub splits a table row at pipes before it reads code spans, so a pipe needs its backslash
    // even between backticks.
    if (c == '|') s.push_back('\\');
    s.push_back(c);
  }
  return answers::code_span(s);
}

// Gives "src/a.cpp:12", or "src/a.cpp" when the line is unknown. A line without a file means
// nothing to the reader, so it is dropped and the dash is shown.
std::string at_cell(const std::optional<std::string>& file, std::optional<uint64_t> line) {
  if (!file) return std::string(kDash);
  return md_cell(line ? fmt::format("{}:{}", *file, *line) : *file);
}

// The note goes through md_prose, so code spans in it survive; without a note the line reads
// "_(none)_".
std::string absence_line(const std::optional<std::string>& note) {
  return "_(" + (note ? md_prose(*note) : std::string("none")) + ")_";
}

// Capitalises the first character and adds a full stop if there is none: "no graph change vs main"
// becomes "No graph change vs main.". Both happen before escaping, since a backslash put in front
// could otherwise take the place of the first character.
std::string sentence(std::string_view text) {
  std::string s = fold(text);
  if (!s.empty()) {
    int32_t i = 0;
    UChar32 c = 0;
    // Advances `i` by the byte length of the first code point, so a multibyte letter is uppercased
    // whole. The string is rebuilt around it, as the uppercase form may have another length.
    // Ill-formed UTF-8 gives a negative `c` and the text keeps its first character.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, int32_t(s.size()), c);
    if (c >= 0) s = code_domain::unicode_upper(std::string_view(s).substr(0, size_t(i))) + s.substr(size_t(i));
  }
  if (!s.ends_with('.')) s.push_back('.');
  return md_prose(s);
}

// `limit` applies to each table on its own, while the headline and most totals come from
// `r.counts`, taken before review() cut its lists.
std::string render_markdown(const ReviewAnswer& r, uint64_t limit) {
  const ReviewCounts& n = r.counts;
  std::vector<std::string> blocks;
  // Past the seed cut the headline says what was walked, not only what was found untested.
  const std::string not_walked =
      r.tests.seeds_left_out ? fmt::format(", {} not walked", r.tests.seeds_left_out) : std::string();
  // With 3 untested seeds and 12 left out, the seed part reads "(3 seeds untested, 12 not
  // walked)".
  blocks.push_back(fmt::format("## vesk review vs {}\n**{} new violation(s)** | {} resolved | {} changed nodes | impact {} "
                               "| tests {} ({} seeds untested{}) | edges +{} -{}",
                               code_cell(r.base), n.new_violations, n.resolved_violations, n.nodes_changed, n.impact,
                               n.tests, n.untested_seeds, not_walked, n.edges_added, n.edges_removed));
  // Placed ahead of the early return below, so a review that finds no change still tells which
  // files it did not cover.
  render_unread(blocks, r.unread, limit);
  // Check errors are not part of this test, so they are still printed on this short path; a rule
  // file may fail to load although the graph did not change.
  if (r.changed.empty() && r.edges.empty() && r.new_violations.empty() && r.resolved_violations.empty()) {
    blocks.push_back(sentence(label_or_no_change(r)));
    render_check_errors(blocks, r.check_errors, r.rules_unread, limit);
    return join_blocks(blocks);
  }
  if (!r.new_violations.empty()) {
    blocks.push_back("### New violations (blocking)");
    for (const Violation& v : r.new_violations) render_violations(blocks, v, limit, std::nullopt);
  }
  render_check_errors(blocks, r.check_errors, r.rules_unread, limit);

  blocks.push_back("### Tests to run");
  // `seeds` holds the walked ones, so the full number is the sum: 200 walked and 50 left out read
  // "walked from 200 of 250 seeds".
  if (const uint64_t cut = r.tests.seeds_left_out)
    blocks.push_back(fmt::format("_(walked from {} of {} seeds, edited code and code a test reaches first: {} {} not "
                                 "walked, their tests are not listed)_",
                                 r.tests.seeds.size(), r.tests.seeds.size() + cut, cut, cut == 1 ? "seed" : "seeds"));
  if (n.tests == 0) blocks.push_back(absence_line(absence_note(r.tests.absence)));
  // `n.tests` counts what was found, so the note covers both cuts: with 300 found, 100 kept by
  // review() and a limit of 50, it says "_(50 of 300)_". The impact table works the same way.
  table_blocks(blocks, {"test", "tier", "reason", "at", "covers"}, render_test_rows(r.tests.tests, limit), n.tests);

  blocks.push_back("### Impact");
  if (n.impact == 0) blocks.push_back(absence_line(absence_note(r.impact.absence)));
  table_blocks(blocks, {"node", "depth", "via", "seed", "at", "live"}, render_impact_rows(r.impact.results, limit),
               n.impact);

  render_edges(blocks, r, limit);

  blocks.push_back("### Changed nodes");
  if (r.changed.empty()) blocks.push_back(absence_line(std::nullopt));
  table_blocks(blocks, {"change", "node", "kind", "at", "seed"}, render_changed_rows(r.changed, limit, r.base),
               r.changed.size());

  // Left out when empty, unlike the tests, impact, edge and node sections, which print their
  // heading and an absence line.
  if (!r.resolved_violations.empty()) {
    blocks.push_back("### Resolved violations");
    for (const Violation& v : r.resolved_violations) render_violations(blocks, v, limit, r.base);
  }
  return join_blocks(blocks);
}

// ---- row writers ----

Rows render_changed_rows(std::span<const diff_impact::ChangedRow> rows, uint64_t limit, std::string_view base) {
  Rows out;
  out.reserve(std::min<uint64_t>(limit, rows.size()));
  // std::span::first is undefined past the end of the span, so the limit is clamped to the size,
  // here and in the writers below.
  for (const auto& r : rows.first(std::min<uint64_t>(limit, rows.size()))) {
    std::optional<uint64_t> line;
    if (r.node.line) line = uint64_t(*r.node.line);
    std::string at = at_cell(r.node.file, line);
    if (r.change == "removed") at += base_suffix(base);
    out.push_back({md_cell(r.change), code_cell(r.node.qname), md_cell(r.node.kind), std::move(at), yes_no(r.seed)});
  }
  return out;
}

Rows render_evidence_rows(std::span<const ViolationEvidence> rows, uint64_t limit,
                          std::optional<std::string_view> base) {
  Rows out;
  out.reserve(std::min<uint64_t>(limit, rows.size()));
  for (const auto& r : rows.first(std::min<uint64_t>(limit, rows.size()))) {
    std::string at = at_cell(r.file, r.line);
    // Without a file the cell is a dash, and a revision after it would locate nothing.
    if (base && r.file) at += base_suffix(*base);
    out.push_back({md_cell(r.category), code_cell(r.from_qname), code_cell(r.to_qname), std::move(at), md_cell(r.tier)});
  }
  return out;
}

Rows render_edge_rows(std::span<const EdgeChangeRow> rows, uint64_t limit, std::string_view base) {
  Rows out;
  out.reserve(std::min<uint64_t>(limit, rows.size()));
  for (const auto& r : rows.first(std::min<uint64_t>(limit, rows.size()))) {
    std::string at = at_cell(r.site_file, r.site_line);
    if (r.change == "removed" && r.site_file) at += base_suffix(base);
    // The "~" stands for an edge present on both sides whose confidence changed, "reconfidenced"
    // in the rows of review().
    out.push_back({r.change == "added" ? "+" : r.change == "removed" ? "-" : "~", md_cell(r.category),
                   code_cell(r.from_qname), code_cell(r.to_qname), std::move(at),
                   r.emitter ? md_cell(*r.emitter) : std::string(kDash)});
  }
  return out;
}

Rows render_impact_rows(std::span<const answers::BlastResultRow> rows, uint64_t limit) {
  Rows out;
  out.reserve(std::min<uint64_t>(limit, rows.size()));
  for (const auto& r : rows.first(std::min<uint64_t>(limit, rows.size()))) {
    std::optional<uint64_t> line;
    if (r.node.line) line = uint64_t(*r.node.line);
    // The cells follow the column list in render_markdown, where `reason` fills the "via" column;
    // a change of order must be made in both places.
    out.push_back({code_cell(r.node.qname), std::to_string(r.depth), md_cell(r.reason), code_cell(r.seed),
                   at_cell(r.node.file, line), yes_no(r.live)});
  }
  return out;
}

Rows render_test_rows(std::span<const tests_for::TestRow> rows, uint64_t limit) {
  Rows out;
  out.reserve(std::min<uint64_t>(limit, rows.size()));
  for (const auto& r : rows.first(std::min<uint64_t>(limit, rows.size()))) {
    std::optional<uint64_t> line;
    if (r.node.line) line = uint64_t(*r.node.line);
    std::string covers;
    // Each name is its own code span, joined by commas. The row limit does not apply to this list,
    // so one test may fill a long cell.
    for (const std::string& q : r.covers) covers += (covers.empty() ? "" : ", ") + code_cell(q);
    out.push_back({code_cell(r.node.qname), md_cell(r.tier), md_cell(r.reason), at_cell(r.node.file, line),
                   covers.empty() ? std::string(kDash) : std::move(covers)});
  }
  return out;
}

Rows render_unread_rows(std::span<const git_rev::UnreadFile> rows, uint64_t limit) {
  Rows out;
  out.reserve(std::min<uint64_t>(limit, rows.size()));
  for (const auto& u : rows.first(std::min<uint64_t>(limit, rows.size()))) out.push_back({code_cell(u.path), md_cell(u.reason)});
  return out;
}

// Messages go through md_cell, so backticks in them appear literally instead of forming code.
Rows render_check_error_rows(std::span<const CheckError> rows, uint64_t limit) {
  Rows out;
  out.reserve(std::min<uint64_t>(limit, rows.size()));
  for (const auto& [id, message] : rows.first(std::min<uint64_t>(limit, rows.size())))
    out.push_back({md_cell(id), md_cell(message)});
  return out;
}

}  // namespace vesk::engine::review
