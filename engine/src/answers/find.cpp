// Find: nine match tiers over every node's name and qname, read from the per-graph index
// (lowered texts and word starts computed once), then ordered by tier, declaration and
// degree. One pass over the nodes per query.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "vesk/engine/containers.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::find {
namespace {

using answers::AnswerGraph;
using graph::NodeKind;

// Indexed by the numeric value of MatchTier, so the order here must follow the enum; the assertion
// below checks the count, not the order. The texts appear in the log line and in the JSON `match`
// field.
constexpr std::string_view kTierNames[] = {
    "exact_qname", "exact_name",     "exact_ci",        "qname_suffix", "name_prefix",
    "name_word",   "name_substring", "qname_substring", "subsequence",
};
static_assert(std::size(kTierNames) == kTierCount);

// One matching node while it is being ranked. `qname` is a view of text held by the graph's view,
// and `row` indexes that view's columns as well as the degree table.
struct Candidate {
  std::string_view qname;
  graph::NodeId id = 0;
  uint32_t row = 0;
  // Length in characters, not bytes, so non-ASCII names are not ranked as longer than they read.
  size_t qname_chars = 0;
  // True for a node with a known kind that is not a container; it matters only within the two
  // exact tiers.
  bool declaration = false;
  MatchTier tier = MatchTier::exact_qname;
};

size_t char_count(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    text::next_char(s, i);
    ++n;
  }
  return n;
}

struct Query {
  std::string q;
  std::vector<std::string> variants, lowered_variants, suffixes;
  std::string lowered;
  std::vector<std::string_view> chars;  // the lowered query, one character each
};

// Does the per-query text work once, before the loop over the nodes. "a.b/c" gets the second
// spelling "a::b::c"; a query without '.' or '/' keeps a single variant.
Query prepare(std::string_view query) {
  Query p;
  p.q = std::string(text::trim(query));
  p.variants.push_back(p.q);
  std::string joined;
  for (char c : p.q) {
    if (c == '.' || c == '/') {
      joined += "::";
    } else {
      joined += c;
    }
  }
  if (joined != p.q) p.variants.push_back(joined);
  for (const auto& v : p.variants) {
    p.lowered_variants.push_back(lowercase(v));
    // The leading "::" makes a suffix match begin at a segment boundary: "find" matches "x::find"
    // but not "x::refind".
    p.suffixes.push_back("::" + p.lowered_variants.back());
  }
  p.lowered = lowercase(p.q);
  size_t i = 0;
  while (i < p.lowered.size()) {
    // `next_char` advances `i` past one character, so the slice from `at` holds all bytes of a
    // multi-byte character.
    size_t at = i;
    text::next_char(p.lowered, i);
    p.chars.push_back(std::string_view(p.lowered).substr(at, i - at));
  }
  return p;
}

// Tests run from the strongest tier to the weakest and the first hit returns, so a node gets its
// best tier. The case-sensitive comparisons come first; everything after them uses the lowered
// texts from the index.
std::optional<MatchTier> match_tier(const AnswerGraph& a, const answers::NameIndex& names, uint32_t r,
                                     const Query& p) {
  const auto& v = a.view;
  std::string_view name = v.name[r], qname = v.qname[r];
  for (const auto& var : p.variants)
    if (qname == var) return MatchTier::exact_qname;
  if (name == p.q) return MatchTier::exact_name;
  std::string_view lname = answers::lowered_name(names, r);
  std::string_view lqname = answers::lowered_qname(names, r);
  if (lname == p.lowered) return MatchTier::exact_ci;
  for (const auto& lv : p.lowered_variants)
    if (lqname == lv) return MatchTier::exact_ci;
  for (const auto& s : p.suffixes)
    if (lqname.ends_with(s)) return MatchTier::qname_suffix;
  if (lname.starts_with(p.lowered)) return MatchTier::name_prefix;
  // Row r owns the entries from word_at[r] up to word_at[r + 1], which are byte offsets into its
  // lowered name. "parseFile" has a start at 5, so "file" is a name_word hit while "sef" falls
  // through to name_substring.
  const uint32_t w0 = names.word_at[r], w1 = names.word_at[r + 1];
  for (uint32_t w = w0; w < w1; ++w) {
    uint32_t at = names.word_starts[w];
    // A start with the whole query after it (so never the last character of an equal-length
    // name, which name_prefix or exact_ci already decided).
    if (!p.lowered.empty() && at < lname.size() && lname.substr(at).starts_with(p.lowered) &&
        at + p.lowered.size() <= lname.size())
      return MatchTier::name_word;
  }
  if (lname.find(p.lowered) != std::string_view::npos) return MatchTier::name_substring;
  for (const auto& lv : p.lowered_variants)
    if (lqname.find(lv) != std::string_view::npos) return MatchTier::qname_substring;
  // Queries under three characters do not get this tier. "gdc" matches "governing_docs" through
  // the bytes at 0, 10 and 12; taking the earliest hit each time cannot miss a match that exists.
  if (p.chars.size() >= 3) {
    // UTF-8 is self-synchronising: a character's bytes found in valid text start at a
    // character boundary, so a byte search finds the next equal character.
    size_t at = 0;
    bool all = true;
    for (std::string_view c : p.chars) {
      size_t hit = lname.find(c, at);
      if (hit == std::string_view::npos) {
        all = false;
        break;
      }
      // Searching on from behind the hit makes a repeated query character need its own occurrence
      // in the name.
      at = hit + c.size();
    }
    if (all) return MatchTier::subsequence;
  }
  return std::nullopt;
}

// Tiers without candidates are left out, giving text such as "exact_name:1,name_word:4", or "-"
// when nothing matched.
std::string tier_counts(const std::vector<Candidate>& c) {
  size_t n[kTierCount] = {};
  for (const auto& x : c) ++n[size_t(x.tier)];
  std::string out;
  for (size_t t = 0; t < kTierCount; ++t) {
    if (n[t] == 0) continue;
    if (!out.empty()) out += ',';
    out += std::string(kTierNames[t]) + ":" + std::to_string(n[t]);
  }
  return out.empty() ? "-" : out;
}

void log_find(std::string_view q, const std::vector<Candidate>& c, uint64_t top_k) {
  // The query is a view with no guaranteed terminator, hence the explicit length in `%.*s`.
  // `matched` is the count before top_k cuts the list.
  std::fprintf(stderr, "[find] query='%.*s' matched=%zu tiers=%s top_k=%llu\n", int(q.size()),
               q.data(), c.size(), tier_counts(c).c_str(), (unsigned long long)top_k);
}

// Candidates equal so far go by what the files say (qname, path, line, kind), the id last: an
// id hashes the repository's identity, which can hold the checkout folder's name, so an order
// by id would differ between two checkouts of one commit.
bool content_less(const AnswerGraph& a, const Candidate& x, const Candidate& y) {
  const graph::GraphView& v = a.view;
  if (x.qname != y.qname) return x.qname < y.qname;
  // A row without a stored path compares as an empty path and so sorts ahead of rows that have
  // one.
  auto path = [&](uint32_t r) -> std::string_view {
    return v.site_path[r] < v.paths.size() ? std::string_view(v.paths[v.site_path[r]]) : std::string_view{};
  };
  if (auto c = path(x.row) <=> path(y.row); c != 0) return c < 0;
  if (v.site_row[x.row] != v.site_row[y.row]) return v.site_row[x.row] < v.site_row[y.row];
  if (v.kind[x.row] != v.kind[y.row]) return graph::id(v.kind[x.row]) < graph::id(v.kind[y.row]);
  return x.id < y.id;
}

// Tier decides first. In the exact tiers a declaration precedes a container whatever their
// degrees: a function of degree 2 beats a namespace of degree 50. In the other tiers the
// declaration flag is ignored, the higher degree wins, and then the shorter qname.
bool candidate_less(const AnswerGraph& a, const std::vector<uint32_t>& degree, const Candidate& x,
                    const Candidate& y) {
  if (x.tier != y.tier) return x.tier < y.tier;
  const uint32_t dx = degree[x.row], dy = degree[y.row];
  if (x.tier == MatchTier::exact_qname || x.tier == MatchTier::exact_name) {
    if (x.declaration != y.declaration) return x.declaration;
    if (dx != dy) return dx > dy;
    return content_less(a, x, y);
  }
  if (dx != dy) return dx > dy;
  if (x.qname_chars != y.qname_chars) return x.qname_chars < y.qname_chars;
  return content_less(a, x, y);
}

}  // namespace

std::string_view tier_name(MatchTier t) { return kTierNames[size_t(t)]; }

// Matches rows, filters by scope, sorts, then cuts to top_k. The order matters: filtering after
// the cut could lose in-scope rows to out-of-scope ones that ranked higher.
SearchResult search(const AnswerGraph& a, std::string_view query, const FindOptions& o) {
  SearchResult out;
  const Query p = prepare(query);
  std::vector<Candidate> cands;
  // Without this return an empty query would match every node it scans, since any name starts with
  // the empty string.
  if (p.q.empty()) {
    log_find("", cands, o.top_k);
    return out;
  }
  const auto& v = a.view;
  const answers::NameIndex& names = answers::names_of(a);
  for (uint32_t r = 0; r < v.graph_rows; ++r) {
    if (!a.index.first_row[r]) continue;  // each id once, in the first repository listing it
    const NodeKind kind = v.kind[r];
    // With a kind filter set, a row of no known kind is dropped even if the filter lists that
    // empty kind.
    if (o.kinds && (kind == NodeKind{} ||
                    std::find(o.kinds->begin(), o.kinds->end(), kind) == o.kinds->end()))
      continue;
    auto tier = match_tier(a, names, r, p);
    if (!tier) continue;
    cands.push_back({v.qname[r], v.ids[r], r, char_count(v.qname[r]),
                     kind != NodeKind{} && !engine::is_container_kind(kind), *tier});
  }
  if (o.scope) {
    const std::string path = answers::resolve_scope(a.graph, *o.scope);
    const size_t before = cands.size();
    const size_t unlocatable =
        answers::retain_in_scope(a, cands, path, [](const Candidate& c) { return c.id; });
    std::fprintf(stderr, "[scope] find scope=%s: %zu -> %zu (unlocatable=%zu)\n", path.c_str(), before,
                 cands.size(), unlocatable);
    // Lets `find` tell a query that matched nothing from one whose matches all lay outside the
    // scope.
    out.scope_dropped = before - cands.size();
  }
  std::stable_sort(cands.begin(), cands.end(),
                   [&](const Candidate& x, const Candidate& y) { return candidate_less(a, names.degree, x, y); });
  log_find(p.q, cands, o.top_k);
  // A top_k of 0 means no limit.
  const size_t keep = o.top_k == 0 ? cands.size() : std::min<size_t>(cands.size(), o.top_k);
  for (size_t i = 0; i < keep; ++i)
    out.rows.push_back({answers::node_label(a, cands[i].id), false, cands[i].tier});
  return out;
}

// Adds what `search` leaves open: the live flag on each row and, when there are no rows, an
// absence that says why.
FindResult find(const AnswerGraph& a, const answers::LiveSet& live, std::string_view query,
                const FindOptions& o) {
  SearchResult s = search(a, query, o);
  FindResult r;
  r.results = std::move(s.rows);
  size_t n_live = 0;
  for (auto& row : r.results) {
    row.live = live.nodes.contains(row.node.id);
    n_live += row.live;
  }
  std::fprintf(stderr, "[live] annotate surface=find rows=%zu live=%zu entry_kinds=11\n",
               r.results.size(), n_live);
  if (!r.results.empty()) return r;
  // No rows are left although some matched, so the scope removed them all; the absence reports how
  // many.
  if (o.scope && s.scope_dropped > 0) {
    r.absence = answers::absence_no_match(a, "find", query, s.scope_dropped, *o.scope);
    return r;
  }
  const std::string q(text::trim(query));
  std::string subject = "no node";
  if (o.kinds) {
    std::string names;
    for (NodeKind k : *o.kinds) {
      if (!names.empty()) names += " / ";
      names += graph::node_kind_name(k);
    }
    // Two requested kinds read as "no A / B node", in the order the caller gave them.
    subject = "no " + names + " node";
  }
  std::string note = q.empty() ? "the query is empty, so it matches nothing"
                               : subject + " matches `" + q + "` by name or qname in any find tier";
  r.absence = answers::absence_fact(a, query, "no_match", note, {}, std::nullopt);
  answers::log_absence(*r.absence, "find");
  return r;
}

// A missing file, line or absence is written as null, so each key is present in every answer. The
// absence is already JSON text and goes in raw; writing it as a value would quote it as a string.
std::string find_json(const FindResult& r) {
  json::Writer w;
  w.begin_object().key("results").begin_array();
  for (const auto& row : r.results) {
    const auto& n = row.node;
    w.begin_object().field("id", n.id).field("qname", n.qname).field("name", n.name).field("kind", n.kind);
    w.field("live", row.live).key("file");
    n.file ? w.value(*n.file) : w.null();
    w.key("line");
    n.line ? w.value(*n.line) : w.null();
    w.field("match", tier_name(row.match)).end_object();
  }
  w.end_array().key("absence");
  r.absence ? w.raw(answers::absence_json(*r.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::find
