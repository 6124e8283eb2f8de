// The pack's markdown: one node at a level of detail (a bare qname, an outline line, a preview
// block or the full source), and the whole pack text with its outline, also and links parts.
// The pack costs every level by the byte length of exactly these renderings.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "pack/pack_text.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::pack {
namespace {

using graph::CellType;

// One table row: a lower-case file extension without its dot, and the word written after the
// opening fence of a block.
struct LanguageWord {
  std::string_view ext, word;
};
// The scan takes the first row whose extension matches. Keys must be lower case, since the lookup
// lowers the file's extension first. Both "c" and "h" give "cpp".
constexpr LanguageWord kLanguages[] = {
    {"c", "cpp"},      {"h", "cpp"},       {"cc", "cpp"},       {"cpp", "cpp"},     {"hpp", "cpp"},
    {"py", "python"},  {"rs", "rust"},     {"go", "go"},        {"ts", "typescript"}, {"tsx", "typescript"},
    {"js", "javascript"}, {"jsx", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"},
    {"mts", "typescript"}, {"cts", "typescript"}, {"kt", "kotlin"}, {"cs", "csharp"}, {"rb", "ruby"},
    {"ex", "elixir"},  {"exs", "elixir"},  {"php", "php"},      {"clj", "clojure"}, {"sol", "solidity"},
    {"java", "java"},  {"dart", "dart"},   {"swift", "swift"},  {"scala", "scala"},
};

// Only the last path component is searched for a dot, so "a.b/Makefile" gives no word rather than
// one taken from the directory. A name that ends in a dot or has an unlisted extension also gives
// the empty string, which leaves a plain fence.
std::string_view language_word(std::string_view file) {
  const size_t slash = file.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? file : file.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == last.size()) return "";
  const std::string ext = text::ascii_lowered(last.substr(dot + 1));
  for (const LanguageWord& row : kLanguages)
    if (row.ext == ext) return row.word;
  return "";
}

// Rows print 1-based, saturating at the largest u32.
uint64_t line_number(uint32_t row) { return std::min<uint64_t>(uint64_t(row) + 1, UINT32_MAX); }

// Takes the first DOC cell that holds text and stops there, even if that cell is blank. Leading
// blank lines are dropped so that the first entry is real text, which a preview shows alone; later
// blank lines stay. The lines are views into the cell.
std::vector<std::string_view> doc_lines(std::span<const graph::Cell> cells) {
  std::vector<std::string_view> out;
  for (const graph::Cell& c : cells) {
    if (c.kind != CellType::DOC || c.payload.kind != graph::PayloadKind::Text) continue;
    for (std::string_view line : text::split_lines(c.payload.data.view())) {
      line = text::trim(line);
      if (out.empty() && line.empty()) continue;
      out.push_back(line);
    }
    break;
  }
  return out;
}

// Where a preview stops: the first of the first six lines that ends a signature.
bool ends_signature(std::string_view line) {
  line = text::trim_end(line);
  if (line.empty()) return false;
  if (line.back() == ':' || line.back() == '{') return true;
  return line.size() >= 2 && (line.ends_with("=>") || line.ends_with("->"));
}

// The run restarts on each line, as a fence has to stand on one line. The block's fence is made
// longer than this result.
size_t longest_backquote_run(std::span<const std::string_view> lines) {
  size_t best = 0;
  for (std::string_view line : lines) {
    size_t run = 0;
    for (char c : line) {
      run = c == '`' ? run + 1 : 0;
      best = std::max(best, run);
    }
  }
  return best;
}

}  // namespace

std::string_view fidelity_name(Fidelity f) {
  constexpr std::array<std::string_view, 4> kNames = {"qname", "outline", "preview", "full"};
  // The names follow the enum's numeric order, qname 0 to full 3, which the costing loops also
  // index by. The mask keeps the index inside the array.
  return kNames[size_t(f) & 3];
}

// What a node is worth at each level. Trimming multiplies this by the candidate's rank and divides
// by its tokens, so changing a weight changes which node is lowered first.
uint64_t fidelity_weight(Fidelity f) {
  constexpr std::array<uint64_t, 4> kWeights = {1, 3, 6, 10};
  return kWeights[size_t(f) & 3];
}

// Builds a view that borrows from the graph: it keeps a pointer to the node, and its code lines
// point into the node's cells unless masking replaced them. The graph must therefore outlive the
// view. Without a known kind it reads "UNKNOWN".
NodeView node_view(const graph::RepoGraph& repo, const graph::Node& node) {
  NodeView v;
  v.node = &node;
  if (const std::string* q = graph::qname_of(repo.nav, node.id)) v.qname = *q;
  const auto kind = graph::kind_of(repo.nav, node.id);
  v.kind = kind ? graph::node_kind_name(*kind) : "UNKNOWN";
  v.span = projection_text::node_span(node);
  v.code = code_lines(node.cells);
  // The lines are quoted to a reader as a value cell is stored: a secret literal in any block
  // (a module's as well as its constant's) is masked, over the lines together so a read that
  // spans lines is seen whole. Masked once here, since a pack renders a block many times.
  if (!v.code.empty()) {
    // The code lines are slices of one cell's text, so the stretch from the start of the first to
    // the end of the last is contiguous and includes the line breaks between them.
    const std::string_view first = v.code.front(), last = v.code.back();
    const std::string_view quoted(first.data(), size_t(last.data() + last.size() - first.data()));
    if (code_domain::Redacted r = code_domain::redact_code(quoted, projection_text::node_code_syntax(node)); r.count > 0) {
      // The text goes to its final place before it is split, because the lines point into it.
      // Shared ownership lets copies of the view keep the same buffer, so their lines stay valid.
      v.masked = std::make_shared<const std::string>(std::move(r.text));
      v.code = text::split_lines(*v.masked);
    }
  }
  return v;
}

// Uses the first CODE cell that holds text and drops blank lines at both ends, keeping inner ones.
// For the lines "", "a", "", "b", "" first stops at 1 and last at 4, which leaves "a", "", "b". A
// wholly blank cell gives an empty list, and later cells are not tried.
std::vector<std::string_view> code_lines(std::span<const graph::Cell> cells) {
  for (const graph::Cell& c : cells) {
    if (c.kind != CellType::CODE || c.payload.kind != graph::PayloadKind::Text) continue;
    auto lines = text::split_lines(c.payload.data.view());
    size_t first = 0, last = lines.size();
    while (first < last && text::trim(lines[first]).empty()) ++first;
    while (last > first && text::trim(lines[last - 1]).empty()) --last;
    return {lines.begin() + first, lines.begin() + last};
  }
  return {};
}

// Ends without a line break: the outline part puts one between lines and one after the last, and
// the length sums count them there.
std::string outline_line(const NodeView& v) {
  if (v.span) return fmt::format("- {} ({} {}:{})", v.qname, v.kind, v.span->file, line_number(v.span->start_line));
  return fmt::format("- {} ({})", v.qname, v.kind);
}

// A full block has all doc lines and all code; a preview has the first doc line and the head of
// the code. The text ends with a line break, so the caller adds just the empty line before it.
std::string render_block(const NodeView& v, bool full) {
  std::string out;
  auto sink = std::back_inserter(out);
  if (v.span)
    fmt::format_to(sink, "### {} ({} {}:{}-{})\n", v.qname, v.kind, v.span->file, line_number(v.span->start_line),
                   line_number(v.span->end_line));
  else
    fmt::format_to(sink, "### {} ({})\n", v.qname, v.kind);
  const auto docs = doc_lines(v.node->cells);
  for (size_t i = 0; i < docs.size() && (full || i < 1); ++i) {
    out += docs[i];
    out += '\n';
  }
  const auto& code = v.code;
  size_t shown = code.size();
  if (!full) {
    // A preview shows at most six lines and stops early after one that ends a signature. If the
    // second line ends in "{", two lines are shown and the mark for omitted lines follows.
    shown = std::min<size_t>(6, code.size());
    for (size_t i = 0; i < shown; ++i)
      if (ends_signature(code[i])) {
        shown = i + 1;
        break;
      }
  }
  // The fence is one backquote longer than the longest run in the code, and at least three: a run
  // of three gives a fence of four, so code that itself holds a fence cannot close the block.
  const std::string fence(code.empty() ? 3 : std::max<size_t>(3, longest_backquote_run(code) + 1), '`');
  out += fence;
  if (v.span) out += language_word(v.span->file);
  out += '\n';
  for (size_t i = 0; i < shown; ++i) {
    out += code[i];
    out += '\n';
  }
  if (shown < code.size()) out += "\u2026\n";
  out += fence;
  out += '\n';
  return out;
}

bool has_code_lines(const NodeView& v) { return !v.code.empty(); }

// Preview and full fall back to the outline line when the node has no code. effective_level has to
// make the same choice, as costing relies on it to tell which levels really differ.
std::string render_at_level(const NodeView& v, Fidelity level) {
  switch (level) {
    case Fidelity::qname: return std::string(v.qname);
    case Fidelity::outline: return outline_line(v);
    case Fidelity::preview:
    case Fidelity::full: break;
  }
  if (!has_code_lines(v)) return outline_line(v);
  return render_block(v, level == Fidelity::full);
}

Fidelity effective_level(const NodeView& v, Fidelity level) {
  if (level == Fidelity::qname || level == Fidelity::outline) return level;
  return has_code_lines(v) ? level : Fidelity::outline;
}

// With the same id in several repos the first in graph order wins, as it does in node_views, where
// try_emplace keeps the earlier entry.
std::optional<NodeView> first_view(const graph::Graph& g, graph::NodeId id) {
  for (const graph::RepoGraph& repo : g.repos)
    for (const graph::Node& n : repo.nodes)
      if (n.id == id) return node_view(repo, n);
  return std::nullopt;
}

ViewMap node_views(const graph::Graph& g) {
  ViewMap out;
  for (const graph::RepoGraph& repo : g.repos)
    for (const graph::Node& n : repo.nodes) out.try_emplace(n.id, node_view(repo, n));
  return out;
}

std::optional<std::string> render_node(const graph::Graph& g, graph::NodeId id, Fidelity level) {
  auto v = first_view(g, id);
  if (!v) return std::nullopt;
  return render_at_level(*v, level);
}

std::optional<Fidelity> effective_level(const graph::Graph& g, graph::NodeId id, Fidelity level) {
  auto v = first_view(g, id);
  if (!v) return std::nullopt;
  return effective_level(*v, level);
}

// Turns each run of white space into one space and drops it at both ends, so "  a\n b " becomes "a
// b". This keeps a query with line breaks on one line, both in the heading and in the log.
std::string words_joined(std::string_view title) {
  std::string out;
  size_t i = 0;
  while (i < title.size()) {
    // Skip a run of white space, then take the word up to the next one.
    size_t at = i;
    int32_t c = text::next_char(title, at);
    if (c >= 0 && text::is_white_space(uint32_t(c))) {
      i = at;
      continue;
    }
    const size_t start = i;
    // The index moves on only after a character is known to belong to the word. A negative result
    // from next_char counts as part of the word, so such bytes are copied through.
    while (i < title.size()) {
      at = i;
      c = text::next_char(title, at);
      if (c >= 0 && text::is_white_space(uint32_t(c))) break;
      i = at;
    }
    if (!out.empty()) out += ' ';
    out += title.substr(start, i - start);
  }
  return out;
}

std::string title_line(std::string_view title) { return "# " + words_joined(title) + "\n"; }

std::vector<Link> candidate_links(const graph::Graph& g, const ViewMap& views) {
  std::vector<const graph::Edge*> edges;
  auto cursor = graph::all_edges(g);
  while (const graph::Edge* e = cursor.next())
    if (views.contains(e->from) && views.contains(e->to)) edges.push_back(e);
  return links_among(edges, views);
}

// Turns edges into links, leaving out three categories and edges with an end outside the views.
// Parallel edges with the same ends and category give one link.
std::vector<Link> links_among(std::span<const graph::Edge* const> edges, const ViewMap& views) {
  struct Key {
    graph::NodeId from, to;
    graph::EdgeCategory category;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      // Collisions only cost time, since the set still compares all three fields.
      return std::hash<uint64_t>()(k.from * 0x9E3779B97F4A7C15ull ^ k.to) ^ size_t(graph::id(k.category));
    }
  };
  std::unordered_set<Key, KeyHash> seen;
  std::vector<Link> links;
  for (const graph::Edge* e : edges) {
    if (e->category == graph::EdgeCategory::DEFINES || e->category == graph::EdgeCategory::CONTAINS ||
        e->category == graph::EdgeCategory::CO_CHANGES)
      continue;
    auto from = views.find(e->from);
    auto to = views.find(e->to);
    if (from == views.end() || to == views.end()) continue;
    if (!seen.insert({e->from, e->to, e->category}).second) continue;
    links.push_back({e->from, e->to, from->second.qname, graph::category_name(e->category), to->second.qname});
  }
  // Sorting by names brings together links that print alike though their node ids differ.
  // links_part compares neighbours only and depends on this order.
  std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) {
    if (a.from_qname != b.from_qname) return a.from_qname < b.from_qname;
    if (a.category != b.category) return a.category < b.category;
    return a.to_qname < b.to_qname;
  });
  return links;
}

namespace {

// The links whose ends are shown (`shown(i)` for links[i]), equal neighbours once: what the
// links part prints, written to `out` when given; returns its length.
template <class Shown>
size_t links_part(std::string* out, std::span<const Link> links, Shown&& shown) {
  const Link* last = nullptr;
  size_t written = 0, more = 0, bytes = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    const Link& l = links[i];
    if (!shown(i)) continue;
    if (last && last->from_qname == l.from_qname && last->category == l.category && last->to_qname == l.to_qname)
      continue;
    // Set before the limit is checked, so repeats past the limit are not counted as further links.
    last = &l;
    if (written == kMaxLinks) {
      ++more;
      continue;
    }
    ++written;
    // The 6 is the fixed text of the line: " -", "-> " and the line break. Names "a" and "b" with
    // category "x" give 3 + 6 = 9 bytes. It has to change together with the format below.
    bytes += l.from_qname.size() + l.category.size() + l.to_qname.size() + 6;
    if (out) fmt::format_to(std::back_inserter(*out), "{} -{}-> {}\n", l.from_qname, l.category, l.to_qname);
  }
  if (more) {
    const std::string tail = fmt::format("\u2026 {} more links\n", more);
    bytes += tail.size();
    if (out) *out += tail;
  }
  return bytes;
}

}  // namespace

size_t write_links(std::string* out, std::span<const Link> links, const IdSet& shown) {
  return links_part(out, links, [&](size_t i) { return shown.contains(links[i].from) && shown.contains(links[i].to); });
}

// ends[i] holds the candidate indices of links[i], so the two spans must run in parallel. Indexing
// a byte array spares set lookups while trimming calls this again and again.
size_t links_length(std::span<const Link> links, std::span<const std::pair<uint32_t, uint32_t>> ends,
                    std::span<const uint8_t> shown) {
  return links_part(nullptr, links, [&](size_t i) { return shown[ends[i].first] && shown[ends[i].second]; });
}

std::string render_markdown(const graph::Graph& g, std::string_view title, std::span<const PackEntry> entries) {
  IdSet wanted;
  for (const PackEntry& e : entries) wanted.insert(e.id);
  ViewMap views;
  for (const graph::RepoGraph& repo : g.repos) {
    for (const graph::Node& n : repo.nodes) {
      // The inner loop stops once every wanted id has a view; each later repo then ends at its
      // first node.
      if (views.size() == wanted.size()) break;
      if (wanted.contains(n.id)) views.try_emplace(n.id, node_view(repo, n));
    }
  }
  return render_markdown_views(g, views, title, entries, nullptr);
}

std::string render_markdown_views(const graph::Graph& g, const ViewMap& views, std::string_view title,
                                  std::span<const PackEntry> entries, const std::vector<Link>* links) {
  // One pass sorts the entries into the three lists; the text is then written part by part
  // into one buffer, an empty line between parts.
  std::vector<const PackEntry*> blocks;
  std::vector<const NodeView*> outline, also;
  IdSet handled, shown;
  ViewMap shown_views;
  for (const PackEntry& e : entries) {
    auto it = views.find(e.id);
    // Ids without a view are skipped, and for a repeated id the first entry decides the level.
    if (it == views.end() || !handled.insert(e.id).second) continue;
    const NodeView& v = it->second;
    // A bare qname is not added to the shown set, so no link names it. TextLength follows the same
    // rule.
    if (e.level == Fidelity::qname) {
      also.push_back(&v);
      continue;
    }
    if (e.level != Fidelity::outline && has_code_lines(v))
      blocks.push_back(&e);
    else
      outline.push_back(&v);
    shown.insert(e.id);
    // Needed only when no links were passed; they are then worked out from the shown nodes alone.
    if (!links) shown_views.try_emplace(e.id, v);
  }
  std::string out = title_line(title);
  for (const PackEntry* e : blocks) {
    out += '\n';
    out += render_at_level(views.at(e->id), e->level);
  }
  if (!outline.empty()) {
    out += "\n## outline\n";
    for (size_t i = 0; i < outline.size(); ++i) {
      if (i) out += '\n';
      out += outline_line(*outline[i]);
    }
    out += '\n';
  }
  if (!also.empty()) {
    out += "\nalso: ";
    for (size_t i = 0; i < also.size(); ++i) {
      if (i) out += ", ";
      out += also[i]->qname;
    }
    out += '\n';
  }
  if (!shown.empty()) {
    std::string text;
    if (links) {
      // The given links may cover nodes that are not shown, and write_links filters them by the
      // shown set. With links given, the graph argument is not read.
      write_links(&text, *links, shown);
    } else {
      const auto own = candidate_links(g, shown_views);
      write_links(&text, own, shown);
    }
    if (!text.empty()) {
      out += "\n## links\n";
      out += text;
    }
  }
  return out;
}

}  // namespace vesk::engine::pack
