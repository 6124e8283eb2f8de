// The projection and pack methods of PyGraph: pack, pack_ids, prose and the dense sigil
// texts. The texts come back as one str made from the renderer's buffer, with
// no JSON round trip, and print nothing; the packs answer as dicts and print their lines.
#include <cmath>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "vesk/engine/pack.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/projection_text/projection_text.hpp"

namespace vesk::py {
namespace {

using enum Conv;

// budget and bytes_per_token must stay at indexes 1 and 2 in both pack tables, because
// pack_request reads them there. candidates, preset and scope must stay adjacent, but may start at
// different places: index 4 here, after seeds, and index 3 in kPackIds.
constexpr Param kPack[] = {{"query", Text},
                           {"budget", U64, "8000"},
                           {"bytes_per_token", F64, "3.7"},
                           {"seeds", U64, "5"},
                           {"candidates", U64, "200"},
                           {"preset", OptText, "None"},
                           {"scope", OptText, "None"}};
constexpr Param kPackIds[] = {{"node_ids", Ids},
                              {"budget", U64, "8000"},
                              {"bytes_per_token", F64, "3.7"},
                              {"candidates", U64, "200"},
                              {"preset", OptText, "None"},
                              {"scope", OptText, "None"}};
constexpr Param kProse[] = {{"node_ids", Ids}};
constexpr Param kDenseSubset[] = {{"node_ids", Ids}, {"full", Bool, "False"}};
constexpr Sig kPackSig{"pack", kPack, true};
constexpr Sig kPackIdsSig{"pack_ids", kPackIds, true};
constexpr Sig kProseSig{"prose", kProse, true};
// An empty parameter list goes with the METH_NOARGS slot below: the interpreter itself refuses
// arguments, so the body converts none.
constexpr Sig kDenseSig{"dense_text", {}, true};
constexpr Sig kDenseFullSig{"dense_text_full", {}, true};
constexpr Sig kDenseSubsetSig{"dense_text_subset", kDenseSubset, true};

// The options of both packs (budget and rate lead, candidates, preset and scope follow from
// `candidates_at`); the rate is checked before any engine work and held in tenths, rounded
// half away from zero (3.75 is 38).
Result<engine::pack::PackRequest> pack_request(const Values& v, size_t candidates_at) {
  const double rate = f64_or(v[2], 3.7);
  // The isfinite test is needed for NaN, which is neither below 1.0 nor above 20.0 and would
  // otherwise pass. Both ends of the range are accepted.
  if (!std::isfinite(rate) || rate < 1.0 || rate > 20.0)
    return fail("bytes_per_token must be between 1.0 and 20.0, got " + number_text(rate));
  engine::pack::PackRequest r;
  r.budget = u64_or(v[1], 8000);
  // Within the checked range the result lies between 10 and 200, so it fits and is never zero. The
  // default 3.7 is held as 37.
  r.bytes_per_token_tenths = uint32_t(std::lround(rate * 10));
  r.candidates = u64_or(v[candidates_at], 200);
  r.preset = opt_text(v[candidates_at + 1]);
  r.scope = opt_text(v[candidates_at + 2]);
  // seeds is not set here, because only pack has that argument; pack fills it in afterwards.
  return r;
}

// An absence reports the files the build could not parse.
PyObject* pack_answer(engine::pack::PackResult&& r, const std::vector<std::string>& parse_errors) {
  // The count is written into the result itself, so this must come before pack_json reads it.
  if (r.absence) r.absence->unparsed_files = parse_errors.size();
  return to_object(engine::pack::pack_json(r));
}

// The options are checked before the live set is requested, so a bad rate is refused without that
// work.
PyObject* pack(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kPackSig, args, n, kw, v)) return nullptr;
  auto r = pack_request(v, 4);
  if (!r) return raise_error(r.error());
  // Index 3 is the row that kPackIds lacks, which is why this is read outside pack_request.
  r->seeds = u64_or(v[3], 5);
  auto& p = b.payload();
  // Liveness is reported on every pack: find marks its rows with it.
  const engine::answers::LiveSet& live = ensure_answer_live_set(p, true);
  return pack_answer(engine::pack::pack(answer_graph(p), live, v[0].text, *r), p.parse_errors);
}

// The caller names the nodes directly, so this path takes no query or seed count and needs no live
// set.
PyObject* pack_ids(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kPackIdsSig, args, n, kw, v)) return nullptr;
  // Index 3 is candidates in kPackIds. Passing pack's 4 here would read preset as candidates and
  // run past the last row for scope.
  auto r = pack_request(v, 3);
  if (!r) return raise_error(r.error());
  auto& p = b.payload();
  return pack_answer(engine::pack::pack_ids(answer_graph(p), v[0].ids, *r), p.parse_errors);
}

PyObject* prose(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kProseSig, args, n, kw, v)) return nullptr;
  auto& p = b.payload();
  // The temporary subgraph and the rendered text both live until the end of this statement, so
  // new_str can copy from the text. Bytes that are not valid UTF-8 become replacement characters
  // instead of raising.
  return new_str(projection_text::prose(engine::pack::subgraph_of(graph_of(p), p.view, v[0].ids)));
}

PyObject* dense_text(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  // The borrow lasts until the text has been rendered and copied, which keeps an exclusive
  // borrower from changing the graph meanwhile.
  return new_str(projection_text::dense_text(graph_of(b.payload())));
}

// Takes the same path as dense_text and differs only in the renderer.
PyObject* dense_text_full(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  return new_str(projection_text::dense_text_full(graph_of(b.payload())));
}

PyObject* dense_text_subset(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kDenseSubsetSig, args, n, kw, v)) return nullptr;
  auto& p = b.payload();
  // The subgraph is cut once and kept in a local, since either renderer below may read it; full
  // only selects which one.
  const graph::Graph sub = engine::pack::subgraph_of(graph_of(p), p.view, v[0].ids);
  return new_str(bool_or(v[1], false) ? projection_text::dense_text_full(sub) : projection_text::dense_text(sub));
}


}  // namespace

// The METH flag of each row must fit its slot: kFast goes with fast_slot bodies, which take
// arguments, and METH_NOARGS with noargs_slot bodies. A mismatch would make the interpreter call
// the function with the wrong parameters.
std::span<const Callable> projection_callables() {
  static const Callable rows[] = {
      {kPackSig, fast_slot<pack>(), kFast,
       "The context around a query's seeds within a token budget, as markdown with its accounting."},
      {kPackIdsSig, fast_slot<pack_ids>(), kFast,
       "The context around the given node ids within a token budget, as markdown with its accounting."},
      {kProseSig, fast_slot<prose>(), kFast, "One prose block per given node: kind, qname, span, a short preview."},
      {kDenseSig, noargs_slot<dense_text>(), METH_NOARGS, "The dense sigil text of the whole graph."},
      {kDenseFullSig, noargs_slot<dense_text_full>(), METH_NOARGS,
       "The dense sigil text of the whole graph with whole cell bodies."},
      {kDenseSubsetSig, fast_slot<dense_text_subset>(), kFast, "The dense sigil text of the given nodes."},
  };
  return rows;
}

}  // namespace vesk::py
