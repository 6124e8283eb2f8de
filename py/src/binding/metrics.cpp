// The structure metrics: PyGraph.hubs, hotspots, cochange and flags, and the module function
// cochange_vs_rev. Each builds the engine request after this layer's checks (the hotspots
// level, the min_confidence share), puts the graph's parse-error count in an absence, and
// hands the JSON to the bridge.
#include <cmath>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/cochange.hpp"
#include "vesk/engine/flags.hpp"
#include "vesk/engine/hotspots.hpp"
#include "vesk/engine/hubs.hpp"

namespace vesk::py {
namespace {

using enum Conv;

// Rows are positional: hubs reads v[0] to v[4] in this order, so moving a row means renumbering
// the body. The defaults also stand twice, as text here and as the fallbacks in the body (20, 5,
// false), and the two must change together.
constexpr Param kHubs[] = {{"scope", OptText, "None"},   {"top", U64, "20"},
                           {"category", OptText, "None"}, {"min_degree", U32, "5"},
                           {"include_tests", Bool, "False"}};
constexpr Sig kHubsSig{"hubs", kHubs, true};
constexpr Param kFlags[] = {{"quiet_days", U32, "90"}, {"scope", OptText, "None"}};
constexpr Sig kFlagsSig{"flags", kFlags, true};
constexpr Param kHotspots[] = {{"level", Text, "\"both\""}, {"top", U64, "20"},
                               {"min_churn", U32, "2"},     {"include_tests", Bool, "False"},
                               {"scope", OptText, "None"}};
constexpr Sig kHotspotsSig{"hotspots", kHotspots, true};
// The last four rows must stay together and in this order, because cochange_options reads them as
// a block. They start at index 1 here, after files, and at index 2 in kCochangeRev, after
// repo_path and base.
constexpr Param kCochange[] = {{"files", Texts},           {"min_confidence", F64, "0.3"},
                               {"min_support", U32, "3"}, {"top", U64, "20"},
                               {"unlinked_only", Bool, "False"}};
constexpr Sig kCochangeSig{"cochange", kCochange, true};
constexpr Param kCochangeRev[] = {{"repo_path", Path},            {"base", Text, "\"HEAD\""},
                                  {"min_confidence", F64, "0.3"}, {"min_support", U32, "3"},
                                  {"top", U64, "20"},             {"unlinked_only", Bool, "False"}};
// The trailing true of the other signatures is left out: this is a module function that takes a
// repository path, not a PyGraph method.
constexpr Sig kCochangeRevSig{"cochange_vs_rev", kCochangeRev};

// The co-change floors from the arguments from `at` on (min_confidence, min_support, top,
// unlinked_only); the share must lie in [0, 1] (NaN refused) and becomes permille, halves
// rounding away from zero.
std::expected<engine::cochange::CochangeOptions, Error> cochange_options(const Values& v, size_t at) {
  const double share = f64_or(v[at], 0.3);
  // Written as a negated range test because every ordered comparison with NaN is false. The form
  // share < 0 || share > 1 would let NaN through to the integer cast below.
  if (!(share >= 0.0 && share <= 1.0))
    return fail("min_confidence must be a share in [0, 1], got " + number_text(share));
  engine::cochange::CochangeOptions o;
  // The check above keeps the product within 0 to 1000, so the cast cannot overflow. A share of
  // 0.3 becomes 300, and 0.0625 gives 62.5, which becomes 63.
  o.min_confidence_permille = static_cast<uint32_t>(std::round(share * 1000.0));
  o.min_support = static_cast<uint32_t>(u64_or(v[at + 1], 3));
  o.top = u64_or(v[at + 2], 20);
  o.unlinked_only = bool_or(v[at + 3], false);
  return o;
}

// The pattern the graph methods here share: take a shared borrow, convert the arguments, fill a
// request, call the engine, serialise. The borrow is taken first, so a wrong self or an
// exclusively borrowed graph is reported before any argument error, and its destructor releases it
// on each return path.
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
  // The parse-error count lives in the payload, so it is copied in here, before serialising. A
  // result without an absence goes out unchanged.
  if (out.absence) out.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::hubs::hubs_json(out));
}

// Follows the same steps as hubs, with only two arguments and without the repository labels.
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

PyObject* hotspots(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kHotspotsSig, args, n, kw, v)) return nullptr;
  engine::hotspots::HotspotsRequest r;
  // Without an argument the level keeps the default of HotspotsRequest itself; the "both" in the
  // table is not read here. The check below covers either value.
  if (v[0].given) r.level = v[0].text;
  // Checked before the graph is prepared, so an unknown level costs no engine work. Wrapping the
  // message in fail gives it an error code, from which raise_error picks the Python exception.
  if (!engine::hotspots::parse_level(r.level))
    return raise_error(fail(engine::hotspots::unknown_level_message(r.level)).error());
  r.top = u64_or(v[1], 20);
  r.min_churn = static_cast<uint32_t>(u64_or(v[2], 2));
  r.include_tests = bool_or(v[3], false);
  r.scope = opt_text(v[4]);
  auto& p = borrow.payload();
  // Runs on ranking_graph, where hubs, flags and cochange use community_graph.
  engine::hotspots::HotspotsResult out = engine::hotspots::hotspots(ranking_graph(p), r);
  if (out.absence) out.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::hotspots::hotspots_json(out));
}

PyObject* cochange(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kCochangeSig, args, n, kw, v)) return nullptr;
  // Index 1 is min_confidence, the first row after files. A bad share returns before the graph is
  // touched.
  auto o = cochange_options(v, 1);
  if (!o) return raise_error(o.error());
  auto& p = borrow.payload();
  // The engine gets references and a pointer into the payload, so the borrow has to last through
  // this call; as a local of the function it does.
  engine::cochange::CochangeAnswer out =
      engine::cochange::cochange(community_graph(p), p.repo_roots, v[0].texts, *o, &p.link_index);
  if (out.absence) out.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::cochange::cochange_json(out));
}

// There is no graph to borrow, so the self argument is unnamed and no parse-error count is filled
// in.
PyObject* cochange_vs_rev(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kCochangeRevSig, args, n, kw, v)) return nullptr;
  auto o = cochange_options(v, 2);
  if (!o) return raise_error(o.error());
  auto out = engine::cochange::cochange_vs_rev(v[0].text, v[1].given ? v[1].text : "HEAD", *o);
  // This engine's error is passed on as plain message text with no code to select by, so every
  // failure here becomes a ValueError, unlike the option errors above.
  if (!out) return raise_message(PyExc_ValueError, out.error());
  return to_object(engine::cochange::cochange_json(*out));
}

}  // namespace

// The span points into the rows, so they must be static; a plain local array would leave it
// dangling. Each slot is a guarded wrapper around its body, which keeps C++ exceptions from
// reaching the interpreter.
std::span<const Callable> metric_callables() {
  static const Callable rows[] = {
      {kHubsSig, fast_slot<hubs>(), METH_FASTCALL | METH_KEYWORDS,
       "Nodes that carry the most structural load: fan-in, fan-out and cross-service rows with labels and HITS scores."},
      {kHotspotsSig, fast_slot<hotspots>(), METH_FASTCALL | METH_KEYWORDS,
       "Code that changes often and sits where much depends on it: modules and symbols ranked by churn and by "
       "centrality, ordered by the two ranks together."},
      {kCochangeSig, fast_slot<cochange>(), METH_FASTCALL | METH_KEYWORDS,
       "Files that usually change in the same commits as the given ones, with support, confidence and whether a "
       "static link joins them."},
      {kCochangeRevSig, fast_slot<cochange_vs_rev>(), METH_FASTCALL | METH_KEYWORDS,
       "The co-change answer for the working tree's change against a git revision; builds the tree once and "
       "writes nothing."},
      {kFlagsSig, fast_slot<flags>(), METH_FASTCALL | METH_KEYWORDS,
       "Feature flags with their definitions, reads and readers, and the dead, undefined, single-site and quiet findings."},
  };
  return rows;
}

}  // namespace vesk::py
