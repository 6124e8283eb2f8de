// The communities answer: resolution and method checks, detection, numbering and selection,
// internal weights, links, effect sinks, summaries, the absence and the summary line.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "communities/context.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::communities {
namespace {

namespace cm = activation::algo::community;
// Marks a view node that belongs to no community. Real community ids are indexes into the group
// list, so they stay below this value.
constexpr uint32_t kNoPosition = UINT32_MAX;
constexpr size_t kLinks = 5;

// Running total for one pair of communities, seen from the listed one. Weight saturates, while
// edges counts each contributing edge once.
struct LinkAcc {
  uint64_t weight = 0;
  uint64_t edges = 0;
  std::map<uint32_t, uint64_t> categories;  // by category id; named when the rows are made
};

// Joins the pieces (one allocation; operator+ chains trip a false -Wrestrict in GCC 12).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// Shortest decimal that reads back as `v`, never with an exponent ("1", "0.0015").
std::string plain_number(double v) {
  // Fixed notation of a double can run past 300 characters, for very large and very small values
  // alike, so the buffer is far longer than usual numbers need. If the conversion still fails, the
  // JSON formatter supplies the text.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return json::format_double(v);
  return std::string(buf, r.ptr);
}

void summary_line(const CommunitiesAnswer& a, uint64_t weighted_pairs, uint64_t listed, uint32_t levels,
                  const CommunityRequest& req) {
  // An empty surface is reported as "engine". The conditional yields a temporary string, which the
  // const reference keeps alive until the function returns.
  const std::string& surface = req.surface.empty() ? std::string("engine") : req.surface;
  std::fprintf(stderr,
               "[communities] method=%s nodes=%llu weighted_edges=%llu communities=%llu listed=%llu "
               "isolated=%llu modularity=%.3f levels=%u seed=%llu surface=%s\n",
               a.method.c_str(), (unsigned long long)a.nodes, (unsigned long long)weighted_pairs,
               (unsigned long long)a.total, (unsigned long long)listed, (unsigned long long)a.isolated,
               a.modularity, levels, (unsigned long long)a.seed, surface.c_str());
}

// The detection calls this through an untyped pointer, so the context must be the ScopeMembers
// that `communities` put in the hooks.
bool in_scope_hook(void* ctx, uint32_t row) {
  return answers::scope_test_row(*static_cast<answers::ScopeMembers*>(ctx), row).in;
}

// The 24 community categories in table order.
std::vector<std::string> community_mechanisms() {
  std::vector<std::string> out;
  for (const auto& w : code_domain::COMMUNITY_WEIGHTS) out.emplace_back(graph::category_name(w.category));
  return out;
}

}  // namespace

// Turns the resolution into whole thousandths for the detection: 1.2346 becomes 1235. NaN,
// infinity, zero and negative input fall back to 1000, that is 1.0. A positive value that rounds
// to nothing, such as 0.0004, becomes 1, and large values stop at the 32-bit maximum, so the cast
// is always in range and the result is never 0.
uint32_t resolution_milli(double resolution) {
  if (!(std::isfinite(resolution) && resolution > 0.0)) return 1000;
  const double r = std::round(resolution * 1000.0);
  if (!(r >= 1.0)) return 1;
  if (r >= 4294967295.0) return 4294967295u;
  return uint32_t(r);
}

// Echoes the request for the absence facts. The resolution is printed as it was asked for, whereas
// the answer's own field holds the value rounded to thousandths. The scope part appears only when
// a scope was given.
std::string query_text(const CommunityRequest& req) {
  return cat({"method=", req.method ? std::string_view(*req.method) : std::string_view("auto"),
              " seed=", std::to_string(req.seed), " resolution=", plain_number(req.resolution),
              " min_size=", std::to_string(req.min_size), req.scope ? " scope=" : "",
              req.scope ? std::string_view(*req.scope) : std::string_view()});
}

CommunitiesAnswer communities(const answers::AnswerGraph& ag, const code_domain::RepoLabels& repo_labels,
                              const CommunityRequest& req) {
  const graph::Graph& g = ag.graph;
  const graph::GraphView& view = ag.view;
  CommunitiesAnswer a;
  a.seed = req.seed;
  const uint32_t milli = resolution_milli(req.resolution);
  // Report the resolution the detection really uses, after rounding and clamping, so 1.2346 shows
  // as 1.235.
  a.resolution = double(milli) / 1000.0;
  const cm::CommunityMethod method = cm::parse_method(req.method);
  // An unknown method name ends the call before any detection runs, with an absence and a summary
  // line of zeros. The note dereferences the requested method, so this branch relies on
  // `parse_method` giving Unknown only when a name was present.
  if (method == cm::CommunityMethod::Unknown) {
    a.method = "none";
    a.absence = answers::absence_fact(ag, query_text(req), "no_match",
                                      cat({"no community method is named `", *req.method,
                                           "`; use leiden or lpa (label_propagation)"}),
                                      {}, std::nullopt);
    answers::log_absence(*a.absence, "communities");
    summary_line(a, 0, 0, 0, req);
    return a;
  }

  // Detection over the whole graph or the scope.
  cm::CommunityParams params;
  params.seed = req.seed;
  params.resolution_milli = milli;
  std::string scope;
  cm::DetectHooks hooks;
  // Declared outside the branch because the hooks keep a raw pointer to the contained value. It
  // must stay in place until `detect_graph` has returned.
  std::optional<answers::ScopeMembers> members;
  if (req.scope) {
    scope = answers::resolve_scope(g, *req.scope);
    members = answers::scope_members(ag, scope);
    hooks = {in_scope_hook, &*members};
  }
  const cm::CommunityDetection d = cm::detect_graph(g, view, hooks, repo_labels, params, req.method);
  const cm::CommunityView& cv = d.view;
  const size_t n = cv.node_count();
  a.method = d.partition.method == cm::Kernel::LabelPropagation ? "label_propagation" : "leiden";
  a.modularity = d.partition.modularity;
  a.nodes = d.nodes.size();

  // Grouping: nodes of strength 0 are in no community.
  std::unordered_map<uint32_t, uint32_t> group_of_label;
  // Each label gets the next free group number when first met. Nodes are visited in ascending
  // order, so every group is ascending and its front is its smallest member, which the sort below
  // relies on.
  std::vector<std::vector<uint32_t>> groups;
  for (uint32_t i = 0; i < n; ++i) {
    if (cv.strength[i] == 0) continue;
    auto [it, fresh] = group_of_label.emplace(d.partition.labels[i], uint32_t(groups.size()));
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  // Largest first, ties by the first (smallest) member; members stay ascending.
  std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
    return x.size() != y.size() ? x.size() > y.size() : x.front() < y.front();
  });
  a.total = groups.size();
  uint64_t grouped = 0;
  for (const auto& gm : groups) grouped += gm.size();
  // Whatever was not grouped had strength 0, so isolated and grouped nodes add up to the node
  // total.
  a.isolated = a.nodes - grouped;

  // A minimum of 0 acts as 1, which every group meets.
  const uint64_t min_size = std::max<uint64_t>(req.min_size, 1);
  std::vector<uint32_t> listed;
  for (uint32_t c = 0; c < groups.size(); ++c) {
    // A top of 0 means no limit. With sizes 9, 4 and 2, a minimum of 3 and no limit, communities 0
    // and 1 are listed. The total above still counts all three.
    if (req.top != 0 && listed.size() >= req.top) break;
    if (groups[c].size() >= min_size) listed.push_back(c);
  }
  // Maps a community id to its slot in the listed rows, with -1 for those left out. The link pass
  // uses it to find its accumulator.
  std::vector<int64_t> listed_at(groups.size(), -1);
  for (size_t k = 0; k < listed.size(); ++k) listed_at[listed[k]] = int64_t(k);

  // The context borrows the graph, labels and detection by pointer, so it must not outlive this
  // call.
  AnswerContext ctx;
  ctx.answer = &ag;
  ctx.repo_labels = &repo_labels;
  ctx.detection = &d;
  // Community id per view node, filled after the sort so that it holds the final ids and not the
  // order of discovery.
  std::vector<uint32_t> position(n, kNoPosition);
  for (uint32_t c = 0; c < groups.size(); ++c)
    for (uint32_t m : groups[c]) position[m] = c;
  // A node's internal weight is the sum of its neighbour entries that end in its own community. It
  // ranks the members and feeds cohesion in `summarise`. Ungrouped nodes keep 0.
  ctx.internal.assign(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    if (position[i] == kNoPosition) continue;
    uint64_t w = 0;
    for (const cm::NeighbourEntry& e : cv.neighbours(i))
      if (position[e.neighbour] == position[i]) w = sat_add(w, e.weight);
    ctx.internal[i] = w;
  }
  // The groups are moved away here, so code below must read `ctx.members`. The tables sized or
  // filled from the groups have to come first.
  ctx.members = std::move(groups);
  // The keying is read only by the summaries, so it is not computed when nothing is listed.
  if (!listed.empty()) ctx.keying = code_domain::service_keying(g);

  // Links between a listed community and any other.
  std::vector<std::map<uint32_t, LinkAcc>> links(listed.size());
  if (!listed.empty()) {
    for (const cm::CommunityEdge& e : d.edges) {
      if (e.from >= n || e.to >= n) continue;
      const uint32_t pa = position[e.from], pb = position[e.to];
      // Edges with an ungrouped end, or with both ends in one community, are not links.
      if (pa == kNoPosition || pb == kNoPosition || pa == pb) continue;
      if (listed_at[pa] < 0 && listed_at[pb] < 0) continue;
      const uint32_t weight = code_domain::community_weight(graph::EdgeCategory(e.category));
      // Record the edge from both sides, keeping the sides that are listed. An edge between 0 and
      // 3 with only 0 listed adds one entry, to 3 under 0. With both listed, each gets a row for
      // the other. A link may therefore name a community that has no summary in the answer.
      for (auto [x, y] : {std::pair{pa, pb}, std::pair{pb, pa}}) {
        if (listed_at[x] < 0) continue;
        LinkAcc& l = links[size_t(listed_at[x])][y];
        l.weight = sat_add(l.weight, weight);
        ++l.edges;
        ++l.categories[e.category];
      }
    }
  }

  // Effect sinks reached from members of listed communities, inside the scope or not: the
  // out entries of each member's row, whose other end is where the first repository graph
  // holding the target keeps its kind.
  std::vector<std::map<std::string, uint64_t>> sinks(listed.size());
  if (!listed.empty()) {
    // Lookup by category id, so the loop over out edges can drop an edge without a table search.
    // Only categories with a non-zero community weight are marked.
    std::array<bool, 256> sink_category{};
    for (const auto& row : code_domain::EFFECT_SINKS)
      for (graph::EdgeCategory c : row.categories)
        if (code_domain::community_weight(c) != 0 && graph::id(c) < sink_category.size())
          sink_category[graph::id(c)] = true;
    for (size_t k = 0; k < listed.size(); ++k) {
      for (uint32_t m : ctx.members[listed[k]]) {
        auto row = graph::row_of(view, d.nodes[m].id);
        if (!row) continue;
        for (const graph::ViewEdge& e : graph::out_edges(view, *row)) {
          const uint32_t c = graph::id(e.category);
          if (c >= sink_category.size() || !sink_category[c]) continue;
          if (e.neighbour >= view.graph_rows || view.kind[e.neighbour] == graph::NodeKind{}) continue;
          // Counts edges and not distinct targets: two qualifying edges into the same sink add 2
          // to its class.
          if (auto sink = code_domain::sink_class_of(view.kind[e.neighbour], e.category))
            ++sinks[k][std::string(code_domain::EFFECT_SINKS[*sink].name)];
        }
      }
    }
  }

  for (size_t k = 0; k < listed.size(); ++k) {
    std::vector<CommunityLink> rows;
    for (auto& [to, l] : links[k]) {
      std::map<std::string, uint64_t> named;
      // Added rather than assigned, so category ids that share a name are merged into one count.
      for (auto [c, count] : l.categories) named[std::string(graph::category_name(graph::EdgeCategory(c)))] += count;
      rows.push_back({to, l.weight, l.edges, count_rows(named)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CommunityLink& x, const CommunityLink& y) {
      return x.weight != y.weight ? x.weight > y.weight : x.to < y.to;
    });
    // Cut only after sorting, so the heaviest links survive. The lower community id wins a tie for
    // the last place.
    if (rows.size() > kLinks) rows.resize(kLinks);
    // The sink counts are passed as a pointer into a local table, and a null pointer stands for an
    // empty map.
    a.communities.push_back(
        summarise(ctx, listed[k], req, std::move(rows), sinks[k].empty() ? nullptr : &sinks[k]));
  }

  // An empty list always carries an absence. Fewer than two neighbour entries means there is no
  // weighted pair at all. Otherwise communities may exist but fail the size limit: with 12 found
  // and a minimum of 50 the note reads "12 communities, none with 50 or more members".
  if (a.communities.empty()) {
    const std::string phrase = req.scope ? cat({" under scope `", *req.scope, "`"}) : std::string();
    std::string note, reason;
    if (cv.entries.size() < 2) {
      reason = "no_edges";
      note = cat({"no weighted edge joins two of the ", std::to_string(a.nodes), " nodes", phrase,
                  ", so there is no community to find"});
    } else {
      reason = "no_match";
      note = cat({std::to_string(a.total), " communities", phrase, ", none with ", std::to_string(min_size),
                  " or more members"});
    }
    a.absence = answers::absence_fact(ag, query_text(req), reason, note, community_mechanisms(), std::nullopt);
    answers::log_absence(*a.absence, "communities");
  }
  // The entry count is halved because a pair is stored once from each end. The partition's pass
  // count is what the line prints as levels.
  summary_line(a, cv.entries.size() / 2, a.communities.size(), d.partition.passes, req);
  return a;
}

namespace {

// Written as an array of [name, count] pairs rather than an object, so the rows' sorted order is
// part of the output.
void write_counts(json::Writer& w, std::string_view key, const std::vector<NameCount>& rows) {
  w.key(key).begin_array();
  for (const NameCount& r : rows) w.begin_array().value(r.name).value(r.count).end_array();
  w.end_array();
}

// An unset value becomes null, which keeps the key in place and completes the pair that the caller
// opened with `key`.
template <class T>
void opt_value(json::Writer& w, const std::optional<T>& v) {
  if (v)
    w.value(*v);
  else
    w.null();
}

void write_located(json::Writer& w, const answers::LocatedNode& n) {
  w.begin_object().field("id", n.id).field("name", n.name).field("qname", n.qname).field("kind", n.kind);
  w.key("file");
  opt_value(w, n.file);
  w.key("line");
  opt_value(w, n.line);
  w.end_object();
}

}  // namespace

// The keys are written in a fixed order and none is dropped: empty lists appear as [] and a
// missing absence as null.
std::string answer_json(const CommunitiesAnswer& a) {
  json::Writer w;
  w.begin_object()
      .field("method", a.method)
      .field("seed", a.seed)
      .field("resolution", a.resolution)
      .field("modularity", a.modularity)
      .field("total", a.total)
      .field("nodes", a.nodes)
      .field("isolated", a.isolated);
  w.key("communities").begin_array();
  for (const CommunitySummary& s : a.communities) {
    w.begin_object()
        .field("id", uint64_t(s.id))
        .field("size", s.size)
        .field("label", s.label)
        .field("tier", s.tier)
        .field("cohesion", s.cohesion)
        .field("files", s.files);
    write_counts(w, "kinds", s.kinds);
    w.key("top_members").begin_array();
    for (const TopMember& t : s.top_members) {
      w.begin_object().field("qname", t.qname).field("kind", t.kind);
      w.key("file");
      opt_value(w, t.file);
      w.key("line");
      opt_value(w, t.line);
      w.field("weight", t.weight).end_object();
    }
    w.end_array();
    w.key("entries").begin_array();
    for (const answers::LocatedNode& e : s.entries) write_located(w, e);
    w.end_array();
    write_counts(w, "services", s.services);
    write_counts(w, "sinks", s.sinks);
    w.key("links").begin_array();
    for (const CommunityLink& l : s.links) {
      w.begin_object().field("to", uint64_t(l.to)).field("weight", l.weight).field("edges", l.edges);
      write_counts(w, "categories", l.categories);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  // The absence arrives as finished JSON text, so it is inserted raw. Writing it as a value would
  // quote it as a string.
  w.key("absence");
  if (a.absence)
    w.raw(answers::absence_json(*a.absence));
  else
    w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::communities
