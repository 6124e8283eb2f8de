// The flow methods of PyGraph: entry flows, the cross-stack trace, feature flows and their
// files, serves, the declared-operation status and duplicate flows. Each converts its
// arguments, calls one engine answer over the payload's index, projection and live set, and
// returns the answer's JSON as Python objects.
#include <cstdio>
#include <filesystem>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/duplicate_flows.hpp"
#include "vesk/engine/feature_flows.hpp"
#include "vesk/engine/serves.hpp"
#include "vesk/engine/spec_status.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/engine/trace.hpp"

namespace vesk::py {
namespace {

using enum Conv;

constexpr Param kEntryFlows[] = {{"depth", U64, "6"}};
constexpr Sig kEntryFlowsSig{"entry_flows", kEntryFlows, true};

PyObject* entry_flows(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kEntryFlowsSig, args, n, kw, v)) return nullptr;
  auto& p = borrow.payload();
  const auto& live = ensure_answer_live_set(p);
  auto rows = engine::trace::entry_flows(answer_graph(p), live.nodes, p.repo_labels, u64_or(v[0], 6));
  return to_object(engine::trace::entry_flows_json(rows));
}

constexpr Param kCrossStack[] = {{"feature", Text}, {"depth", U64, "6"},
                                 {"to", OptText, "None"}, {"max_paths", U64, "10"}};
constexpr Sig kCrossStackSig{"cross_stack_trace", kCrossStack, true};

PyObject* cross_stack_trace(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kCrossStackSig, args, n, kw, v)) return nullptr;
  auto& p = borrow.payload();
  const auto& live = ensure_answer_live_set(p);
  engine::trace::TraceOptions o;
  o.depth = u64_or(v[1], 6);
  o.to = opt_text(v[2]);
  o.max_paths = u64_or(v[3], 10);
  auto r = engine::trace::cross_stack_trace(answer_graph(p), live.nodes, v[0].text, o);
  return to_object(engine::trace::trace_json(r));
}

constexpr Param kServes[] = {{"channel", Text}, {"mechanism", Text, "\"auto\""}};
constexpr Sig kServesSig{"serves", kServes, true};

PyObject* serves(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kServesSig, args, n, kw, v)) return nullptr;
  auto& p = borrow.payload();
  const auto& live = ensure_answer_live_set(p);
  auto r = engine::serves::serves(answer_graph(p), live.nodes, v[0].text, text_or(v[1], "auto"));
  if (!r) return raise_error(r.error());
  if (r->absence) r->absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::serves::serves_json(*r));
}

constexpr Param kFeatureFlows[] = {{"group_by", Text, "\"feature\""}, {"depth", U64, "6"},
                                   {"feature", OptText, "None"}, {"scope", OptText, "None"}};
constexpr Sig kFeatureFlowsSig{"feature_flows", kFeatureFlows, true};

// The grouping, or the ValueError both feature-flow methods raise before any work.
Result<engine::feature_flows::FeatureGrouping> grouping_of(const Value& v) {
  const std::string text = text_or(v, "feature");
  if (auto g = engine::feature_flows::parse_group_by(text)) return *g;
  return fail("feature_flows: group_by must be \"feature\" or \"entry\", not " + json::quote(text));
}

PyObject* feature_flows(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kFeatureFlowsSig, args, n, kw, v)) return nullptr;
  auto grouping = grouping_of(v[0]);
  if (!grouping) return raise_error(grouping.error());
  engine::feature_flows::FeatureFlowOptions o;
  o.grouping = *grouping;
  o.depth = u64_or(v[1], 6);
  o.feature = opt_text(v[2]);
  o.scope = opt_text(v[3]);
  o.callers_depth = 3;
  auto& p = borrow.payload();
  auto flows = engine::feature_flows::feature_flows(answer_graph(p), p.repo_labels, o);
  return to_object(engine::feature_flows::feature_flows_json(flows));
}

constexpr Param kSpecStatus[] = {{"feature", OptText, "None"}};
constexpr Sig kSpecStatusSig{"spec_status", kSpecStatus, true};

PyObject* spec_status(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kSpecStatusSig, args, n, kw, v)) return nullptr;
  auto& p = borrow.payload();
  auto r = engine::spec_status::spec_status(answer_graph(p), p.repo_labels, opt_text(v[0]));
  return to_object(engine::spec_status::spec_status_json(r));
}

constexpr Param kDuplicateFlows[] = {{"scope", OptText, "None"},  {"depth", U64, "6"},
                                     {"threshold", F64, "0.8"},   {"min_size", U64, "3"},
                                     {"include_tests", Bool, "False"}, {"keep_hubs", Bool, "False"}};
constexpr Sig kDuplicateFlowsSig{"duplicate_flows", kDuplicateFlows, true};

PyObject* duplicate_flows(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kDuplicateFlowsSig, args, n, kw, v)) return nullptr;
  engine::duplicate_flows::DuplicateFlowsRequest r;
  r.scope = opt_text(v[0]);
  r.depth = u64_or(v[1], 6);
  r.threshold = f64_or(v[2], 0.8);
  r.min_size = u64_or(v[3], 3);
  r.include_tests = bool_or(v[4], false);
  r.keep_hubs = bool_or(v[5], false);
  r.surface = "py";
  if (!(r.threshold > 0.0 && r.threshold <= 1.0))
    return raise_error(fail("threshold must be in (0, 1], got " + number_text(r.threshold)).error());
  auto& p = borrow.payload();
  auto out = engine::duplicate_flows::duplicate_flows(answer_graph(p), p.repo_labels, r);
  if (out.absence) out.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::duplicate_flows::duplicate_flows_json(out));
}

constexpr Param kWriteFeatureFlows[] = {{"out_dir", OptText, "None"},
                                        {"group_by", Text, "\"feature\""},
                                        {"depth", U64, "6"}};
constexpr Sig kWriteFeatureFlowsSig{"write_feature_flows", kWriteFeatureFlows, true};

PyObject* write_feature_flows(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kWriteFeatureFlowsSig, args, n, kw, v)) return nullptr;
  auto grouping = grouping_of(v[1]);
  if (!grouping) return raise_error(grouping.error());
  auto& p = borrow.payload();
  std::vector<std::filesystem::path> roots;
  for (const auto& [id, root] : p.repo_roots) roots.emplace_back(root);
  std::filesystem::path dir;
  if (auto given = opt_text(v[0])) {
    dir = *given;
    if (roots.empty())
      std::fprintf(stderr, "[feature-flows] note: repo roots unknown - walked-tree check skipped\n");
  } else if (roots.empty()) {
    return raise_error(fail("write_feature_flows: this graph records no repo roots, so there is no default flows "
                            "dir; pass out_dir").error());
  } else if (roots.size() > 1) {
    return raise_error(fail("write_feature_flows: this graph holds " + std::to_string(roots.size()) +
                            " repos, so there is no single default flows dir; pass out_dir (e.g. the first repo's "
                            "<repo>/.vesk/graph/flows)").error());
  } else {
    dir = engine::feature_flows::default_flows_dir(roots[0]);
  }
  engine::feature_flows::FeatureFlowOptions o;
  o.grouping = *grouping;
  o.depth = u64_or(v[2], 6);
  o.callers_depth = 3;
  auto flows = engine::feature_flows::feature_flows(answer_graph(p), p.repo_labels, o);
  auto r = engine::feature_flows::write_feature_flows(roots, dir, flows, *grouping);
  if (!r) return raise_error(fail("write_feature_flows(" + dir.string() + "): " + r.error().message).error());
  const std::string out = "{\"written\":" + std::to_string(r->written) + ",\"unchanged\":" +
                          std::to_string(r->unchanged) + ",\"removed\":" + std::to_string(r->removed) +
                          ",\"dir\":" + json::quote(dir.string()) + "}";
  return to_object(out);
}

}  // namespace

std::span<const Callable> flow_callables() {
  static const Callable rows[] = {
      {kEntryFlowsSig, fast_slot<entry_flows>(), METH_FASTCALL | METH_KEYWORDS,
       "Every entry point's forward flow over the carry edges: reached nodes, services and mechanisms."},
      {kCrossStackSig, fast_slot<cross_stack_trace>(), METH_FASTCALL | METH_KEYWORDS,
       "The ranked distinct paths a feature takes across services, or those to a target, with its forward tree."},
      {kServesSig, fast_slot<serves>(), METH_FASTCALL | METH_KEYWORDS,
       "Who serves a route or topic: the routes and handlers, the consumers, or a client whose server is outside."},
      {kFeatureFlowsSig, fast_slot<feature_flows>(), METH_FASTCALL | METH_KEYWORDS,
       "Entry points grouped into features: each entry's callers, forward steps, services and data sources."},
      {kSpecStatusSig, fast_slot<spec_status>(), METH_FASTCALL | METH_KEYWORDS,
       "Declared API operations against the routes that implement them, and the routes no operation declares."},
      {kDuplicateFlowsSig, fast_slot<duplicate_flows>(), METH_FASTCALL | METH_KEYWORDS,
       "Entry points whose forward flows reach the same nodes: exact groups and near groups by Jaccard."},
      {kWriteFeatureFlowsSig, fast_slot<write_feature_flows>(), METH_FASTCALL | METH_KEYWORDS,
       "The feature flows written as one YAML file per feature and index.json, each only when it changes."},
  };
  return rows;
}

}  // namespace vesk::py
