// The data-entity extractor of code files: the order of its scans, the one node builder every
// scan mints through, the name test, SQL and Cypher in string literals and the debug lines.
// The literals are gathered once and serve both the SQL and the Cypher scans.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/migrations.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/framework_tables.hpp"

namespace vesk::parsers::code::extractors::data_entities {

namespace {

// Indexes by the enum's value, so STORE_WORDS must list its words in the order of DataStoreKind.
std::string_view store_word(DataStoreKind k) { return STORE_WORDS[static_cast<size_t>(k)]; }

using vesk::text::iequals;

// Words that prose and code comments put where a table name would stand.
constexpr std::array<std::string_view, 41> kFillerWords = {
    "a",     "it",    "an",     "my",      "the",      "all",      "any",       "its",
    "our",   "his",   "her",    "this",    "that",     "them",     "self",      "here",
    "what",  "null",  "each",   "some",    "both",     "your",     "these",     "those",
    "there", "where", "above",  "below",   "which",    "async",    "await",     "every",
    "their", "within", "return", "import", "export",   "another",  "callback",  "provided",
    "undefined"};

// Takes letters and numbers of any script, not just ASCII: ICU's alphabetic property, then the
// digit, letter-number and other-number categories. Negative values are refused before they reach
// ICU.
bool letter_or_digit(int32_t cp) {
  if (cp < 0) return false;
  if (u_isUAlphabetic(UChar32(cp))) return true;
  constexpr uint32_t kNumeric = U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK;
  return (U_GET_GC_MASK(UChar32(cp)) & kNumeric) != 0;
}

constexpr bool is_ws(char c) { return is_blank(c); }

size_t skip_ws(std::string_view s, size_t i) {
  while (i < s.size() && is_ws(s[i])) ++i;
  return i;
}

// A word with its offsets in the text scanned. `text` is empty when no word stands at the
// position, and then `is` fails for each keyword.
struct Word {
  size_t start = 0, end = 0;
  std::string_view text;
  bool is(std::string_view kw) const { return text.size() == kw.size() && iequals(text, kw); }
};

Word word_from(std::string_view s, size_t i) {
  size_t e = i;
  while (e < s.size() && is_word(s[e])) ++e;
  // The clamp lets callers pass an offset beyond the end, where substr would throw. Chains of
  // next_word can therefore run off the text and simply yield empty words.
  return {i, e, s.substr(std::min(i, s.size()), e - std::min(i, s.size()))};
}
Word next_word(std::string_view s, size_t i) { return word_from(s, skip_ws(s, i)); }

// Whole word `kw` (ASCII case folded) somewhere at or after `from`.
bool has_whole_word(std::string_view s, size_t from, std::string_view kw) {
  // Both neighbours are checked, so `FROM` is not found inside `FROMAGE`. The scan is linear and
  // compares at each offset.
  for (size_t i = from; i + kw.size() <= s.size(); ++i) {
    if (!iequals(s.substr(i, kw.size()), kw)) continue;
    if (i > 0 && is_word(s[i - 1])) continue;
    if (i + kw.size() < s.size() && is_word(s[i + kw.size()])) continue;
    return true;
  }
  return false;
}

// Lead of a literal: white space, "(", written escapes and comments. SQL comments start with
// "--", Cypher ones with "//".
size_t skip_lead(std::string_view s, std::string_view line_comment) {
  size_t i = 0;
  // Repeats until a pass moves nothing, since blanks, escapes and comments may follow one another
  // in any order.
  for (;;) {
    size_t was = i;
    while (i < s.size() && (is_ws(s[i]) || s[i] == '(')) ++i;
    if (i + 1 < s.size() && s[i] == '\\' && (s[i + 1] == 'n' || s[i + 1] == 'r' || s[i + 1] == 't'))
      i += 2;
    if (s.substr(i).starts_with(line_comment)) {
      size_t lf = s.find('\n', i);
      // Stops on the line feed, which the next pass skips as a blank. An unclosed block comment
      // runs to the end, so the literal counts as empty.
      i = lf == std::string_view::npos ? s.size() : lf;
    } else if (s.substr(i).starts_with("/*")) {
      size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
    }
    if (i == was) return i;
  }
}

std::string_view body_of(std::string_view text, const LiteralSpan& s) {
  return text.substr(s.body_start, s.body_end - s.body_start);
}

// The first literal of the run whose content is not empty after its lead: (content, lead).
std::optional<std::pair<std::string_view, size_t>> first_content(std::string_view text,
                                                                  const LiteralScan& scan,
                                                                  const LiteralRun& run,
                                                                  std::string_view comment) {
  // Literals holding only blanks or comments are passed over, so a statement that starts in the
  // second literal of a run is still judged by its verb. The returned lead is always inside the
  // returned body.
  for (size_t i = run.begin; i < run.end; ++i) {
    std::string_view body = body_of(text, scan.spans[i]);
    size_t lead = skip_lead(body, comment);
    if (lead < body.size()) return std::pair{body, lead};
  }
  return std::nullopt;
}

// Tells prose from statements: `Select an item from the list.` has the verb and a FROM, but ends
// in a full stop.
bool ends_in_sentence_stop(std::string_view s) {
  std::string_view t = s;
  while (!t.empty() && is_ws(t.back())) t.remove_suffix(1);
  return !t.empty() && (t.back() == '!' || t.back() == '.');
}

// ---- SQL --------------------------------------------------------------------------------

constexpr std::string_view kSqlVerbs[] = {"DROP",   "WITH",   "MERGE",   "ALTER",
                                          "CREATE", "DELETE", "INSERT",  "SELECT",
                                          "UPDATE", "REPLACE", "TRUNCATE"};
constexpr std::string_view kCreateModifiers[] = {
    "OR",     "REPLACE",   "GLOBAL",       "LOCAL",    "TEMP",    "TEMPORARY",   "UNLOGGED",
    "VIRTUAL", "UNIQUE",   "CLUSTERED",    "NONCLUSTERED", "FULLTEXT", "SPATIAL", "MATERIALIZED"};

template <size_t N>
bool one_of(const Word& w, const std::string_view (&words)[N]) {
  for (auto k : words)
    if (w.is(k)) return true;
  return false;
}

// MySQL's modifiers between a verb and INTO or FROM (`INSERT LOW_PRIORITY IGNORE INTO t`,
// `DELETE QUICK FROM t`).
constexpr std::string_view kDmlModifiers[] = {"LOW_PRIORITY", "HIGH_PRIORITY", "DELAYED", "QUICK", "IGNORE"};

// Decides whether the text reads as a statement by demanding the verb's companion word, because
// the verbs are common English words too. It looks at the shape only and does not parse.
bool verb_statement(std::string_view m) {
  size_t lead = skip_lead(m, "--");
  Word w1 = word_from(m, lead);
  if (w1.text.empty()) return false;
  Word w2 = next_word(m, w1.end);
  // After the loop w2 is the first word that is not a modifier: for `INSERT LOW_PRIORITY IGNORE
  // INTO t` it is `INTO`.
  for (int k = 0; k < 3 && one_of(w2, kDmlModifiers); ++k) w2 = next_word(m, w2.end);
  Word w3 = next_word(m, w2.end), w4 = next_word(m, w3.end);
  bool ok = false;
  // A bare TRUNCATE without TABLE counts only in capitals, which leaves out `truncate text` in
  // prose. For `INSERT OR REPLACE INTO t` the OR is w2 and INTO is w4. SELECT and UPDATE accept
  // their FROM or SET at any later point.
  if (w1.is("DROP") || w1.is("ALTER")) ok = w2.is("TABLE");
  else if (w1.is("TRUNCATE")) ok = w2.is("TABLE") || (!w2.text.empty() && w1.text == "TRUNCATE");
  else if (w1.is("MERGE") || w1.is("REPLACE")) ok = w2.is("INTO");
  else if (w1.is("DELETE")) ok = w2.is("FROM");
  else if (w1.is("INSERT"))
    ok = w2.is("INTO") || (w2.is("OR") && w4.is("INTO")) || (w2.is("IGNORE") && w3.is("INTO"));
  else if (w1.is("SELECT")) ok = has_whole_word(m, w1.end, "FROM");
  else if (w1.is("UPDATE")) ok = has_whole_word(m, w1.end, "SET");
  else if (w1.is("CREATE")) {
    Word w = w2;
    // Skips up to four modifiers to reach the object: `CREATE OR REPLACE VIEW v` passes OR and
    // REPLACE, then stops at VIEW. Other objects, such as functions, are refused.
    for (int k = 0; k < 4; ++k) {
      if (w.text.size() > 15) return false;
      if (!one_of(w, kCreateModifiers)) break;
      w = next_word(m, w.end);
    }
    ok = w.is("TABLE") || w.is("VIEW") || w.is("INDEX");
  } else if (w1.is("WITH")) {
    // WITH is an everyday word, so it counts only when a common table expression's name can be
    // read after it.
    ok = cte_name_at(m, w1.end).has_value();
  }
  return ok && !ends_in_sentence_stop(m);
}

// Only the parenthesised sub-selects of the text, the rest blanked (line feeds kept).
std::string sub_selects_only(const std::string& m) {
  // The result is as long as the input, so an offset found in it still maps to the source through
  // the candidate's pieces.
  std::string out(m.size(), ' ');
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i] == '\n') out[i] = '\n';
  for (size_t i = 0; i < m.size();) {
    if (m[i] != '(') { ++i; continue; }
    size_t j = skip_ws(m, i + 1);
    // The comparison is exact, so only a capital SELECT marks a sub-select. This matches
    // has_select_subquery, which let the text in.
    if (m.compare(j, 6, "SELECT") != 0 || (j + 6 < m.size() && is_word(m[j + 6]))) { ++i; continue; }
    int depth = 0;
    size_t k = i;
    for (; k < m.size(); ++k) {
      if (m[k] == '(') ++depth;
      else if (m[k] == ')' && --depth == 0) break;
    }
    // A sub-select that never closes is kept to the end of the text; the minimum covers that case.
    size_t end = std::min(m.size(), k + 1);
    for (size_t p = i; p < end; ++p) out[p] = m[p];
    // Continues after the whole group, since sub-selects nested in it were copied along.
    i = end;
  }
  if (!vesk::text::valid_utf8(out)) return m;
  return out;
}

// Finds `%q`, `%v` and `%w`, also with a `+` or `#` flag as in `%+v`. Such text is a template
// whose table names may not be real; `%s` does not count.
bool has_format_placeholder(std::string_view s) {
  for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 1)) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '#')) ++j;
    if (j < s.size() && (s[j] == 'q' || s[j] == 'v' || s[j] == 'w')) return true;
  }
  return false;
}

// `pieces` maps offsets in `text` back to the source file, so any change to `text` must keep its
// length.
struct SqlCandidate {
  std::string text;
  PieceMap pieces;
};

// Bytes that may belong to a quoted or dotted name. They let reference_mode step back from inside
// `"public"."users"` to where the whole name starts.
constexpr bool is_name_byte(char c) {
  return is_word(c) || c == '"' || c == '$' || c == '.' || c == '[' || c == '\\' || c == ']' ||
         c == '`';
}

// The mirror of word_from: passes blanks backwards from `end`, then takes the word before them.
// When some other byte stands there the word is empty.
Word word_ending_at(std::string_view s, size_t end) {
  size_t i = end;
  while (i > 0 && is_ws(s[i - 1])) --i;
  size_t e = i;
  while (i > 0 && is_word(s[i - 1])) --i;
  return {i, e, s.substr(i, e - i)};
}

// Works out read or write from the words in front of the name, reading backwards. A name with
// something else before it, such as the comma in `FROM a, b`, gets none.
AccessMode reference_mode(std::string_view s, size_t pos) {
  size_t i = pos;
  while (i > 0 && is_name_byte(s[i - 1])) --i;
  Word w = word_ending_at(s, i);
  // `UPDATE ONLY t` and `JOIN LATERAL t` put a word between the keyword and the name; stepping
  // over it exposes the keyword.
  if (w.is("ONLY") || w.is("LATERAL")) w = word_ending_at(s, w.start);
  // Statement modifiers stand between a verb and its table (`UPDATE LOW_PRIORITY t`,
  // `UPDATE OR REPLACE t`, `DELETE QUICK FROM t`).
  auto verb_before = [&](Word v) {
    // Each round removes one modifier. In `UPDATE OR REPLACE t` the word is REPLACE with OR before
    // it, so the lambda jumps to UPDATE, and the next round finds nothing more to remove.
    for (int k = 0; k < 3; ++k) {
      Word prev = word_ending_at(s, v.start);
      if (prev.is("OR") && !v.text.empty()) v = word_ending_at(s, prev.start);
      else if (one_of(v, kDmlModifiers)) v = prev;
      else break;
    }
    return v;
  };
  w = verb_before(w);
  if (w.is("JOIN")) return AccessMode::read;
  if (w.is("INTO") || w.is("UPDATE")) return AccessMode::write;
  // FROM alone does not settle the mode. In `DELETE QUICK FROM t` the word before FROM is QUICK,
  // which verb_before passes to reach DELETE, so it is a write; `SELECT x FROM t` is a read.
  if (w.is("FROM")) return verb_before(word_ending_at(s, w.start)).is("DELETE") ? AccessMode::write : AccessMode::read;
  return AccessMode::none;
}

// ---- the working state -----------------------------------------------------------------

struct Report {
  std::vector<std::pair<std::string, uint64_t>> tables;  // name, source offset of first sighting
  std::vector<std::string> collections;
  uint64_t sql = 0, ctes = 0, rejected_fn = 0, rejected_fmt = 0;
  uint64_t needles = 0, kept = 0, rejected_nonliteral = 0, rejected_shape = 0;

  // Keeps the first offset of each name and the order in which names were first seen.
  void see_table(std::string_view name, uint64_t offset) {
    for (const auto& t : tables)
      if (t.first == name) return;
    tables.emplace_back(std::string(name), offset);
  }
};

// Takes add_entity's result as it is: a refused name arrives as none and is ignored, and an id is
// listed once however often it is declared.
void declare(DataEntityScan& scan, std::optional<graph::NodeId> id) {
  if (!id) return;
  auto& d = scan.out.declared;
  if (std::find(d.begin(), d.end(), *id) == d.end()) d.push_back(*id);
}

// Accesses are not merged, unlike declarations: each use of a table keeps its own offset and mode.
void access(DataEntityScan& scan, std::optional<graph::NodeId> id, uint64_t offset, AccessMode mode) {
  if (id) scan.out.accesses.push_back({*id, offset, mode});
}

std::vector<SqlCandidate> sql_candidates(std::string_view text, const LiteralScan& lits, Report& r) {
  std::vector<SqlCandidate> out;
  RunState st;
  while (auto run = next_literal_run(st, lits)) {
    auto first = first_content(text, lits, *run, "--");
    if (!first) continue;
    Word w = word_from(first->first, first->second);
    // The cheap test of the first word comes before the run is joined and masked, as most literals
    // of a file are no SQL.
    bool verb = w.text.size() <= 15 && one_of(w, kSqlVerbs);
    if (!verb) {
      // Text that does not start with a verb may still hold a sub-select, for instance a filter
      // fragment like `id IN (SELECT id FROM t)`.
      bool sub = false;
      for (size_t i = run->begin; i < run->end && !sub; ++i)
        sub = has_select_subquery(body_of(text, lits.spans[i]));
      if (!sub) continue;
    }
    auto [joined, pieces] = join_run(text, lits, *run);
    // Both steps must keep the length of the text, because offsets in the result are later looked
    // up in `pieces`.
    std::string masked = mask_sql_text(blank_escapes(joined));
    std::string cand;
    if (verb) {
      if (!verb_statement(masked)) continue;
      cand = std::move(masked);
    } else {
      // Tested again on the joined, masked text, since the first look saw only the raw literals.
      // Only the sub-selects are then kept, so words around them cannot be read as table
      // references.
      if (!has_select_subquery(masked) || ends_in_sentence_stop(masked)) continue;
      cand = sub_selects_only(masked);
    }
    if (has_format_placeholder(cand)) {
      ++r.rejected_fmt;
      continue;
    }
    ++r.sql;
    out.push_back({std::move(cand), std::move(pieces)});
  }
  return out;
}

void sql_in_literals(std::string_view text, const LiteralScan& lits, DataEntityScan& scan, Report& r) {
  auto cands = sql_candidates(text, lits, r);
  // References are read from all candidates before any DDL. A table that is both created and
  // queried keeps one node, because add_entity returns the same id the second time.
  for (const auto& c : cands) {
    auto refs = table_references(c.text);
    r.ctes += refs.cte_count;
    r.rejected_fn += refs.skipped;
    for (const auto& ref : refs.references) {
      uint64_t src = source_offset(c.pieces, ref.offset);
      r.see_table(ref.name, src);
      access(scan, add_entity(scan, DataStoreKind::sql, ref.name), src,
             reference_mode(c.text, ref.offset));
    }
  }
  for (const auto& c : cands) {
    for (const auto& st : scan_ddl_statements(c.text)) {
      // The statement carries no offset, so the first place where the name occurs in the text
      // stands in for it, or offset 0 when it does not occur there as written. This serves the
      // debug list only.
      size_t at = c.text.find(st.table);
      r.see_table(st.table, source_offset(c.pieces, at == std::string::npos ? 0 : at));
      // Creating or altering a table declares it and records no access.
      declare(scan, add_entity(scan, DataStoreKind::sql, st.table));
    }
  }
}

// ---- store declarations -----------------------------------------------------------------

// A quoted literal at `i` whose content is non-empty and holds no line break or backslash.
std::optional<std::string_view> simple_literal(std::string_view s, size_t i) {
  if (i >= s.size() || !is_quote(s[i])) return std::nullopt;
  char q = s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    char c = s[j];
    // An escape or line break refuses the literal instead of being decoded, so the returned view
    // is exactly the name as written.
    if (c == '\n' || c == '\r' || c == '\\') return std::nullopt;
    if (c == q) {
      if (j == i + 1) return std::nullopt;
      return s.substr(i + 1, j - i - 1);
    }
  }
  return std::nullopt;
}

size_t skip_space_tab(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// After a name: optional ": type" up to "=", then "=" not followed by "=". The offset after
// the "=", or none.
std::optional<size_t> assignment_after(std::string_view s, size_t i) {
  i = skip_space_tab(s, i);
  if (i < s.size() && s[i] == ':') {
    // The annotation may hold anything up to the `=` but must stay on its line. For
    // `__tablename__: str = "users"` the result is the offset just after the `=`.
    size_t j = s.find_first_of("=\n", i + 1);
    if (j == std::string_view::npos || s[j] == '\n') return std::nullopt;
    i = j;
  }
  if (i >= s.size() || s[i] != '=' || (i + 1 < s.size() && s[i + 1] == '=')) return std::nullopt;
  return i + 1;
}

void keep_names(DataEntityScan& scan, Report& r, DataStoreKind store,
                const std::vector<std::string>& names) {
  for (const auto& n : names) {
    // Counts only. add_entity repeats the same test and returns none for a bad name, which declare
    // then ignores.
    if (is_implausible_name(n)) ++r.rejected_shape;
    else ++r.kept;
    declare(scan, add_entity(scan, store, n));
  }
}

constexpr std::string_view kTableNameNeedles[] = {"__tablename__", "db_table"};

void table_name_attributes(std::string_view s, DataEntityScan& scan, Report& r, const NeedlePresence* needles) {
  std::vector<std::string> names;
  for (std::string_view needle : kTableNameNeedles) {
    if (!holds(needles, s, needle)) continue;
    for (size_t at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + needle.size())) {
      ++r.needles;
      auto eq = assignment_after(s, at + needle.size());
      auto lit = eq ? simple_literal(s, skip_space_tab(s, *eq)) : std::nullopt;
      // A variable or a call in place of the literal is counted and skipped; its value is not
      // guessed.
      if (!lit) { ++r.rejected_nonliteral; continue; }
      if (auto t = sql_table_name(*lit)) names.push_back(std::move(*t));
      else ++r.rejected_shape;
    }
  }
  keep_names(scan, r, DataStoreKind::sql, names);
}

// One group of needles that share the rules for what may precede and follow them. The names they
// yield all go to the nosql store.
struct NeedleFamily {
  std::span<const std::string_view> needles;
  bool blanks_with_lines;  // pass over line breaks too, not only spaces and tabs
  bool word_bounded;       // a needle inside a longer identifier is ignored
  // The store the names belong to must be named in the file (any of these), else the needles
  // name tables of a store not known: none is guessed. Empty: no such condition.
  std::span<const std::string_view> store_named = {};
};

constexpr std::string_view kMongooseModels[] = {"mongoose.model(", "models.model("};
constexpr std::string_view kDynamoTableNames[] = {"TableName:", "TableName =", "TableName="};
// Spellings are listed one by one because the search is case-sensitive.
constexpr std::string_view kDynamoWords[] = {"DynamoDB", "dynamodb", "DynamoDb", "Dynamodb"};
constexpr std::string_view kDynamoTables[] = {"dynamodb.Table("};
constexpr NeedleFamily kFamilies[] = {
    {kMongooseModels, true, false},
    // `TableName` is DynamoDB's word; in a file that never names DynamoDB it is another store's.
    {kDynamoTableNames, false, true, kDynamoWords},
    {kDynamoTables, true, false}};

void literal_family(std::string_view s, DataEntityScan& scan, Report& r, const NeedleFamily& fam,
                    const NeedlePresence* needles) {
  std::vector<std::string> names;
  // Checked once for the whole file before any needle is searched, so without the store's name the
  // family adds neither names nor counts.
  if (fam.store_named.size() != 0 &&
      std::none_of(fam.store_named.begin(), fam.store_named.end(),
                   [&](std::string_view w) { return holds(needles, s, w); }))
    return;
  for (auto needle : fam.needles) {
    if (!holds(needles, s, needle)) continue;
    for (size_t at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + needle.size())) {
      if (fam.word_bounded && at > 0 && is_name(s[at - 1])) continue;
      ++r.needles;
      // For the families that pass line breaks, the literal may stand on the line below, as in
      // `mongoose.model(` followed by `"User"` on its own line.
      size_t i = at + needle.size();
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' ||
                              (fam.blanks_with_lines && (s[i] == '\n' || s[i] == '\r'))))
        ++i;
      if (auto lit = simple_literal(s, i)) names.emplace_back(*lit);
      else ++r.rejected_nonliteral;
    }
  }
  keep_names(scan, r, DataStoreKind::nosql, names);
}

// The name assignment of a document class's indented settings block, within 256 bytes.
constexpr std::string_view kSettingsNeedle = "class Settings:";

void settings_blocks(std::string_view s, DataEntityScan& scan, Report& r, const NeedlePresence* needles) {
  constexpr std::string_view kNeedle = kSettingsNeedle;
  constexpr size_t kWindow = 256;
  if (!holds(needles, s, kNeedle)) return;
  std::vector<std::string> names;
  for (size_t at = s.find(kNeedle); at != std::string_view::npos; at = s.find(kNeedle, at + kNeedle.size())) {
    ++r.needles;
    // Finds the start of the class line and measures its indentation in bytes, a tab counting as
    // one. The body is recognised by being indented deeper than this.
    size_t line_start = s.rfind('\n', at);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t indent = 0;
    while (line_start + indent < at && (s[line_start + indent] == ' ' || s[line_start + indent] == '\t'))
      ++indent;
    size_t from = at + kNeedle.size();
    // Moves the window's end back to a character boundary, so a multi-byte character is not cut in
    // half.
    size_t to = floor_char_boundary(s, std::min(s.size(), from + kWindow));
    std::string_view win = s.substr(from, to - from);
    bool done = false;
    // The bound includes `win.size()` so that a last line without a line feed is read too; setting
    // `p` one past it ends the loop.
    for (size_t p = 0; p <= win.size() && !done;) {
      size_t lf = win.find('\n', p);
      std::string_view line = win.substr(p, lf == std::string_view::npos ? win.size() - p : lf - p);
      if (line.ends_with('\r')) line.remove_suffix(1);
      p = lf == std::string_view::npos ? win.size() + 1 : lf + 1;
      size_t k = skip_space_tab(line, 0);
      // Blank and comment lines are passed before the indentation test, so an unindented comment
      // does not end the block.
      if (k >= line.size() || line[k] == '#') continue;
      // A line no deeper than the class line ends the block. With the class at 4 and `name =
      // "users"` at 8 the line is read; a line at 4 means that no name was set.
      if (k <= indent) { ++r.rejected_nonliteral; done = true; break; }
      std::string_view rest = line.substr(k);
      // The word must be exactly `name`; `names` and longer words are other attributes.
      if (!rest.starts_with("name") || (rest.size() > 4 && is_word(rest[4]))) continue;
      auto eq = assignment_after(rest, 4);
      if (!eq) continue;
      size_t v = skip_space_tab(rest, *eq);
      if (v >= rest.size()) { ++r.rejected_nonliteral; done = true; break; }
      if (auto lit = simple_literal(rest, v)) names.emplace_back(*lit);
      else ++r.rejected_nonliteral;
      done = true;
    }
    // The window ended without a name or an outdented line. Each needle thus adds either one name
    // or one nonliteral count.
    if (!done) ++r.rejected_nonliteral;
  }
  keep_names(scan, r, DataStoreKind::nosql, names);
}

void migrations_in_code(std::string_view s, DataEntityScan& scan, const NeedlePresence* needles) {
  auto entries = migrations::scan_migration_dsls(s, needles);
  // Tables named in migrations are declared in the sql store without an access, and share their
  // node with the same table found in a string literal.
  for (const auto& e : entries) declare(scan, add_entity(scan, DataStoreKind::sql, e.table));
  for (auto& line : migrations::report_dsl_lines(entries)) scan.out.lines.push_back(std::move(line));
}

void mongo_collections(std::string_view s, DataEntityScan& scan, Report& r, const NeedlePresence* needles) {
  auto found = mongo_collection_accesses(s, collection_call_sites(s, needles));
  // The sites come grouped by needle; sorting fixes the order in which nodes and accesses are
  // added.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.offset < b.offset; });
  for (const auto& m : found) {
    if (std::find(r.collections.begin(), r.collections.end(), m.name) == r.collections.end())
      r.collections.push_back(m.name);
    // Recorded for each call, even when the mode is none, while the debug list above keeps a name
    // once.
    access(scan, add_entity(scan, DataStoreKind::nosql, m.name), m.offset, m.mode);
  }
}

// ---- Cypher -----------------------------------------------------------------------------

constexpr std::string_view kClauseWords[] = {"USE",    "CALL",   "WITH",   "MATCH",
                                             "MERGE",  "UNWIND", "CREATE", "OPTIONAL"};

// A node label with its offset in the source file, not in the joined text, and the mode of the
// clause it stood in.
struct Label {
  std::string name;
  uint64_t offset = 0;
  AccessMode mode = AccessMode::none;
};

struct CypherCandidate {
  std::string text;
  PieceMap pieces;
  size_t start = 0, end = 0;  // source span of the run
};

// A clause word MATCH/MERGE (or CREATE) followed by white space and "(" at or after `from`.
bool later_pattern_clause(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    // Only the first byte of a word starts a comparison, so a clause name inside a longer word is
    // not seen.
    if (!is_word(s[i]) || (i > 0 && is_word(s[i - 1]))) continue;
    Word w = word_from(s, i);
    if (w.is("MATCH") || w.is("MERGE") || w.is("CREATE")) {
      if (w.end < s.size() && is_ws(s[w.end])) {
        size_t k = skip_ws(s, w.end);
        if (k < s.size() && s[k] == '(') return true;
      }
    }
    // The loop's increment moves on to `w.end`. The word is not empty here, so the scan always
    // advances.
    i = w.end - 1;
  }
  return false;
}

// Accepts text only when a pattern follows the clause, since SQL and English share these words.
// `WITH x AS (SELECT 1)` fails for lack of a later MATCH, MERGE or CREATE pattern; `UNWIND $rows
// AS r MERGE (n:User)` passes.
bool cypher_statement(std::string_view s) {
  size_t lead = skip_lead(s, "//");
  Word w = word_from(s, lead);
  if (w.text.empty()) return false;
  if (w.is("OPTIONAL")) {
    w = next_word(s, w.end);
    if (!w.is("MATCH")) return false;
  }
  if (w.is("MATCH") || w.is("MERGE") || w.is("CREATE")) {
    if (w.end >= s.size() || !is_ws(s[w.end])) return false;
    size_t i = skip_ws(s, w.end);
    if (i < s.size() && s[i] == '(') return true;
    Word v = word_from(s, i);
    // With no parenthesis the text must bind a path, as in `MATCH p = (a)`. `CREATE TABLE t (`
    // fails because `t`, not `=`, follows the word.
    if (v.text.empty() || (v.text[0] >= '0' && v.text[0] <= '9') || v.end >= s.size()) return false;
    size_t k = skip_ws(s, v.end);
    return k + 1 < s.size() && s[k] == '=' && s[k + 1] != '=';
  }
  if (w.is("USE") || w.is("CALL") || w.is("WITH") || w.is("UNWIND"))
    return w.end < s.size() && later_pattern_clause(s, w.end);
  return false;
}

std::vector<CypherCandidate> cypher_candidates(std::string_view text, const LiteralScan& lits) {
  std::vector<CypherCandidate> out;
  RunState st;
  while (auto run = next_literal_run(st, lits)) {
    auto first = first_content(text, lits, *run, "//");
    if (!first) continue;
    Word w = word_from(first->first, first->second);
    if (!one_of(w, kClauseWords)) continue;
    auto [joined, pieces] = join_run(text, lits, *run);
    std::string blanked = blank_escapes(joined);
    if (!cypher_statement(blanked)) continue;
    // `run->end` is exclusive, hence the minus one. The run holds at least one literal, as
    // first_content found content in it.
    out.push_back({std::move(blanked), std::move(pieces), lits.spans[run->begin].start,
                   lits.spans[run->end - 1].end});
  }
  return out;
}

// Walks the text once, remembering the last clause word seen outside parentheses. `MATCH (u:User)
// MERGE (u)-[:KNOWS]->(b:Bot)` gives User as a read and Bot as a write; KNOWS stands in square
// brackets and is no node label.
void cypher_labels(const CypherCandidate& c, std::vector<Label>& labels) {
  std::string_view s = c.text;
  AccessMode mode = AccessMode::none;
  for (size_t i = 0; i < s.size();) {
    char ch = s[i];
    if (ch == '(') {
      // Labels come before the property map. Once a map has been passed, a later colon in the same
      // parentheses is not taken as one.
      bool allowed = true;
      ++i;
      while (i < s.size() && s[i] != ')') {
        char b = s[i];
        if (b == '{') {
          int depth = 0;
          size_t k = i;
          for (; k < s.size(); ++k) {
            if (s[k] == '{') ++depth;
            else if (s[k] == '}' && --depth == 0) break;
          }
          // An unclosed map ends the scan; labels found before it are kept.
          if (k >= s.size()) return;
          i = k + 1;
          allowed = false;
        } else if (b == ':' && allowed) {
          // A doubled colon is passed over whole, so the word after it is not read as a label.
          if (i + 1 < s.size() && s[i + 1] == ':') {
            while (i < s.size() && s[i] == ':') ++i;
            continue;
          }
          Word w = word_from(s, i + 1);
          // Words that are empty, longer than 127 bytes or start with a digit are skipped.
          // `(:A:B)` gives both A and B, since the scan resumes at the second colon.
          if (!w.text.empty() && w.text.size() <= 127 && !(w.text[0] >= '0' && w.text[0] <= '9'))
            labels.push_back({std::string(w.text), source_offset(c.pieces, w.start), mode});
          i = std::max(i + 1, w.end);
        } else {
          ++i;
        }
      }
      if (i < s.size()) ++i;
      continue;
    }
    if (is_word(ch)) {
      Word w = word_from(s, i);
      // `$match`, `n.create`, `:CREATE` and the map key `match:` are names, not clauses, and must
      // leave the mode alone. WHERE, RETURN and other words do not change it either.
      bool clause = !(i > 0 && (s[i - 1] == '$' || s[i - 1] == '.' || s[i - 1] == ':')) &&
                    !(w.end < s.size() && s[w.end] == ':');
      if (clause) {
        if (w.is("MATCH")) mode = AccessMode::read;
        else if (w.is("MERGE") || w.is("CREATE")) mode = AccessMode::write;
      }
      i = w.end;
      continue;
    }
    ++i;
  }
}

uint64_t clause_words_outside(std::string_view s, const std::vector<CypherCandidate>& cands) {
  uint64_t count = 0;
  for (std::string_view word : {std::string_view("MATCH"), std::string_view("MERGE"),
                                std::string_view("CREATE")}) {
    std::string low = vesk::text::ascii_lowered(word);
    // The strict comparison guarantees a byte after the word, which is read below as `after`.
    for (size_t i = 0; i + word.size() < s.size();) {
      bool match = true;
      // Each byte may match in either case, so mixed spellings such as `Match` count as well.
      for (size_t k = 0; k < word.size() && match; ++k) match = s[i + k] == word[k] || s[i + k] == low[k];
      char after = s[i + word.size()];
      if (!match || (i > 0 && is_word(s[i - 1])) || !(after == ' ' || after == '\t' || after == '\n')) {
        ++i;
        continue;
      }
      // Compared with the source span of the whole run, so text between its joined literals counts
      // as inside.
      bool inside = std::any_of(cands.begin(), cands.end(),
                                [&](const CypherCandidate& c) { return i >= c.start && i < c.end; });
      count += !inside;
      i += word.size() + 1;
    }
  }
  return count;
}

uint32_t report_line_of(LineIndex& rows, uint64_t offset) {
  uint32_t row = line_of_offset(rows, offset);
  return row == UINT32_MAX ? row : row + 1;
}

std::string joined_or_dash(const std::vector<std::string>& items) {
  if (items.empty()) return "-";
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out.push_back(',');
    out.append(i);
  }
  return out;
}

}  // namespace

// Guards each name before it becomes a node. `users` and `2024_logs` pass; `2024`, `the` and
// `order items` do not. The length limit is in bytes, not characters.
bool is_implausible_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return true;
  size_t i = 0;
  int32_t first = vesk::text::next_char(name, i);
  if (!(first == '_' || letter_or_digit(first))) return true;
  while (i < name.size()) {
    int32_t cp = vesk::text::next_char(name, i);
    // Hyphen, dot and slash are allowed from the second character on, but not as the first.
    if (!(letter_or_digit(cp) || cp == '_' || cp == '-' || cp == '.' || cp == '/')) return true;
  }
  if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  for (auto w : kFillerWords)
    if (iequals(name, w)) return true;
  return false;
}

std::optional<graph::NodeId> add_entity(DataEntityScan& scan, DataStoreKind store, std::string_view name) {
  if (is_implausible_name(name)) return std::nullopt;
  std::string qname = data_entity_qname(store_word(store), name);
  // The id is worked out before the duplicate test, because a repeated name must still return it:
  // callers attach further accesses and declarations to it.
  graph::NodeId id = graph::node_id(scan.repo, graph::NodeKind::DATA_ENTITY, qname);
  // The store is part of the key, so a table and a collection of the same name become two nodes.
  std::string key(1, char(store));
  key.append(name);
  if (!scan.seen.insert(std::move(key)).second) return id;
  scan.out.nodes.push_back(graph::Node{id, scan.repo, graph::Confidence::Medium, {}});
  graph::define(scan.out.nav, id, name, qname, graph::NodeKind::DATA_ENTITY, scan.module);
  // One edge from the module per entity, however often the name is used; the single uses are in
  // `accesses`.
  scan.out.edges.push_back(
      graph::Edge{scan.module, id, graph::EdgeCategory::ACCESSES_DATA, graph::Confidence::Medium, {}});
  return id;
}

// The first parenthesis followed by a capital SELECT decides: the answer is whether a FROM stands
// anywhere after it. Later sub-selects are not tried.
bool has_select_subquery(std::string_view s) {
  for (size_t i = s.find('('); i != std::string_view::npos; i = s.find('(', i + 1)) {
    size_t j = skip_ws(s, i + 1);
    if (s.compare(j, 6, "SELECT") != 0 || (j + 6 < s.size() && is_word(s[j + 6]))) continue;
    return has_whole_word(s, j + 6, "FROM");
  }
  return false;
}

// Collects the needles that the scans look up through holds(), so that a caller can search for
// them all at once. A needle added to a scan belongs here as well.
std::vector<std::string_view> presence_needles() {
  std::vector<std::string_view> out(std::begin(kTableNameNeedles), std::end(kTableNameNeedles));
  for (const auto& fam : kFamilies) {
    out.insert(out.end(), fam.needles.begin(), fam.needles.end());
    out.insert(out.end(), fam.store_named.begin(), fam.store_named.end());
  }
  out.push_back(kSettingsNeedle);
  migrations::append_marker_needles(out);
  for (auto n : collection_call_needles()) out.push_back(n);
  return out;
}

DataEntityExtraction extract(std::string_view text, graph::NodeId module, graph::RepoId repo,
                             const NeedlePresence* needles) {
  DataEntityScan scan;
  scan.module = module;
  scan.repo = repo;
  Report r;
  const LiteralScan lits = gather_string_literals(text);
  // The order of the scans sets the order of the nodes, as the first scan to meet a name adds it
  // and later ones reuse its id.
  sql_in_literals(text, lits, scan, r);
  table_name_attributes(text, scan, r, needles);
  migrations_in_code(text, scan, needles);
  for (const auto& fam : kFamilies) literal_family(text, scan, r, fam, needles);
  mongo_collections(text, scan, r, needles);
  settings_blocks(text, scan, r, needles);
  bool debug = debug_switches::is_on(debug_switches::Switch::DATA);
  auto& lines = scan.out.lines;
  // Comes after all the scans that raise these counters.
  if (debug && r.needles > 0)
    lines.push_back(fmt::format(
        "[data-entity] decl needles={} kept={} rejected_nonliteral={} rejected_shape={}",
        r.needles, r.kept, r.rejected_nonliteral, r.rejected_shape));

  auto cands = cypher_candidates(text, lits);
  std::vector<Label> labels;
  for (const auto& c : cands) cypher_labels(c, labels);
  if (debug) {
    uint64_t outside = clause_words_outside(text, cands);
    // Reported even without a statement when clause words stand outside the literals, which shows
    // why a file gave no labels.
    if (!cands.empty() || outside > 0) {
      std::vector<std::string> names;
      for (const auto& l : labels)
        if (std::find(names.begin(), names.end(), l.name) == names.end()) names.push_back(l.name);
      std::string list;
      for (const auto& n : names) {
        if (!list.empty()) list.push_back(',');
        list.append(n);
      }
      lines.push_back(fmt::format("[data-entity] cypher statements={} labels={} rejected_outside_literal={}",
                                  cands.size(), list, outside));
    }
  }
  // Not part of the debug branch: labels become graph entities whether or not the lines are
  // wanted.
  for (const auto& l : labels) access(scan, add_entity(scan, DataStoreKind::graph, l.name), l.offset, l.mode);

  if (debug && (r.sql > 0 || !r.collections.empty() || r.rejected_fn > 0 || r.rejected_fmt > 0)) {
    std::vector<std::string> tables;
    // The line index is built only when the tables are to be printed, as it serves nothing else.
    LineIndex rows = make_line_index(text);
    for (const auto& [name, off] : r.tables) tables.push_back(fmt::format("{}@{}", name, report_line_of(rows, off)));
    lines.push_back(fmt::format(
        "[data-entity] literals={} sql={} tables={} ctes={} collections={} rejected_fn={} rejected_fmt={}",
        lits.spans.size(), r.sql, joined_or_dash(tables), r.ctes, joined_or_dash(r.collections),
        r.rejected_fn, r.rejected_fmt));
  }
  // A member of a local is not moved on its own when returned, so the explicit move avoids copying
  // the vectors.
  return std::move(scan.out);
}

// Reads a whole file as SQL, with no literals to gather and no offsets to map back. Only nodes,
// edges and navigation leave it; accesses and declarations are not filled in.
SqlFileExtraction extract_sql_file(std::string_view text, std::string_view path, graph::NodeId module,
                                   graph::RepoId repo) {
  // Catalog and information-schema names are the database's own, not the application's.
  constexpr std::string_view kCatalogViews[] = {
      "views",    "tables", "columns", "schemata", "routines", "triggers", "key_column_usage",
      "table_constraints", "constraint_column_usage", "referential_constraints"};
  std::string masked = mask_sql_text(text);
  DataEntityScan scan;
  scan.module = module;
  scan.repo = repo;
  SqlFileExtraction out;
  for (const auto& st : scan_ddl_statements(masked)) {
    // Keeps each verb once, in order of first use.
    if (std::find(out.ddl.begin(), out.ddl.end(), st.verb) == out.ddl.end()) out.ddl.push_back(st.verb);
    add_entity(scan, DataStoreKind::sql, st.table);
  }
  std::string_view m = masked;
  // Statements are read one by one, so that words of one do not affect the references of the next.
  // The text after the last semicolon is read too.
  for (size_t start = 0;;) {
    size_t semi = m.find(';', start);
    std::string_view piece = m.substr(start, semi == std::string_view::npos ? m.npos : semi - start);
    for (const auto& ref : table_references(piece).references) {
      std::string low = vesk::text::ascii_lowered(ref.name);
      // Names with these prefixes belong to PostgreSQL's and SQLite's own catalogs. The test uses
      // the lowered name, but the entity keeps its spelling.
      if (low.starts_with("pg_") || low.starts_with("sqlite_")) continue;
      if (std::find(std::begin(kCatalogViews), std::end(kCatalogViews), low) != std::end(kCatalogViews))
        continue;
      add_entity(scan, DataStoreKind::sql, ref.name);
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  // The framework is judged by the path alone; a file that fits none is `raw`.
  out.framework = migrations::sql_migration_framework(path).value_or("raw");
  out.nodes = std::move(scan.out.nodes);
  out.edges = std::move(scan.out.edges);
  out.nav = std::move(scan.out.nav);
  return out;
}

}  // namespace vesk::parsers::code::extractors::data_entities
