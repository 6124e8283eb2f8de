// SQL text readers shared by the literal scan and the migration files: object names, the DDL
// statement scan, the masker of literals and comments, CTE names and the table references of
// one statement. Forward byte scans with bounded look-ahead; ASCII tests only.
#include <algorithm>
#include <array>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::data_entities {
namespace {

using vesk::text::iequals;

// Names that are SQL syntax, never tables: reading them would turn "FROM (" or "JOIN ONLY x"
// fragments into entities.
constexpr std::array<std::string_view, 46> kSqlWords = {
    "SELECT", "WHERE",   "AND",     "OR",      "IF",       "EXISTS",   "NULL",   "TRUE",
    "FALSE",  "FROM",    "JOIN",    "INTO",    "LATERAL",  "SET",      "ONLY",   "VALUES",
    "UNNEST", "DUAL",    "TABLE",   "ALL",     "ANY",      "AS",       "CASCADE", "CASE",
    "CROSS",  "DEFAULT", "DISTINCT", "EACH",   "FOR",      "FULL",     "INNER",  "LEFT",
    "NATURAL", "NO",     "NOT",     "NOWAIT",  "OF",       "ON",       "OUTER",  "RESTRICT",
    "RIGHT",  "ROW",     "SKIP",    "STRICT",  "USING",    "WITH"};

// MySQL's and SQLite's statement modifiers, written between a verb and its table
// (`UPDATE LOW_PRIORITY IGNORE t`, `UPDATE OR REPLACE t`): words of the statement, not its table.
constexpr std::array<std::string_view, 6> kVerbModifiers = {"LOW_PRIORITY", "HIGH_PRIORITY", "DELAYED",
                                                            "IGNORE",       "QUICK",         "OR"};

// Words after which UPDATE is a clause, not a statement: a referential action (`ON UPDATE
// CASCADE`), MySQL's upsert (`ON DUPLICATE KEY UPDATE hits = hits + 1`, whose list is columns),
// a row lock (`FOR UPDATE`, `FOR NO KEY UPDATE`), PostgreSQL's `DO UPDATE SET` and a trigger's
// event (`BEFORE UPDATE ON t`, `INSTEAD OF UPDATE`).
constexpr std::array<std::string_view, 7> kUpdateClauseLeads = {"ON", "KEY", "FOR", "DO", "BEFORE", "AFTER", "OF"};

// Aliases kept per statement for the association test: a bound on its cost per JOIN.
constexpr size_t kAliasCap = 64;

// A slice of the scanned text with its byte offsets. Where no word stands, text is empty and start
// equals end, so is() fails for every keyword and parsing can still go on from end.
struct SqlWord {
  size_t start = 0, end = 0;
  std::string_view text;
  bool is(std::string_view kw) const { return text.size() == kw.size() && iequals(text, kw); }
};

size_t skip_sql_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// Blanks before the word are passed, so callers chain words by handing in the previous word's end.
SqlWord word_at(std::string_view s, size_t i) {
  i = skip_sql_blanks(s, i);
  size_t e = i;
  while (e < s.size() && is_word(s[e])) ++e;
  // An offset past the end gives an empty word; without the min, substr would throw out_of_range.
  return {i, e, s.substr(std::min(i, s.size()), e - i)};
}

bool any_of_words(const SqlWord& w, std::initializer_list<std::string_view> kws) {
  for (auto k : kws)
    if (w.is(k)) return true;
  return false;
}

struct Keyword {
  std::string_view needle, verb;
};
constexpr Keyword kDdlKeywords[] = {
    {"CREATE", "create"}, {"ALTER", "alter"}, {"DROP", "drop"}, {"TRUNCATE", "truncate"}};

// Next occurrence of an upper-case needle whose bytes may each be lower case.
size_t find_keyword(std::string_view s, std::string_view needle, size_t from) {
  // The needle must not be empty, since its first byte is read unchecked. Matches inside longer
  // words are returned too; scan_ddl_statements tests the word boundaries.
  char up = needle[0], low = vesk::text::ascii_lower(up);
  for (size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (s[i] != up && s[i] != low) continue;
    bool ok = true;
    for (size_t k = 1; k < needle.size() && ok; ++k)
      ok = s[i + k] == needle[k] || s[i + k] == vesk::text::ascii_lower(needle[k]);
    if (ok) return i;
  }
  return std::string_view::npos;
}

constexpr bool is_space_tab(char c) { return c == ' ' || c == '\t'; }

// TRUNCATE without TABLE takes a name only where the statement plainly ends.
bool truncate_name_ends(std::string_view s, size_t after, bool upper) {
  size_t i = after;
  while (i < s.size() && is_space_tab(s[i])) ++i;
  if (i < s.size() && s[i] == ';') return true;
  // A verb not written wholly in capitals counts only before a semicolon: "truncate users" at the
  // end of the text is refused, "TRUNCATE users" is accepted.
  if (!upper) return false;
  if (i >= s.size()) return true;
  char c = s[i];
  if (c == '"' || c == '\'' || c == ')' || c == ',' || c == '\\' || c == '`') return true;
  return any_of_words(word_at(s, i), {"restart", "cascade", "continue", "restrict"});
}

// Tells a statement from prose by what follows the name: "create table that holds" is refused
// because "holds" is not in the list, while "create table users (" passes. The end of the text
// also passes.
bool create_name_ends(std::string_view s, size_t after) {
  size_t i = skip_sql_blanks(s, after);
  if (i >= s.size()) return true;
  char c = s[i];
  if (c == '"' || c == '\'' || c == '(' || c == ')' || c == ',' || c == ';' || c == '\\' ||
      c == '`')
    return true;
  return any_of_words(word_at(s, i),
                      {"as", "of", "like", "copy", "with", "clone", "using", "select", "partition"});
}

// A name that sql_table_name refuses adds nothing, and the caller's list goes on to its next name.
void push_table(std::vector<DdlStatement>& out, std::string_view verb, std::string_view name) {
  if (auto t = sql_table_name(name)) out.push_back({verb, std::move(*t)});
}

// Records the table an index is built on, not the index: "CREATE INDEX idx ON ONLY users (email)"
// yields verb "index" and table "users".
void index_path(std::string_view s, size_t pos, std::vector<DdlStatement>& out) {
  SqlWord w = word_at(s, pos);
  if (w.is("concurrently")) pos = w.end, w = word_at(s, pos);
  if (w.is("if")) {
    SqlWord n = word_at(s, w.end);
    if (!n.is("not")) return;
    SqlWord e = word_at(s, n.end);
    if (!e.is("exists")) return;
    pos = e.end, w = word_at(s, pos);
  }
  // The index name is optional, so ON may come directly after INDEX; otherwise a name must be read
  // first and ON must follow it.
  if (w.is("on")) {
    pos = w.end;
  } else {
    auto name = read_qualified_name(s, pos);
    if (!name) return;
    SqlWord on = word_at(s, name->second);
    if (!on.is("on")) return;
    pos = on.end;
  }
  if (SqlWord only = word_at(s, pos); only.is("only")) pos = only.end;
  auto table = read_qualified_name(s, pos);
  if (!table) return;
  size_t i = skip_sql_blanks(s, table->second);
  // A column list or a USING clause must follow the table; anything else is not taken as an index
  // definition.
  if (!(i < s.size() && s[i] == '(') && !word_at(s, i).is("using")) return;
  push_table(out, "index", table->first);
}

void ddl_occurrence(std::string_view s, const Keyword& kw, size_t at,
                    std::vector<DdlStatement>& out) {
  bool truncate = kw.verb == "truncate", create = kw.verb == "create";
  size_t kw_end = at + kw.needle.size();
  SqlWord first = word_at(s, kw_end);
  if (create && first.is("or")) {
    SqlWord r = word_at(s, first.end);
    if (!r.is("replace")) return;
    first = word_at(s, r.end);
  }
  // w runs ahead over index modifiers while first stays put, because the table branch below has to
  // restart from the word after the verb.
  SqlWord w = first;
  while (any_of_words(w, {"unique", "spatial", "fulltext", "clustered", "nonclustered"}))
    w = word_at(s, w.end);
  if (w.is("index")) return index_path(s, w.end, out);

  SqlWord t = first;
  if (t.is("local") || t.is("global")) t = word_at(s, t.end);
  if (any_of_words(t, {"temp", "temporary", "virtual", "unlogged"})) t = word_at(s, t.end);
  bool has_table = t.is("table");
  size_t pos;
  // Only TRUNCATE may leave out TABLE, so its name search starts right after the verb. Other verbs
  // without TABLE, such as CREATE VIEW, end here.
  if (has_table) pos = t.end;
  else if (truncate) pos = kw_end;
  else return;
  if (SqlWord iff = word_at(s, pos); iff.is("if")) {
    SqlWord n = word_at(s, iff.end);
    if (n.is("not")) n = word_at(s, n.end);
    if (!n.is("exists")) return;
    pos = n.end;
  }
  if (SqlWord only = word_at(s, pos); only.is("only")) pos = only.end;
  bool upper = s.substr(at, kw.needle.size()) == kw.needle;
  // DROP and TRUNCATE take comma lists, CREATE and ALTER stop after one name. "TRUNCATE a, b;"
  // records a, since a comma may follow an upper-case verb's name, then b before the semicolon.
  for (;;) {
    auto name = read_qualified_name(s, pos);
    if (!name) return;
    if (truncate && !has_table && !truncate_name_ends(s, name->second, upper)) return;
    if (create && !create_name_ends(s, name->second)) return;
    push_table(out, kw.verb, name->first);
    if (create || kw.verb == "alter") return;
    size_t i = skip_sql_blanks(s, name->second);
    if (i >= s.size() || s[i] != ',') return;
    pos = i + 1;
  }
}

}  // namespace

// Returns the last segment of a dotted name and the offset just past it, closing quote included.
// For "app"."users" with its quotes, the first segment ends at 5 on the dot, and the result is
// users with offset 13. The view points into s, so s must outlive it.
std::optional<std::pair<std::string_view, size_t>> read_qualified_name(std::string_view s,
                                                                       size_t start) {
  constexpr size_t kQuotedReach = 130;
  size_t i = skip_sql_blanks(s, start);
  std::optional<std::pair<std::string_view, size_t>> prev;
  for (;;) {
    if (i >= s.size()) return prev;
    // SQL inside a host-language string may escape its quotes. The backslash before the opening
    // quote is passed here, and the one before the closing quote ends up in the segment and is cut
    // off below.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '`' || s[i + 1] == '"')) ++i;
    char c = s[i];
    std::string_view seg;
    size_t end;
    if (c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t limit = std::min(s.size(), i + 1 + kQuotedReach);
      size_t j = i + 1;
      while (j < limit && s[j] != close) ++j;
      // A quote not closed within the reach, or before the text ends, fails the whole name, even
      // when a qualifier was already read.
      if (j >= limit) return std::nullopt;
      seg = s.substr(i + 1, j - i - 1);
      if (!seg.empty() && seg.back() == '\\') seg.remove_suffix(1);
      end = j + 1;
    } else {
      size_t j = i;
      while (j < s.size() && is_name(s[j])) ++j;
      // Nothing readable after a dot falls back to the qualifier before it; at the first segment
      // prev is empty, so there is no name.
      if (j == i) return prev;
      seg = s.substr(i, j - i);
      end = j;
    }
    if (end < s.size() && s[end] == '.') {
      prev = std::pair{seg, end};
      i = end + 1;
      continue;
    }
    return std::pair{seg, end};
  }
}

std::optional<std::string> sql_table_name(std::string_view name) {
  std::string_view t = vesk::text::trim(name);
  if (t.empty() || t.size() > 128) return std::nullopt;
  // A quoted segment can itself hold dots, so the last part is taken here as well.
  if (size_t dot = t.rfind('.'); dot != std::string_view::npos) t = t.substr(dot + 1);
  if (t.empty() || !std::all_of(t.begin(), t.end(), is_word)) return std::nullopt;
  // The quotes are gone by now, so a quoted name that equals one of these words is refused too.
  for (auto w : kSqlWords)
    if (iequals(t, w)) return std::nullopt;
  return std::string(t);
}

// Statements come out grouped by verb in table order, not in text order: "DROP TABLE a; CREATE
// TABLE b (x int)" gives create b, then drop a.
std::vector<DdlStatement> scan_ddl_statements(std::string_view s) {
  std::vector<DdlStatement> out;
  for (const auto& kw : kDdlKeywords) {
    for (size_t at = find_keyword(s, kw.needle, 0); at != std::string_view::npos;
         at = find_keyword(s, kw.needle, at + 1)) {
      size_t after = at + kw.needle.size();
      // A word byte before the verb makes it the tail of another word, as in RECREATE.
      if (at > 0 && is_word(s[at - 1])) continue;
      if (after >= s.size() || !(s[after] == ' ' || s[after] == '\t' || s[after] == '\n')) continue;
      ddl_occurrence(s, kw, at, out);
    }
  }
  return out;
}

// The result has the same length and newlines as the input, so offsets and line numbers found in
// it hold for the original. Double-quoted and backtick names are kept, because they can be tables.
std::string mask_sql_text(std::string_view s) {
  std::string out(s);
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  size_t p = 0;
  while (p < s.size()) {
    char c = s[p];
    if (c == '\'') {
      // Backslash escapes count only in E'...' strings, and the E must be a word of its own: in
      // LIKE'x' it ends a longer word and the string is read plainly.
      bool escape = p > 0 && (s[p - 1] == 'E' || s[p - 1] == 'e') &&
                    (p == 1 || !is_word(s[p - 2]));
      size_t j = p + 1;
      while (j < s.size() && s[j] != '\'') j += (escape && s[j] == '\\') ? 2 : 1;
      // The two-byte escape step can carry j past the end, hence the min. A doubled quote needs no
      // case: 'it''s' is blanked as two adjacent literals.
      size_t end = std::min(s.size(), j + 1);
      blank(p, end);
      p = end;
    } else if (c == '"' || c == '`') {
      // Quoted names are stepped over whole, so an apostrophe or "--" inside one starts no literal
      // or comment. With no closing quote, masking stops and the rest stays as it was.
      size_t j = s.find(c, p + 1);
      if (j == std::string_view::npos) break;
      p = j + 1;
    } else if (c == '-' && p + 1 < s.size() && s[p + 1] == '-') {
      size_t j = s.find('\n', p);
      if (j == std::string_view::npos) j = s.size();
      blank(p, j);
      p = j;
    } else if (c == '/' && p + 1 < s.size() && s[p + 1] == '*') {
      size_t j = s.find("*/", p + 2);
      size_t end = j == std::string_view::npos ? s.size() : j + 2;
      blank(p, end);
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

// Accepts the shape name, optional column list, AS, optional NOT and MATERIALIZED, then an opening
// parenthesis, and returns the name's range. That last parenthesis separates a CTE from a select
// item such as "total as t".
std::optional<std::pair<size_t, size_t>> cte_name_at(std::string_view s, size_t offset) {
  SqlWord w = word_at(s, offset);
  if (w.is("recursive")) w = word_at(s, w.end);
  if (w.text.empty() || !(std::isalpha(static_cast<unsigned char>(w.text[0])) || w.text[0] == '_'))
    return std::nullopt;
  size_t i = skip_sql_blanks(s, w.end);
  if (i < s.size() && s[i] == '(') {
    size_t limit = std::min(s.size(), i + 512);
    size_t j = i + 1;
    while (j < limit && s[j] != ')') ++j;
    if (j >= limit) return std::nullopt;
    i = j + 1;
  }
  SqlWord as = word_at(s, i);
  if (!as.is("as")) return std::nullopt;
  i = as.end;
  if (SqlWord n = word_at(s, i); n.is("not")) i = n.end;
  if (SqlWord m = word_at(s, i); m.is("materialized")) i = m.end;
  i = skip_sql_blanks(s, i);
  if (i >= s.size() || s[i] != '(') return std::nullopt;
  return std::pair{w.start, w.end};
}

// Works in two passes: the first gathers CTE names, the second reads the words after FROM, JOIN,
// INTO and UPDATE. Skipped counts the places passed over as function syntax, function calls or
// alias paths.
TableReferences table_references(std::string_view s) {
  TableReferences out;
  std::vector<std::string> ctes;
  auto add_cte = [&](std::optional<std::pair<size_t, size_t>> at) {
    if (!at) return;
    std::string low = vesk::text::ascii_lowered(s.substr(at->first, at->second - at->first));
    if (std::find(ctes.begin(), ctes.end(), low) == ctes.end()) ctes.push_back(std::move(low));
  };
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ',') {
      // A comma may introduce the next CTE of a WITH list; cte_name_at's shape test turns away
      // ordinary commas.
      add_cte(cte_name_at(s, i + 1));
      ++i;
    } else if (is_word(s[i])) {
      size_t e = i;
      while (e < s.size() && is_word(s[e])) ++e;
      if (iequals(s.substr(i, e - i), "with")) add_cte(cte_name_at(s, e));
      i = e;
    } else {
      ++i;
    }
  }
  out.cte_count = ctes.size();

  // A parenthesis opens as plain and becomes a subquery once SELECT, DELETE or UPDATE is read
  // directly inside it. A FROM in a plain one is function syntax, as in extract(year from
  // created).
  enum class Mark : uint8_t { plain, subquery };
  std::vector<Mark> marks;
  std::vector<std::string_view> aliases;  // the words after FROM and JOIN names
  std::string_view last_word;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '(') { marks.push_back(Mark::plain); ++i; continue; }
    if (c == ')') { if (!marks.empty()) marks.pop_back(); ++i; continue; }
    if (!is_word(c)) { ++i; continue; }
    size_t e = i;
    while (e < s.size() && is_word(s[e])) ++e;
    SqlWord w{i, e, s.substr(i, e - i)};
    std::string_view before = last_word;
    // Updated before any of the continues below, so that before is the preceding word even when
    // that word was no keyword.
    last_word = w.text;
    i = e;
    if (w.is("select") || w.is("delete") || w.is("update"))
      if (!marks.empty()) marks.back() = Mark::subquery;
    bool from = w.is("from"), join = w.is("join"), update = w.is("update");
    if (!(from || join || w.is("into") || update)) continue;
    if (update && std::any_of(kUpdateClauseLeads.begin(), kUpdateClauseLeads.end(),
                              [&](std::string_view k) { return before.size() == k.size() && iequals(before, k); }))
      continue;
    if (e >= s.size() || !(s[e] == ' ' || s[e] == '\t' || s[e] == '\n' || s[e] == '\r')) continue;
    // "a IS DISTINCT FROM b" compares two values, so its FROM names no table either.
    if (from && ((!marks.empty() && marks.back() == Mark::plain) ||
                 (before.size() == 8 && iequals(before, "distinct")))) {
      ++out.skipped;
      continue;
    }
    // read_qualified_name returns only the last segment; name_at remembers where the path began,
    // so the qualifier can be cut out later. It must be moved each time name is read again.
    size_t name_at = skip_sql_blanks(s, e);
    auto name = read_qualified_name(s, e);
    if (!name) continue;
    if (update) {
      // `UPDATE OR REPLACE t` names its conflict action in one word after OR.
      for (int k = 0; k < 4 && name && std::any_of(kVerbModifiers.begin(), kVerbModifiers.end(), [&](std::string_view m) {
                        return iequals(name->first, m);
                      }); ++k) {
        // In "UPDATE OR REPLACE t" the name first reads as OR, then as REPLACE, and the extra read
        // reaches t.
        bool conflict_action = iequals(name->first, "or");
        name_at = skip_sql_blanks(s, name->second);
        name = read_qualified_name(s, name->second);
        if (name && conflict_action) {
          name_at = skip_sql_blanks(s, name->second);
          name = read_qualified_name(s, name->second);
        }
      }
      if (!name) continue;
    }
    // JPQL's JOIN FETCH reads like JOIN ONLY: the path follows it.
    if (iequals(name->first, "only") || iequals(name->first, "lateral") ||
        (join && iequals(name->first, "fetch"))) {
      name_at = skip_sql_blanks(s, name->second);
      name = read_qualified_name(s, name->second);
      if (!name) continue;
    }
    if (from || join) {
      // A parenthesis after a FROM or JOIN name makes it a function call. INTO is left out because
      // "insert into t (a, b)" has a column list there.
      size_t k = skip_sql_blanks(s, name->second);
      if (k < s.size() && s[k] == '(') { ++out.skipped; continue; }
    }
    // The alias a FROM or JOIN name (or path) binds, for the paths that later start from it.
    if (from || join) {
      // Bound before the association test, so a skipped path still leaves its alias: in "from
      // Order o join o.lines l join l.product p" both joins are skipped, the second through l.
      SqlWord alias = word_at(s, name->second);
      if (alias.is("as")) alias = word_at(s, alias.end);
      if (!alias.text.empty() && aliases.size() < kAliasCap) aliases.push_back(alias.text);
    }
    // A path from an alias of the statement (JPQL's `join o.lines`) is an association, no table.
    std::string_view qualifier = s.substr(name_at, std::max(name_at, size_t(name->first.data() - s.data())) - name_at);
    if (join && !qualifier.empty()) {
      // Only the part before the first dot is compared, so a schema qualifier that matches no
      // alias keeps its table.
      std::string_view head = qualifier.substr(0, qualifier.find('.'));
      if (std::find_if(aliases.begin(), aliases.end(), [&](std::string_view a) { return iequals(a, head); }) !=
          aliases.end()) {
        ++out.skipped;
        continue;
      }
    }
    if (auto t = sql_table_name(name->first))
      out.references.push_back({std::move(*t), size_t(name->first.data() - s.data())});
  }
  // Matches in lower case against names from the whole text: "with recent as (select * from
  // orders) select * from Recent" keeps only orders, with cte_count 1.
  std::erase_if(out.references, [&](const TableReference& r) {
    return std::find(ctes.begin(), ctes.end(), vesk::text::ascii_lowered(r.name)) != ctes.end();
  });
  return out;
}

}  // namespace vesk::parsers::code::extractors::data_entities
