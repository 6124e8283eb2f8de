// Decision records: ADR files among the documentation sections, read for title, status
// and anchor section, and attached as DECISION entries (source "adr") to every node their
// sections document.
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "log.hpp"
#include "passes/pass_bodies.hpp"
#include "sidecar/cells.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::passes {
namespace {

using graph::NodeId;

// Finds decision records among the documentation sections of the graph and writes each one as an
// entry into the DECISION cell of the nodes its sections document. Sections are first grouped by
// repository and file, and each group that passes for a record is read for title, status and
// anchor. Only then are the edges walked, because they are matched through a table from section id
// to decision index that must be complete. Entries are validated once, then written to every copy
// of a target node, and the counts end in one log line.
struct AdrSection {
  std::string name, qname, text;
  NodeId id = 0;
  uint64_t start_line = 0;
};
// Here adr is the file's path and section the qualified name of the anchor section. A missing
// status stays empty.
struct AdrDecision {
  std::string adr, title, section;
  std::optional<std::string> status;
};
// The six status counters add up to files. One decision is one record attached to one target, and
// skipped counts such pairs that could not be written.
struct AdrStats {
  uint64_t accepted = 0, proposed = 0, superseded = 0, deprecated = 0, rejected = 0, other = 0,
           files = 0, decisions = 0, nodes = 0, skipped = 0;
};

// The views point into the given text, which must outlive them. There is at least one line even
// for empty text, and "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

// The line loses its leading space, so an indented heading still starts with '#'; trailing space
// stays.
std::optional<std::string_view> first_non_blank(std::string_view text) {
  for (std::string_view l : lines_of(text))
    if (!blank(l)) return text::trim_start(l);
  return std::nullopt;
}

// Unicode lower case of a UTF-8 word.
std::string unicode_lower(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    // next_char moves i forward itself, and a negative result marks bytes that do not decode,
    // which are dropped from the word.
    int32_t cp = text::next_char(s, i);
    if (cp < 0) continue;
    UChar32 lower = u_tolower(UChar32(cp));
    // Four bytes are the longest UTF-8 form of a code point, and the append macro does no bounds
    // check of its own.
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, lower);
    out.append(buf, size_t(n));
  }
  return out;
}

// Looks in two places: the body of the section named "status", then "Status:" fields near the top
// of the file. The word comes back in lower case, so callers can compare it directly.
std::optional<std::string> decision_status(const std::vector<AdrSection>& sections) {
  auto word_of = [](std::string_view line) -> std::string {
    auto v = status_field_value(line);
    return unicode_lower(first_alpha_word(v ? *v : line));
  };
  for (const AdrSection& s : sections) {
    if (s.name != "status") continue;
    auto lines = lines_of(s.text);
    // Starts at 1 to pass over the heading line. For "## Status", a blank line and "Accepted by
    // all", the result is "accepted". Only the first non-blank line counts; if it has no word, the
    // field search below takes over.
    for (size_t i = 1; i < lines.size(); ++i) {
      if (blank(lines[i])) continue;
      std::string w = word_of(lines[i]);
      if (!w.empty()) return w;
      break;
    }
    break;
  }
  for (const AdrSection& s : sections) {
    for (std::string_view l : lines_of(s.text))
      if (auto v = status_field_value(l)) {
        std::string w = unicode_lower(first_alpha_word(*v));
        if (!w.empty()) return w;
      }
    auto first = first_non_blank(s.text);
    // The search ends with the first section that opens with a heading, so a "Status:" line deeper
    // in the document is not taken for the record's own. Text before that heading is still
    // searched.
    if (first && first->starts_with('#')) break;
  }
  return std::nullopt;
}

// Takes the first heading that has text left after its marks and number are removed; without one
// the file's stem is the title.
std::string decision_title(const std::vector<AdrSection>& sections, std::string_view stem) {
  for (const AdrSection& s : sections) {
    auto first = first_non_blank(s.text);
    if (!first || !first->starts_with('#')) continue;
    std::string_view h = *first;
    while (h.starts_with('#')) h.remove_prefix(1);
    h = text::trim(h);
    size_t d = 0;
    while (d < h.size() && h[d] >= '0' && h[d] <= '9') ++d;
    // Removes a list number: "3. Use queues" becomes "Use queues". "1.5 times faster" stays whole,
    // because no space follows the dot.
    if (d > 0 && d + 1 < h.size() && h[d] == '.' && text::is_ascii_space(h[d + 1]))
      h = text::trim_start(h.substr(d + 1));
    if (!h.empty()) return std::string(h);
  }
  return std::string(stem);
}

}  // namespace

// Accepts list and emphasis marks around the word: "- **Status:** Accepted" gives "** Accepted",
// and first_alpha_word removes the rest. "Statuses: x" is refused, since the colon has to follow
// the word apart from marks and spaces.
std::optional<std::string_view> status_field_value(std::string_view line) {
  std::string_view s = text::trim(line);
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '*' || s[0] == '+' || s[0] == '-' || s[0] == '_'))
    s.remove_prefix(1);
  if (s.size() < 6 || !text::iequals(s.substr(0, 6), "status")) return std::nullopt;
  s.remove_prefix(6);
  while (!s.empty() && (s[0] == '*' || s[0] == '_' || s[0] == ' ')) s.remove_prefix(1);
  if (s.empty() || s[0] != ':') return std::nullopt;
  return s.substr(1);
}

// Returns a view of the first unbroken run of Unicode letters: "Superseded-by 4" gives
// "Superseded". Without a letter the view is empty.
std::string_view first_alpha_word(std::string_view s) {
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t at = i;
    int32_t cp = text::next_char(s, i);
    bool alpha = cp >= 0 && u_isUAlphabetic(UChar32(cp));
    if (alpha && start == std::string_view::npos) start = at;
    if (!alpha && start != std::string_view::npos) return s.substr(start, at - start);
  }
  return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

namespace body {

void fill_adr_decisions(graph::Graph& g, const PassContext& ctx) {
  // Declared out here because the reference below may lead to an index stored in it.
  std::optional<graph::resolvers::KindIndex> own_kinds;
  const graph::resolvers::KindIndex& kinds =
      graph::resolvers::current_kind_index(g.repos, ctx.kinds, own_kinds);
  AdrStats st;
  // The repository is part of the key, so equal paths in two repositories stay two records. The
  // ordered map also makes the order of decisions repeatable.
  std::map<std::pair<graph::RepoId, std::string>, std::vector<AdrSection>> groups;
  std::unordered_map<NodeId, bool> taken;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const graph::RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty()) continue;
    for (uint32_t at : graph::resolvers::nodes_of_kind(kinds, ri, graph::NodeKind::DOC_SECTION)) {
      const graph::Node& n = r.nodes[at];
      bool origin = false;
      for (const graph::Cell& c : n.cells) {
        if (c.kind != graph::CellType::ORIGIN || c.payload.kind != graph::PayloadKind::Json) continue;
        // Parsing with exceptions off turns bad JSON into a discarded value, so a broken cell is
        // passed over and the pass goes on.
        auto j = nlohmann::json::parse(c.payload.data, nullptr, false);
        if (j.is_discarded() || !j.is_object()) continue;
        auto p = j.find("provenance");
        if (p == j.end() || *p != "documentation") continue;
        auto src = j.find("source");
        // A documentation origin counts when its source is absent, not a string, or "file"; any
        // other source string rules the cell out.
        if (src == j.end() || !src->is_string() || *src == "file") {
          origin = true;
          break;
        }
      }
      if (!origin || taken.contains(n.id)) continue;
      // The same section can stand in several repository graphs; the first one with a fitting
      // origin claims the id, so it is not grouped twice.
      taken.emplace(n.id, true);
      std::optional<std::pair<std::string, uint64_t>> pos;
      for (const graph::Cell& c : n.cells) {
        if (c.kind != graph::CellType::POSITION || c.payload.kind != graph::PayloadKind::Json) continue;
        auto j = nlohmann::json::parse(c.payload.data, nullptr, false);
        if (j.is_discarded() || !j.is_object()) continue;
        auto f = j.find("file");
        auto l = j.find("start_line");
        // A negative line is refused because the value is kept unsigned, where it would turn into
        // a huge number and upset the sort.
        if (f == j.end() || !f->is_string() || l == j.end() || !l->is_number_integer() ||
            l->get<int64_t>() < 0)
          continue;
        pos = std::pair{f->get<std::string>(), l->get<uint64_t>()};
        break;
      }
      if (!pos) continue;
      const graph::Cell* code = nullptr;
      for (const graph::Cell& c : n.cells)
        if (c.kind == graph::CellType::CODE && c.payload.kind == graph::PayloadKind::Text) {
          code = &c;
          break;
        }
      if (!code) continue;
      // Backslashes are turned so that one file has one key and the search for its base name finds
      // the last separator.
      std::replace(pos->first.begin(), pos->first.end(), '\\', '/');
      const std::string* name = graph::name_of(r.nav, n.id);
      const std::string* q = graph::qname_of(r.nav, n.id);
      groups[{n.repo, pos->first}].push_back(
          {name ? *name : "", q ? *q : "", code->payload.data, n.id, pos->second});
    }
  }
  std::vector<AdrDecision> decisions;
  std::unordered_map<NodeId, size_t> of_section;
  for (auto& [key, sections] : groups) {
    const std::string& path = key.second;
    // Title, status and fallback anchor all take the first fitting section, so they need file
    // order; the qualified name settles equal lines.
    std::stable_sort(sections.begin(), sections.end(), [](const AdrSection& a, const AdrSection& b) {
      return std::tie(a.start_line, a.qname) < std::tie(b.start_line, b.qname);
    });
    std::string_view base = path;
    if (size_t s = base.rfind('/'); s != std::string_view::npos) base.remove_prefix(s + 1);
    std::string_view stem = base.substr(0, base.rfind('.'));
    std::string lowered(stem);
    for (char& c : lowered) c = text::ascii_lower(c);
    auto named = [&](std::string_view n) {
      return std::any_of(sections.begin(), sections.end(), [&](const AdrSection& s) { return s.name == n; });
    };
    // Names such as "readme" or "template", and files outside the known record paths, are not
    // trusted by location and must show the shape of a record.
    bool by_shape_only = lowered == "toc" || lowered == "index" || lowered == "readme" ||
                         lowered.find("template") != std::string::npos || !is_adr_doc_path(path);
    if (by_shape_only) {
      size_t d = 0;
      while (d < base.size() && base[d] >= '0' && base[d] <= '9') ++d;
      // "0007-use-queues.md" fits with four digits and a dash, provided that it has a status and a
      // decision section; "12-notes.md" fails with two digits.
      bool shaped = (d == 3 || d == 4) && d < base.size() && base[d] == '-' && named("status") &&
                    (named("decision") || named("decision-outcome"));
      if (!shaped) continue;
    }
    // The anchor is chosen by falling preference: "decision", "decision-outcome", any name that
    // starts with "decision", then the first section.
    const AdrSection* anchor = nullptr;
    for (std::string_view want : {"decision", "decision-outcome"})
      if (!anchor)
        for (const AdrSection& s : sections)
          if (s.name == want) {
            anchor = &s;
            break;
          }
    if (!anchor)
      for (const AdrSection& s : sections)
        if (s.name.starts_with("decision")) {
          anchor = &s;
          break;
        }
    // A group exists only once a section has been pushed into it, so front is valid.
    if (!anchor) anchor = &sections.front();
    auto status = decision_status(sections);
    ++st.files;
    if (status == "accepted") ++st.accepted;
    else if (status == "proposed") ++st.proposed;
    else if (status == "superseded") ++st.superseded;
    else if (status == "deprecated") ++st.deprecated;
    else if (status == "rejected") ++st.rejected;
    else ++st.other;
    // The size is the index the next push_back will use, so this line has to come before it.
    for (const AdrSection& s : sections) of_section[s.id] = decisions.size();
    decisions.push_back({path, decision_title(sections, stem), anchor->qname, status});
  }
  // The set keeps a record once per target, however many of its sections document that node.
  std::map<NodeId, std::set<size_t>> targets;
  if (!decisions.empty())
    graph::for_each_edge(g, [&](const graph::Edge& e) {
      if (e.category != graph::EdgeCategory::DOCUMENTS || e.from == e.to) return;
      if (auto it = of_section.find(e.from); it != of_section.end()) targets[e.to].insert(it->second);
    });
  if (!targets.empty()) {
    // One id may have nodes in several repositories, and every copy gets the entry. Targets
    // without a node are passed over uncounted.
    std::unordered_map<NodeId, std::vector<std::pair<size_t, size_t>>> places;
    for (size_t ri = 0; ri < g.repos.size(); ++ri)
      for (size_t ni = 0; ni < g.repos[ri].nodes.size(); ++ni)
        if (targets.contains(g.repos[ri].nodes[ni].id)) places[g.repos[ri].nodes[ni].id].emplace_back(ri, ni);
    std::vector<std::optional<nlohmann::json>> entries;
    for (const AdrDecision& d : decisions) {
      nlohmann::json e = adr_decision_entry(d.adr, d.title, d.section, d.status);
      bool ok = !sidecar::validate_entry(graph::CellType::DECISION, e);
      // An invalid entry keeps an empty place, so the indexes in targets still match.
      entries.push_back(ok ? std::optional(std::move(e)) : std::nullopt);
    }
    for (const auto& [target, idxs] : targets) {
      auto loc = places.find(target);
      if (loc == places.end()) continue;
      bool reached = false;
      for (size_t i : idxs) {
        if (!entries[i]) {
          ++st.skipped;
          continue;
        }
        bool any = false;
        for (auto [ri, ni] : loc->second) {
          auto& cells = g.repos[ri].nodes[ni].cells;
          // Looked up anew for each entry, because an earlier one may have added the cell, and
          // push_back can move the vector.
          auto cell = std::find_if(cells.begin(), cells.end(),
                                   [](const graph::Cell& c) { return c.kind == graph::CellType::DECISION; });
          auto r = sidecar::upsert_entry(cell == cells.end() ? nullptr : &cell->payload, *entries[i]);
          if (!r) continue;
          if (cell == cells.end()) {
            cells.push_back(graph::json_cell(graph::CellType::DECISION, std::move(*r)));
          } else {
            cell->payload = {graph::PayloadKind::Json, std::move(*r)};
          }
          any = true;
        }
        // Counted once per record and target, even when several copies were written.
        if (any) {
          ++st.decisions;
          reached = true;
        } else {
          ++st.skipped;
        }
      }
      st.nodes += reached;
    }
  }
  if (st.files > 0)
    log_line(fmt::format(
        "[adr] files={} decisions={} nodes={} (accepted={} proposed={} superseded={} deprecated={} "
        "rejected={} other={}){}",
        st.files, st.decisions, st.nodes, st.accepted, st.proposed, st.superseded, st.deprecated,
        st.rejected, st.other, st.skipped > 0 ? fmt::format(" skipped={}", st.skipped) : ""));
}

}  // namespace body

// The id comes from the path, as in "adr:docs/adr/0007-use-queues.md", so it stays the same when
// title or status changes. An unknown status leaves the key out instead of writing null.
nlohmann::json adr_decision_entry(std::string_view adr, std::string_view title, std::string_view section,
                                  const std::optional<std::string>& status) {
  nlohmann::json e = nlohmann::json::object();
  e["adr"] = adr;
  e["id"] = fmt::format("adr:{}", adr);
  e["section"] = section;
  e["source"] = "adr";
  if (status) e["status"] = *status;
  e["title"] = title;
  return e;
}

}  // namespace vesk::engine::passes
