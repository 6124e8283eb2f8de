// PyGraph.splits and PyGraph.cycles: the checks this layer makes, the engine request, the
// graph's parse-error count in the splits absence, and the JSON bridge.
#include <variant>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/cycles.hpp"
#include "vesk/engine/splits.hpp"

namespace vesk::py {
namespace {

using enum Conv;

// Answers the two structure queries of a PyGraph: where it splits and where it loops. Each method
// takes a shared borrow, converts its arguments, validates them, runs the engine on the payload's
// community graph and repository labels, and passes the engine's JSON to to_object. Validation
// comes before the engine call, so a rejected argument costs no graph work.
constexpr uint64_t kMaxParts = 8;
constexpr double kMaxShare = 0.5;

constexpr Param kSplits[] = {{"scope", OptText, "None"},      {"parts", U64, "2"},
                             {"quotient", Text, "\"module\""}, {"source", OptText, "None"},
                             {"sink", OptText, "None"},        {"min_share", F64, "0.1"},
                             {"seed", U64, "42"}};
constexpr Sig kSplitsSig{"splits", kSplits, true};
constexpr Param kCycles[] = {{"kind", Text, "\"all\""}, {"scope", OptText, "None"}};
constexpr Sig kCyclesSig{"cycles", kCycles, true};

PyObject* splits(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  // The borrow comes first, so a wrong receiver or a conflicting borrow is reported ahead of any
  // argument error. Its destructor releases it on each return path below.
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kSplitsSig, args, n, kw, v)) return nullptr;
  engine::splits::SplitsOptions o;
  o.scope = opt_text(v[0]);
  o.parts = u64_or(v[1], 2);
  o.quotient = text_or(v[2], "module");
  o.source = opt_text(v[3]);
  o.sink = opt_text(v[4]);
  o.min_share = f64_or(v[5], 0.1);
  o.seed = u64_or(v[6], 42);
  o.surface = "py";
  // Both ends are accepted: 2 and 8 pass, while 1 and 9 are refused with the number in the
  // message.
  if (o.parts < 2 || o.parts > kMaxParts)
    return raise_error(fail("parts must be in 2..=" + std::to_string(kMaxParts) + ", got " + std::to_string(o.parts)).error());
  // Source and sink go together: both or neither. This test and the next each name the one that is
  // absent.
  if (o.sink && !o.source) return raise_error(fail("sink needs source: the source is not set").error());
  if (o.source && !o.sink) return raise_error(fail("source needs sink: the sink is not set").error());
  // Written as a negated range so that NaN is refused too: its comparisons are false, which makes
  // the whole condition true. Testing for below 0 or above 0.5 would let NaN through.
  if (!(o.min_share >= 0.0 && o.min_share <= kMaxShare))
    return raise_error(fail("min_share must be a number in [0, " + number_text(kMaxShare) + "], got " +
                            number_text(o.min_share))
                           .error());
  auto& p = borrow.payload();
  engine::splits::SplitsResult r = engine::splits::splits(community_graph(p), p.repo_labels, o);
  // The engine is given the graph and labels but not the parse errors, so their count is added
  // here, and only when the result carries an absence.
  if (r.absence) r.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::splits::splits_json(r));
}

PyObject* cycles(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kCyclesSig, args, n, kw, v)) return nullptr;
  engine::cycles::CyclesOptions o = engine::cycles::default_options();
  auto kinds = engine::cycles::parse_kind(text_or(v[0], "all"));
  // parse_kind returns either a message or the list of kinds. The message has to be ruled out
  // first, since std::get on the next line throws if the variant holds a string.
  if (auto* message = std::get_if<std::string>(&kinds)) return raise_error(fail(*message).error());
  o.kinds = std::get<std::vector<std::string>>(std::move(kinds));
  o.scope = opt_text(v[1]);
  auto& p = borrow.payload();
  return to_object(engine::cycles::cycles_json(engine::cycles::cycles(community_graph(p), p.repo_labels, o)));
}

}  // namespace

std::span<const Callable> split_callables() {
  static const Callable rows[] = {
      {kSplitsSig, fast_slot<splits>(), METH_FASTCALL | METH_KEYWORDS,
       "Where the graph (or a scope) splits into parts at the least coupling, by module or community units."},
      {kCyclesSig, fast_slot<cycles>(), METH_FASTCALL | METH_KEYWORDS,
       "Loops across services (event, call, possible) and module import cycles, each with a located witness."},
  };
  return rows;
}

}  // namespace vesk::py
