// PyGraph.hubs and PyGraph.flags: the engine requests, the graph's parse-error count in an
// absence, and the JSON bridge. Neither makes a check of its own.
#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/flags.hpp"
#include "vesk/engine/hubs.hpp"

namespace vesk::py {
namespace {

using enum Conv;

constexpr Param kHubs[] = {{"scope", OptText, "None"},   {"top", U64, "20"},
                           {"category", OptText, "None"}, {"min_degree", U32, "5"},
                           {"include_tests", Bool, "False"}};
constexpr Sig kHubsSig{"hubs", kHubs, true};
constexpr Param kFlags[] = {{"quiet_days", U32, "90"}, {"scope", OptText, "None"}};
constexpr Sig kFlagsSig{"flags", kFlags, true};

PyObject* hubs(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kHubsSig, args, n, kw, v)) return nullptr;
  engine::hubs::HubsRequest r;
  r.scope = opt_text(v[0]);
  r.top = u64_or(v[1], 20);
  r.category = opt_text(v[2]);
  r.min_degree = static_cast<uint32_t>(u64_or(v[3], 5));
  r.include_tests = bool_or(v[4], false);
  r.surface = "py";
  auto& p = borrow.payload();
  engine::hubs::HubsResult out = engine::hubs::hubs(community_graph(p), p.repo_labels, r);
  if (out.absence) out.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::hubs::hubs_json(out));
}

PyObject* flags(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kFlagsSig, args, n, kw, v)) return nullptr;
  engine::flags::FlagsRequest r;
  r.quiet_days = static_cast<uint32_t>(u64_or(v[0], 90));
  r.scope = opt_text(v[1]);
  auto& p = borrow.payload();
  engine::flags::FlagsResult out = engine::flags::flags(community_graph(p), r);
  if (out.absence) out.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::flags::flags_json(out));
}

}  // namespace

std::span<const Callable> metric_callables() {
  static const Callable rows[] = {
      {kHubsSig, fast_slot<hubs>(), METH_FASTCALL | METH_KEYWORDS,
       "Nodes that carry the most structural load: fan-in, fan-out and cross-service rows with labels and HITS scores."},
      {kFlagsSig, fast_slot<flags>(), METH_FASTCALL | METH_KEYWORDS,
       "Feature flags with their definitions, reads and readers, and the dead, undefined, single-site and quiet findings."},
  };
  return rows;
}

}  // namespace vesk::py
