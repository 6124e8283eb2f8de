// Candidates and the merge: a candidate's stanzas in text order with their `# gap:` links and
// the loader's verdict on it; the merge appends each chosen stanza to the overlay text as a
// splice (tables after the last stanza of their section, constants at the end of [constants],
// patterns at the end of qnames), then proves the result loads with the expected counts.
#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <set>

#include "log.hpp"
#include "toml_layout.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/engine/overlay_loop.hpp"

namespace vesk::engine::overlay_loop {
namespace {

namespace toml = overlay::toml;
using namespace layout;

constexpr std::string_view kTableSections[] = {"route_prefix", "wrapper", "edge"};
constexpr std::string_view kAllowed = "route_prefix, wrapper, edge, constants, entrypoints";

// Offsets used on both the base and the candidate are relative to the text without its byte order
// mark, so it comes off before the text is read.
std::string_view without_bom(std::string_view t) { return t.starts_with("\xEF\xBB\xBF") ? t.substr(3) : t; }

bool is_table_section(std::string_view s) { return std::ranges::find(kTableSections, s) != std::end(kTableSections); }

// Four characters of "gap:" and sixteen hex digits make the 20. Upper-case digits are refused, so
// one gap has one spelling and links can be compared as plain strings.
bool lower_hex_id(std::string_view p) {
  return p.size() == 20 && p.starts_with("gap:") &&
         std::ranges::all_of(p.substr(4), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Collects the ids of the `# gap:` lines in `comments` into the stanza. Ids are written in full
// after the marker: `# gap: gap:0123456789abcdef` links one, while `# gap:0123456789abcdef` leaves
// a piece without its own "gap:" and is an error. An error does not stop the scan, so later pieces
// and lines are still read.
void gap_links(std::string_view comments, CandidateStanza& s, std::vector<std::string>& errors) {
  size_t at = 0;
  while (at <= comments.size()) {
    const size_t nl = comments.find('\n', at);
    std::string_view line = comments.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    // After the last line `at` goes one past the size, which ends the loop; stopping at the size
    // itself would be mistaken for one more empty line.
    at = nl == std::string_view::npos ? comments.size() + 1 : nl + 1;
    const size_t b = line.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos || line[b] != '#') continue;
    line = line.substr(b + 1);
    // White space after the `#` is optional, and when nothing else follows the whole rest is
    // removed.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos
                                                 ? line.size()
                                                 : line.find_first_not_of(" \t\r\n\f\v")));
    if (!line.starts_with("gap:")) continue;
    std::string_view rest = line.substr(4);
    std::vector<std::string_view> pieces;
    size_t p = 0;
    while (p < rest.size()) {
      // Commas and white space both separate ids, and a run of them yields empty pieces that are
      // skipped.
      const size_t e = rest.find_first_of(", \t\r\n\f\v", p);
      const std::string_view piece = rest.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
      if (!piece.empty()) pieces.push_back(piece);
      if (e == std::string_view::npos) break;
      p = e + 1;
    }
    if (pieces.empty()) {
      errors.push_back(fmt::format("candidate: {}: a `# gap:` comment links no gap id", stanza_handle(s)));
      continue;
    }
    for (std::string_view piece : pieces) {
      if (!lower_hex_id(piece)) {
        errors.push_back(fmt::format("candidate: {}: `# gap:` link {} is not gap:<16 lower hex>", stanza_handle(s),
                                     toml_quoted(piece)));
      } else if (std::ranges::find(s.links, piece) == s.links.end()) {
        // An id repeated in the comments is linked once, in order of first appearance.
        s.links.emplace_back(piece);
      }
    }
  }
}

std::string_view comments_above(std::string_view text, uint64_t pos) {
  const uint64_t start = comment_block_start(text, pos);
  return text.substr(start, line_start(text, pos) - start);
}

// A stanza with its offset in the candidate, kept only until the stanzas are sorted into text
// order.
struct Positioned {
  uint64_t position;
  CandidateStanza stanza;
};

// The pointer leads into `table.entries`, so it is good only until the document is read again.
const toml::Entry* entry_of(const toml::Value& table, std::string_view key) {
  auto it = table.index.find(key);
  return it == table.index.end() ? nullptr : &table.entries[it->second];
}

// The base's table under `key`, created at the end of the text when missing. Header tables
// only: a line appended to an inline or dotted table would not belong to it.
// Every lone LF of `piece` as CRLF.
std::string with_crlf(std::string_view piece) {
  std::string out;
  out.reserve(piece.size() + piece.size() / 16);
  for (size_t i = 0; i < piece.size(); ++i) {
    // A line feed that already follows a carriage return is left alone, so "a\nb\r\n" becomes
    // "a\r\nb\r\n" and not a doubled return.
    if (piece[i] == '\n' && (i == 0 || piece[i - 1] != '\r')) out += '\r';
    out += piece[i];
  }
  return out;
}

// Where a new element goes after `last` so that a comment on its line stays with it: the
// line break ending that line, when only white space and a comment follow the element (and
// its comma) there; none when more stands on the line.
std::optional<uint64_t> after_line_comment(std::string_view text, const ArrayItem& last, const toml::Value& arr) {
  // For `"a", # why` the search starts after the comma and stops at the `#`. The offset returned
  // is that of the line break, before its carriage return if there is one, so inserted text
  // follows the comment and the old break still ends the new line.
  uint64_t p = last.comma ? *last.comma + 1 : last.end;
  while (p < arr.span.end && (text[p] == ' ' || text[p] == '\t')) ++p;
  if (p >= arr.span.end || text[p] != '#') return std::nullopt;
  const size_t nl = text.find('\n', p);
  if (nl == std::string_view::npos || nl >= arr.span.end) return std::nullopt;
  return nl > p && text[nl - 1] == '\r' ? nl - 1 : nl;
}

// May extend `text` and replace `root`, so pointers taken from `root` before the call must not be
// used after it. The returned pointer holds until `root` is read again.
std::expected<const toml::Value*, std::string> table_for(std::string& text, toml::Value& root, std::string_view key,
                                                         bool crlf) {
  if (!toml::find(root, key) && !entry_of(root, key)) {
    const std::string_view nl = crlf ? "\r\n" : "\n";
    if (!text.empty() && !text.ends_with('\n')) text += nl;
    // The leading break leaves an empty line above the new header: "a = 1" becomes "a =
    // 1\n\n[constants]\n".
    text += fmt::format("{}[{}]{}", nl, key, nl);
    auto again = toml::read(text);
    if (!again) return std::unexpected(fmt::format("{} is not valid TOML: {}", kOverlayFile, one_line(again.error().message)));
    root = std::move(*again);
  }
  const toml::Entry* e = entry_of(root, key);
  if (!e || e->value.type != toml::Type::TABLE || e->value.form != toml::Form::HEADER)
    return std::unexpected(fmt::format("{} writes `{}` as something other than a [{}] table; merge by hand", kOverlayFile, key, key));
  return &e->value;
}

// Brings `root` back in step with `text`. The spans in `root` are byte offsets, so they point at
// the wrong bytes after a splice until this runs. On failure `root` keeps its old value.
std::expected<void, std::string> reread(const std::string& text, toml::Value& root) {
  auto r = toml::read(text);
  if (!r) return std::unexpected(fmt::format("{} is not valid TOML: {}", kOverlayFile, one_line(r.error().message)));
  root = std::move(*r);
  return {};
}

// Line numbers are dropped because merged lines shift the ones below them, and sorting makes the
// order irrelevant, so the lists before and after a merge can be compared directly.
std::vector<std::string> sorted_messages(const overlay::OverlayFile& f) {
  std::vector<std::string> out;
  for (const std::string& w : f.warnings) out.push_back(split_warning(w).message);
  std::ranges::sort(out);
  return out;
}

uint64_t count_of(const std::vector<std::pair<std::string, uint64_t>>& counts, std::string_view section) {
  for (const auto& [name, n] : counts)
    if (name == section) return n;
  return 0;
}

// Equal by meaning, not layout: a table written again with other spacing, key order or
// comments is the same stanza.
bool same_value(const toml::Value& a, const toml::Value& b) {
  // The integer 1 and the float 1.0 are different values here.
  if (a.type != b.type) return false;
  switch (a.type) {
    case toml::Type::STRING:
    case toml::Type::DATE_TIME: return a.text == b.text;
    case toml::Type::INTEGER: return a.integer == b.integer;
    case toml::Type::FLOAT: return a.number == b.number;
    case toml::Type::BOOLEAN: return a.boolean == b.boolean;
    case toml::Type::ARRAY:
      return a.items.size() == b.items.size() &&
             std::ranges::equal(a.items, b.items, [](const toml::Value& x, const toml::Value& y) { return same_value(x, y); });
    case toml::Type::TABLE:
      // With equal sizes and unique keys, finding each key of `a` in `b` is enough; the reverse
      // needs no check.
      if (a.entries.size() != b.entries.size()) return false;
      for (const toml::Entry& e : a.entries) {
        auto it = b.index.find(e.key);
        if (it == b.index.end() || !same_value(e.value, b.entries[it->second].value)) return false;
      }
      return true;
  }
  return false;
}

// A text equal for two values exactly when same_value holds (tables by sorted key), so
// duplicates are found by hashing instead of comparing each stanza with every other.
void value_key(const toml::Value& v, std::string& out) {
  // The length in front keeps neighbouring texts apart: "ab","c" gives `2:ab1:c` and "a","bc"
  // gives `1:a2:bc`, where the bare letters would be the same.
  auto text = [&](std::string_view t) { out += fmt::format("{}:", t.size()); out += t; };
  switch (v.type) {
    case toml::Type::STRING: out += 's'; text(v.text); return;
    case toml::Type::DATE_TIME: out += 'd'; text(v.text); return;
    case toml::Type::INTEGER: out += fmt::format("i{};", v.integer); return;
    // The hexadecimal form writes the exact value without rounding, and the test folds -0.0 into
    // 0.0, which compare equal.
    case toml::Type::FLOAT: out += fmt::format("f{:a};", v.number == 0.0 ? 0.0 : v.number); return;
    case toml::Type::BOOLEAN: out += v.boolean ? "b1" : "b0"; return;
    case toml::Type::ARRAY:
      // The item count tells nested arrays from flat ones that hold the same values in a row.
      out += fmt::format("[{};", v.items.size());
      for (const toml::Value& x : v.items) value_key(x, out);
      return;
    case toml::Type::TABLE:
      out += fmt::format("{{{};", v.entries.size());
      for (const auto& [key, at] : v.index) {  // sorted by key
        text(key);
        value_key(v.entries[at].value, out);
      }
      return;
  }
}

std::string value_key(const toml::Value& v) {
  std::string out;
  value_key(v, out);
  return out;
}

// Table stanzas of one section merged since the text was last read: they go, in candidate
// order, at `at` of that text, after the section's last table (or at its end).
struct PendingTables {
  uint64_t at = 0;
  uint32_t next_index = 0;          // the index of the next table in the merged array
  size_t first_seen = 0;            // ties at one offset keep the candidate's order
  bool appended = false;            // the section is new to the text: its group goes at the end
  std::string pieces;               // the stanzas' text, joined
  std::set<std::string> keys;       // value_key of every table the section holds
};

}  // namespace

// The name of a stanza in messages and results: a constant goes by its key, as in
// `constants.BASE`, the others by section and one-based index, as in `wrapper#2`.
std::string stanza_handle(const CandidateStanza& s) {
  if (s.section == "constants" && s.text) return "constants." + *s.text;
  return fmt::format("{}#{}", s.section, s.index);
}

std::vector<std::string> stanza_handles(const std::vector<CandidateStanza>& stanzas) {
  std::vector<std::string> out;
  for (const CandidateStanza& s : stanzas) out.push_back(stanza_handle(s));
  return out;
}

SplitWarning split_warning(std::string_view w) {
  SplitWarning out;
  const std::string prefix = std::string(kOverlayFile) + ":";
  if (!w.starts_with(prefix)) {
    out.message = std::string(w);
    return out;
  }
  w.remove_prefix(prefix.size());
  size_t digits = 0;
  while (digits < w.size() && w[digits] >= '0' && w[digits] <= '9') ++digits;
  if (digits > 0) {
    uint64_t line = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + digits, line);
    // Digits too large for 64 bits leave the line unset but are still removed from the message.
    if (ec == std::errc{} && end == w.data() + digits) out.line = line;
    w.remove_prefix(digits);
    if (w.starts_with(':')) w.remove_prefix(1);
  }
  const size_t b = w.find_first_not_of(" \t\r\n");
  out.message = b == std::string_view::npos ? std::string() : std::string(w.substr(b));
  return out;
}

// Gathers errors beside the stanzas instead of stopping at the first, so callers must look at
// `errors` too. Only text that is not TOML returns early, with `text` unset and no stanzas.
Candidate parse_candidate(std::string_view raw) {
  Candidate c;
  const std::string_view text = without_bom(raw);
  auto doc = toml::read(text);
  if (!doc) {
    c.errors.push_back("candidate: not valid TOML: " + one_line(doc.error().message));
    return c;
  }
  // merge_candidate reads this copy again and finds each stanza in it by section and index, so the
  // two must stay together.
  c.text = std::string(text);
  std::vector<Positioned> found;
  bool has_version = false;
  for (const toml::Entry& e : doc->entries) {
    const std::string& key = e.key;
    const toml::Value& v = e.value;
    if (key == "version") {
      has_version = true;
      continue;
    }
    if (is_table_section(key)) {
      if (v.type != toml::Type::ARRAY || v.form != toml::Form::OF_TABLES) {
        c.errors.push_back(fmt::format("candidate: `{}` is written as {}; write it as [[{}]] tables", key, type_name(&v), key));
        continue;
      }
      uint32_t index = 0;
      for (const toml::Value& t : v.items) {
        // The index is one-based and counts within the section, not over the whole candidate.
        Positioned p{t.span.begin, {{}, std::nullopt, key, ++index}};
        gap_links(comments_above(text, t.span.begin), p.stanza, c.errors);
        found.push_back(std::move(p));
      }
    } else if (key == "constants" || key == "entrypoints") {
      // An inline table is refused, while a header or dotted keys are accepted.
      if (v.type != toml::Type::TABLE || v.form == toml::Form::VALUE) {
        c.errors.push_back(fmt::format("candidate: `{}` is written as {}; write it as a [{}] table", key, type_name(&v), key));
        continue;
      }
      // A table without a header of its own gets 0 and so sorts to the front.
      const uint64_t position = v.form == toml::Form::HEADER ? v.span.begin : 0;
      if (key == "constants") {
        uint32_t index = 0;
        for (const toml::Entry& k : v.entries) {
          // Each key of the table is a stanza of its own. They share one position, and the stable
          // sort below keeps them in key order.
          Positioned p{position, {{}, k.key, "constants", ++index}};
          gap_links(comments_above(text, k.line_span.begin), p.stanza, c.errors);
          found.push_back(std::move(p));
        }
      } else if (const toml::Value* q = toml::find(v, "qnames"); q && q->type == toml::Type::ARRAY) {
        const auto items = array_items(text, *q);
        for (size_t i = 0; i < q->items.size(); ++i) {
          const toml::Value& item = q->items[i];
          Positioned p{position, {{}, std::nullopt, "entrypoints", uint32_t(i + 1)}};
          // An item that is not a string still becomes a stanza, but without a pattern, and
          // merge_candidate refuses it.
          if (item.type == toml::Type::STRING) p.stanza.text = item.text;
          // A link above the [entrypoints] header applies to each pattern in the list; the next
          // line adds the links written in the item's own prefix.
          if (v.form == toml::Form::HEADER) gap_links(comments_above(text, v.span.begin), p.stanza, c.errors);
          gap_links(text.substr(items[i].prefix_begin, items[i].begin - items[i].prefix_begin), p.stanza, c.errors);
          found.push_back(std::move(p));
        }
      }
    } else {
      const bool tables = v.type == toml::Type::ARRAY && v.form == toml::Form::OF_TABLES;
      c.errors.push_back(fmt::format("candidate: {}: a candidate carries only overlay sections and entrypoints ({})",
                                     tables ? "[[" + key + "]]" : "[" + key + "]", kAllowed));
    }
  }
  // The reader groups tables by section. Sorting by offset restores the written order when
  // sections alternate, such as [[edge]], [[wrapper]], [[edge]].
  std::ranges::stable_sort(found, {}, &Positioned::position);
  for (Positioned& p : found) c.stanzas.push_back(std::move(p.stanza));

  // A candidate may omit the version; the loader then gets it as an extra first line.
  const std::string loaded = has_version ? std::string(text) : "version = 1\n" + std::string(text);
  for (const std::string& w : overlay::parse(loaded).warnings) {
    SplitWarning s = split_warning(w);
    if (s.line) {
      const uint64_t line = has_version ? *s.line : (*s.line > 0 ? *s.line - 1 : 0);
      c.errors.push_back(fmt::format("candidate:{}: {}", line, s.message));
    } else {
      c.errors.push_back("candidate: " + s.message);
    }
  }
  return c;
}

// The strict form of parse_candidate: any error refuses the candidate, with all messages joined.
// The log line is written first, so a refused candidate is logged as well.
std::expected<Candidate, std::string> report_candidate(const std::optional<std::string>& label, std::string_view text) {
  Candidate c = parse_candidate(text);
  std::map<std::string, uint64_t> per;
  uint64_t links = 0;
  for (const CandidateStanza& s : c.stanzas) {
    ++per[s.section];
    links += s.links.size();
  }
  log_line(fmt::format("[overlay] candidate file={} stanzas={} (route_prefix={} wrapper={} edge={} constants={} "
                       "entrypoints={}) gap_links={} errors={}",
                       label.value_or("-"), c.stanzas.size(), per["route_prefix"], per["wrapper"], per["edge"],
                       per["constants"], per["entrypoints"], links, c.errors.size()));
  if (!c.text || !c.errors.empty()) {
    std::string joined;
    for (const std::string& e : c.errors) joined += (joined.empty() ? "" : "; ") + e;
    return std::unexpected(joined);
  }
  return c;
}

// Without a selection each stanza is merged, and with an empty one none is. Stanzas are taken in
// the candidate's order, whatever the order of the selection. Any failure returns an error and no
// partial text.
std::expected<MergeResult, std::string> merge_candidate(const std::optional<std::string>& base, const Candidate& cand,
                                                        const std::optional<std::vector<CandidateStanza>>& selection) {
  auto same = [](const CandidateStanza& a, const CandidateStanza& b) { return a.section == b.section && a.index == b.index; };
  if (selection && !selection->empty())
    for (const CandidateStanza& s : *selection)
      if (std::ranges::none_of(cand.stanzas, [&](const CandidateStanza& c) { return same(c, s); })) {
        std::string all;
        for (const std::string& h : stanza_handles(cand.stanzas)) all += (all.empty() ? "" : ", ") + h;
        return std::unexpected(fmt::format("stanza {} is not in the candidate (it has: {})", stanza_handle(s), all));
      }
  // The byte order mark of the base is dropped here and not put back in the result.
  const std::string base_text(without_bom(base.value_or("version = 1\n")));
  std::string text = base_text;
  toml::Value root;
  if (auto r = reread(text, root); !r) return std::unexpected(r.error());
  const std::string_view ctext = cand.text ? std::string_view(*cand.text) : std::string_view{};
  auto cdoc = toml::read(ctext);
  if (!cdoc) return std::unexpected("candidate: not valid TOML: " + one_line(cdoc.error().message));

  // Merged lines take the file's own line ending: a file whose first line ends in CRLF gets
  // CRLF lines (the candidate's text is read with LF).
  const size_t first_nl = base_text.find('\n');
  const bool crlf = first_nl != std::string::npos && first_nl > 0 && base_text[first_nl - 1] == '\r';
  const auto eol = [crlf](std::string piece) { return crlf ? with_crlf(piece) : piece; };
  // Returns the number of bytes added, so the caller can move an insertion offset past the new
  // break.
  const auto append_eol = [crlf](std::string& t) -> uint64_t {
    t += crlf ? "\r\n" : "\n";
    return crlf ? 2 : 1;
  };
  MergeResult out;
  // Stanzas really spliced in, by section. Duplicates are left out, as the count check at the end
  // relies on this.
  std::map<std::string, uint64_t> added;
  // Table stanzas wait in `pending` and are spliced in together, so a run of them costs one
  // read of the text instead of one per stanza; a constant or a pattern (and the end) splices
  // them first, as it reads the document.
  std::map<std::string, PendingTables> pending;
  bool unread = false;  // the text changed since `root` was read
  auto flush = [&]() -> std::expected<void, std::string> {
    std::vector<const PendingTables*> order;
    for (const auto& [section, p] : pending)
      if (!p.pieces.empty()) order.push_back(&p);
    // From the back of the text, so offsets stay valid. At one offset the last inserted
    // lands first: a section that follows its own tables there goes in last, and sections
    // new to the file, appended at its end, go in from the last seen, so they follow it in
    // the candidate's order.
    std::ranges::sort(order, [](const PendingTables* a, const PendingTables* b) {
      // If the file ends at offset 100 and [[wrapper]] and then [[edge]] are both new, the edge
      // group goes in at 100 first; the wrapper group, put in at 100 after it, pushes it back and
      // stands first.
      if (a->at != b->at) return a->at > b->at;
      if (a->appended != b->appended) return a->appended;
      return a->first_seen > b->first_seen;
    });
    // `order` points into `pending`, so `pending` is cleared only after the insertions.
    for (const PendingTables* p : order) text.insert(p->at, p->pieces);
    if (!order.empty()) unread = true;
    pending.clear();
    // Also true when only a final line break was added, so `root` matches `text` after a flush
    // even if no group went in.
    if (unread) {
      if (auto r = reread(text, root); !r) return std::unexpected(r.error());
      unread = false;
    }
    return {};
  };
  size_t seen = 0;
  for (const CandidateStanza& s : cand.stanzas) {
    if (selection && std::ranges::none_of(*selection, [&](const CandidateStanza& x) { return same(x, s); })) continue;
    MergedPlace place;
    if (!is_table_section(s.section))
      if (auto f = flush(); !f) return std::unexpected(f.error());
    if (s.section == "constants") {
      const toml::Value* ct = toml::find(*cdoc, "constants");
      const toml::Entry* ce = ct && s.text ? entry_of(*ct, *s.text) : nullptr;
      if (!ce) return std::unexpected(fmt::format("stanza {} is not in the candidate", stanza_handle(s)));
      auto table = table_for(text, root, "constants", crlf);
      if (!table) return std::unexpected(table.error());
      if (const toml::Entry* have = entry_of(**table, *s.text)) {
        // Only equal strings count as a duplicate. Any other value already pinned under the name
        // is an error, so a merge does not override a constant.
        if (have->value.type == toml::Type::STRING && ce->value.type == toml::Type::STRING &&
            have->value.text == ce->value.text) {
          ++out.duplicates;
          out.merged.push_back({s, {}});
          continue;
        }
        const std::string shown = have->value.type == toml::Type::STRING
                                      ? toml_quoted(have->value.text)
                                      : std::string(text.substr(have->value.span.begin, have->value.span.end - have->value.span.begin));
        return std::unexpected(fmt::format("constant {} already pinned to {}", *s.text, one_line(shown)));
      }
      // Starts from the header line and moves down to the last key line, so the new key lands
      // inside the table and above any comments that trail it.
      uint64_t at = line_end(text, (*table)->span.end - 1);
      for (const toml::Entry& e : (*table)->entries)
        if (e.line_span.end > e.line_span.begin) at = std::max<uint64_t>(at, line_end(text, e.line_span.end - 1));
      // The cut starts at the beginning of the key's line and ends with the line of its last byte,
      // so a value over several lines is taken whole, with the comments above it.
      const uint64_t from = line_start(ctext, ce->line_span.begin);
      std::string piece = strip_leading_blank_lines(comments_above(ctext, ce->line_span.begin)) +
                          std::string(ctext.substr(from, line_end(ctext, ce->line_span.end - 1) - from));
      if (!piece.ends_with('\n')) piece += '\n';
      // At the end of a text without a final break, the key would be glued to the last line. With
      // 40 bytes of text, `at` moves to 41, or 42 with CRLF.
      if (at == text.size() && !text.empty() && !text.ends_with('\n')) at += append_eol(text);
      text.insert(at, eol(piece));
      // A place names the stanza by key or index, not by offset, because later splices move the
      // bytes.
      place = {MergedPlace::Kind::Constant, {}, *s.text, 0};
    } else if (s.section == "entrypoints") {
      if (!s.text) return std::unexpected(fmt::format("stanza {} has no pattern", stanza_handle(s)));
      auto table = table_for(text, root, "entrypoints", crlf);
      if (!table) return std::unexpected(table.error());
      if (!toml::find(**table, "qnames") && !entry_of(**table, "qnames")) {
        uint64_t at = line_end(text, (*table)->span.end - 1);
        for (const toml::Entry& e : (*table)->entries)
          if (e.line_span.end > e.line_span.begin) at = std::max<uint64_t>(at, line_end(text, e.line_span.end - 1));
        if (at == text.size() && !text.ends_with('\n')) at += append_eol(text);
        text.insert(at, eol("qnames = [\n]\n"));
        if (auto r = reread(text, root); !r) return std::unexpected(r.error());
        // The read above replaced `root`, so the old table pointer is stale and must be fetched
        // again.
        table = table_for(text, root, "entrypoints", crlf);
        if (!table) return std::unexpected(table.error());
      }
      const toml::Entry* qe = entry_of(**table, "qnames");
      if (!qe || qe->value.type != toml::Type::ARRAY || qe->value.form != toml::Form::VALUE)
        return std::unexpected(fmt::format("{} [entrypoints] qnames is not an array; merge by hand", kOverlayFile));
      const toml::Value& arr = qe->value;
      if (std::ranges::any_of(arr.items, [&](const toml::Value& v) { return v.type == toml::Type::STRING && v.text == *s.text; })) {
        ++out.duplicates;
        out.merged.push_back({s, {}});
        continue;
      }
      const auto items = array_items(text, arr);
      std::string indent = "    ";
      // An empty array is rewritten over several lines, so it can carry the link comments.
      bool multi = items.empty();
      if (!items.empty()) {
        // The prefix of the last item shows the layout in use. In `[\n  "a",\n  "b"\n]` the part
        // after its last line feed is two spaces, which become the indent of the new item.
        const std::string_view ws = std::string_view(text).substr(items.back().prefix_begin, items.back().begin - items.back().prefix_begin);
        if (const size_t nl = ws.rfind('\n'); nl != std::string_view::npos) {
          multi = true;
          const std::string_view tail = ws.substr(nl + 1);
          if (tail.find_first_not_of(" \t") == std::string_view::npos) indent = std::string(tail);
        }
      }
      std::string lead;
      if (multi) {
        lead = "\n";
        // Links are written only in the form with line breaks; on one line a comment would swallow
        // the rest of the array.
        for (const std::string& l : s.links) lead += indent + "# gap: " + l + "\n";
        lead += indent;
      } else {
        lead = " ";
      }
      const std::string element = lead + toml_quoted(*s.text);
      if (items.empty()) {
        // An empty list becomes `[`, the item on its own line with a comma, and `]` on the next.
        text.replace(arr.span.begin, arr.span.end - arr.span.begin, eol("[" + element + ",\n]"));
      } else if (const auto at = after_line_comment(text, items.back(), arr); multi && at) {
        // The last element's own comment stays on its line: the new one goes on the next.
        const bool comma = items.back().comma.has_value();
        // The later offset is edited first, so `items.back().end` is still right when the missing
        // comma goes in: `"a" # why` becomes `"a", # why` with the new item below. The new item
        // ends in a comma only if the old last one did.
        text.insert(*at, eol(element + (comma ? "," : "")));
        if (!comma) text.insert(items.back().end, ",");
      } else {
        // The comma goes in front of the new item, and a trailing comma already there ends up
        // behind it: `["a",]` becomes `["a", "b",]`.
        text.insert(items.back().end, eol("," + element));
      }
      // `arr` still describes the array before the splice, so its size is the zero-based index of
      // the new item.
      place = {MergedPlace::Kind::Pattern, {}, *s.text, uint32_t(arr.items.size())};
    } else {
      const toml::Value* carr = toml::find(*cdoc, s.section);
      // Index 0 is ruled out before 1 is subtracted below.
      if (!carr || carr->type != toml::Type::ARRAY || carr->form != toml::Form::OF_TABLES || s.index == 0 ||
          s.index > carr->items.size())
        return std::unexpected(fmt::format("stanza {} is not in the candidate", stanza_handle(s)));
      const toml::Value& ct = carr->items[s.index - 1];
      const uint64_t from = line_start(ctext, ct.span.begin);
      // One empty line goes before the table, and blank lines at the top of its comment block are
      // stripped so that they do not add up.
      std::string piece = "\n" + strip_leading_blank_lines(comments_above(ctext, ct.span.begin)) +
                          std::string(ctext.substr(from, content_end(ctext, ct) - from));
      if (!piece.ends_with('\n')) piece += '\n';
      auto group = pending.find(s.section);
      if (group == pending.end()) {
        // The first stanza of the section since the text was read places the group.
        PendingTables p;
        p.first_seen = seen++;
        // The end of the text is the default and stays for a section the base does not have.
        // Offsets in waiting groups remain valid because `text` changes only at its end until the
        // next flush.
        p.at = text.size();
        p.appended = true;
        if (const toml::Entry* be = entry_of(root, s.section)) {
          p.appended = false;
          if (be->value.type != toml::Type::ARRAY || be->value.form != toml::Form::OF_TABLES)
            return std::unexpected(fmt::format("{} writes `{}` as something other than [[{}]] tables; merge by hand",
                                               kOverlayFile, s.section, s.section));
          // Seeding the set with the tables already in the text lets one lookup catch both a
          // repeat of the base and a repeat within the candidate.
          for (const toml::Value& have : be->value.items) p.keys.insert(value_key(have));
          p.at = content_end(text, be->value.items.back());
          // With two tables in the text, the next merged ones get the zero-based indexes 2 and 3,
          // which without_stanza later uses to find them.
          p.next_index = uint32_t(be->value.items.size());
        }
        if (p.at == text.size() && !text.empty() && !text.ends_with('\n')) {
          // Only a group at the very end sees the text end; no other group waits there yet
          // (one would have ended the text with a line break itself).
          p.at += append_eol(text);
          // The added break must force a read at the next flush even if each stanza of this group
          // proves to be a duplicate.
          unread = true;
        }
        group = pending.emplace(s.section, std::move(p)).first;
      }
      PendingTables& g = group->second;
      // The key ignores spacing, key order and comments, so a table that differs only in these is
      // skipped, along with its own comments.
      if (!g.keys.insert(value_key(ct)).second) {
        ++out.duplicates;
        out.merged.push_back({s, {}});
        continue;
      }
      g.pieces += eol(piece);
      place = {MergedPlace::Kind::Table, s.section, {}, g.next_index++};
    }
    ++added[s.section];
    out.merged.push_back({s, place});
    // Table stanzas skip this read, as they wait in `pending` and leave the offsets alone.
    if (!is_table_section(s.section))
      if (auto r = reread(text, root); !r) return std::unexpected(r.error());
  }
  if (auto f = flush(); !f) return std::unexpected(f.error());

  // The loader judges the result: the merged text may bring no warning the base did not have, and
  // each section must load with its old count plus what was added.
  const overlay::OverlayFile before = overlay::parse(base_text), after = overlay::parse(text);
  const auto old_msgs = sorted_messages(before), new_msgs = sorted_messages(after);
  if (old_msgs != new_msgs) {
    const std::set<std::string> have(old_msgs.begin(), old_msgs.end());
    std::string extra;
    for (const std::string& m : new_msgs)
      if (!have.contains(m)) extra += (extra.empty() ? "" : "; ") + m;
    return std::unexpected(fmt::format("the merged {} would not load as written: {}", kOverlayFile, extra));
  }
  const auto old_counts = before.section_counts(), new_counts = after.section_counts();
  for (const auto& [section, n] : new_counts) {
    // With two wrappers in the base and one added, three must load; two would mean that the loader
    // did not take the new one.
    const uint64_t want = count_of(old_counts, section) + (added.contains(section) ? added[section] : 0);
    if (n == want) continue;
    std::string suffix;
    // Warnings the base already had may explain a wrong count, so they are added to the message.
    if (!before.warnings.empty()) {
      std::string all;
      for (const std::string& w : before.warnings) all += (all.empty() ? "" : "; ") + w;
      suffix = " (the base file: " + all + ")";
    }
    return std::unexpected(fmt::format("the merged {} loads {}={}, expected {}{}", kOverlayFile, section, n, want, suffix));
  }
  out.text = std::move(text);
  return out;
}

// Undoes one merged stanza for the leave-one-out builds. `place` must come from the merge that
// made this text, and the text is read anew on each call, so removals do not affect one another. A
// duplicate added nothing, so the text comes back as it is.
std::expected<std::string, std::string> without_stanza(std::string_view merged, const MergedPlace& place) {
  if (place.kind == MergedPlace::Kind::Duplicate) return std::string(merged);
  std::string text(without_bom(merged));
  auto root = toml::read(text);
  if (!root) return std::unexpected("the merged text is not valid TOML: " + one_line(root.error().message));
  if (place.kind == MergedPlace::Kind::Table) {
    const toml::Entry* e = entry_of(*root, place.section);
    if (!e || e->value.form != toml::Form::OF_TABLES || e->value.items.size() <= place.index)
      return std::unexpected(fmt::format("the merged text has no [[{}]] #{}", place.section, place.index + 1));
    // The comment block above the header goes with the table, which includes the gap links merged
    // with it.
    auto [b, end] = table_range(text, e->value.items[place.index]);
    cut(text, b, end);
    return text;
  }
  if (place.kind == MergedPlace::Kind::Constant) {
    const toml::Entry* t = entry_of(*root, "constants");
    const toml::Entry* k = t && t->value.type == toml::Type::TABLE ? entry_of(t->value, place.name) : nullptr;
    // entry_range looks up the last byte of the line span, so an empty span has to be refused
    // here.
    if (!k || k->line_span.end <= k->line_span.begin)
      return std::unexpected(fmt::format("the merged text pins no constant {}", place.name));
    auto [b, end] = entry_range(text, *k);
    cut(text, b, end);
    return text;
  }
  const toml::Entry* t = entry_of(*root, "entrypoints");
  const toml::Value* q = t && t->value.type == toml::Type::TABLE ? toml::find(t->value, "qnames") : nullptr;
  // The pattern must match in text as well as index, so a place that does not fit this text gives
  // an error and does not cut another pattern.
  if (!q || q->type != toml::Type::ARRAY || q->items.size() <= place.index ||
      q->items[place.index].type != toml::Type::STRING || q->items[place.index].text != place.name)
    return std::unexpected(
        fmt::format("the merged text has no entrypoints pattern {} at #{}", toml_quoted(place.name), place.index + 1));
  const auto items = array_items(text, *q);
  // The range covers the link comments in the item's prefix and one comma, which leaves the array
  // well formed.
  auto [b, end] = item_range(text, items, place.index);
  cut(text, b, end);
  return text;
}

}  // namespace vesk::engine::overlay_loop
