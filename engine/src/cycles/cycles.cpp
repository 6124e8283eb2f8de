// The cycles request: the families its kinds ask for, the scope filter, the row order, the
// member cap and the "[cycles]" line.
#include <algorithm>
#include <cstdio>

#include "cycles/context.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::cycles {
namespace {

// The rank serves twice: it is the first sort key in cycle_row_less and the index into the
// four-slot counts array in cycles(). Kinds not named here, import_cycle among them, share rank 3,
// so a new kind with a rank of its own needs a larger array and another figure in the printed
// line.
int rank_of(std::string_view kind) {
  if (kind == "event_loop") return 0;
  if (kind == "call_loop") return 1;
  if (kind == "possible_loop") return 2;
  return 3;
}

bool has(const CyclesOptions& o, std::string_view k) {
  return std::find(o.kinds.begin(), o.kinds.end(), k) != o.kinds.end() ||
         std::find(o.kinds.begin(), o.kinds.end(), "all") != o.kinds.end();
}

}  // namespace

CyclesOptions default_options() { return {}; }

std::variant<std::vector<std::string>, std::string> parse_kind(std::string_view kind) {
  if (kind == "all") return std::vector<std::string>{"event", "import"};
  if (kind == "event" || kind == "import") return std::vector<std::string>{std::string(kind)};
  return "unknown cycle kind `" + std::string(kind) + "` (expected event, import or all)";
}

// One member outside the scope drops the whole row; a loop that only partly lies in scope is not
// trimmed. A row with no member_ids has nothing to fail the test and stays.
void keep_in_scope(std::vector<CycleRow>& rows, const answers::AnswerGraph& a, std::string_view scope) {
  answers::ScopeMembers members = answers::scope_members(a, std::string(scope));
  std::erase_if(rows, [&](const CycleRow& r) {
    return std::any_of(r.member_ids.begin(), r.member_ids.end(),
                       [&](graph::NodeId id) { return !answers::scope_test(members, id).in; });
  });
}

// Kind outranks size, so an event_loop of 2 members comes before a call_loop of 9. Within a kind
// larger loops come first, and equal sizes fall back to the member names.
bool cycle_row_less(const CycleRow& x, const CycleRow& y) {
  const int rx = rank_of(x.kind), ry = rank_of(y.kind);
  if (rx != ry) return rx < ry;
  if (x.size != y.size) return x.size > y.size;
  return x.members < y.members;
}

std::vector<CycleRow> cycles(const answers::AnswerGraph& a, const code_domain::RepoLabels& repo_labels,
                             const CyclesOptions& o) {
  ServiceContext c;
  c.answer = &a;
  c.labels = &repo_labels;
  c.keying = code_domain::service_keying(a.graph);
  std::vector<CycleRow> rows;
  uint64_t sccs = 0, nodes = 0;
  if (has(o, "event")) {
    NodeLoops loops = node_loops(c);
    sccs += loops.sccs;
    nodes += loops.nodes;
    // Must run before loops.rows is moved from on the next line: possible_loops reads the services
    // of those rows to leave out what they already cover.
    std::vector<CycleRow> possible = possible_loops(c, loops.rows);
    rows = std::move(loops.rows);
    std::move(possible.begin(), possible.end(), std::back_inserter(rows));
  }
  if (has(o, "import")) {
    // Adds its component and node totals to the two counters through references, so the printed
    // sums span both families.
    std::vector<CycleRow> imports = import_cycles(c, sccs, nodes);
    std::move(imports.begin(), imports.end(), std::back_inserter(rows));
  }
  if (o.scope) {
    const std::string path = answers::resolve_scope(a.graph, *o.scope);
    const size_t before = rows.size();
    keep_in_scope(rows, a, path);
    std::fprintf(stderr, "[scope] cycles scope=%s: %zu -> %zu\n", path.c_str(), before, rows.size());
  }
  // Sorting comes before the cap because the comparison reads the full member lists.
  std::stable_sort(rows.begin(), rows.end(), cycle_row_less);
  // Zero means no cap. Only the names are cut: with a cap of 3, a loop of 10 lists 3 members while
  // its size still says 10, and its witness stays whole.
  if (o.max_members != 0)
    for (CycleRow& r : rows)
      if (r.members.size() > o.max_members) r.members.resize(o.max_members);
  uint64_t counts[4] = {};
  // These counts are taken after the scope filter, whereas sccs and nodes still tell what was
  // searched before it.
  for (const CycleRow& r : rows) ++counts[rank_of(r.kind)];
  std::fprintf(stderr, "[cycles] event_loops=%llu call_loops=%llu possible=%llu import_cycles=%llu (sccs=%llu nodes=%llu)\n",
               (unsigned long long)counts[0], (unsigned long long)counts[1], (unsigned long long)counts[2],
               (unsigned long long)counts[3], (unsigned long long)sccs, (unsigned long long)nodes);
  return rows;
}

std::string cycles_json(const std::vector<CycleRow>& rows) {
  json::Writer w;
  w.begin_array();
  for (const CycleRow& r : rows) {
    w.begin_object().field("kind", r.kind).field("tier", r.tier);
    w.string_array("services", r.services);
    w.string_array("mechanisms", r.mechanisms);
    w.string_array("channels", r.channels);
    w.field("size", r.size);
    w.string_array("members", r.members);
    w.key("witness").begin_array();
    for (const CycleHop& h : r.witness) {
      w.begin_object().field("from_qname", h.from_qname).field("to_qname", h.to_qname).field("category", h.category);
      w.optional_field("channel", h.channel);
      w.optional_field("file", h.file);
      w.optional_field("line", h.line);
      w.end_object();
    }
    w.end_array();
    w.optional_field("note", r.note);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace vesk::engine::cycles
