// PyGraph.gaps and the overlay loop (propose, try, accept, delta): the held graph's roots or the
// given paths, the options, the candidate pre-check and the JSON bridge; an engine error text is
// raised as ValueError unchanged.
#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/gaps.hpp"
#include "vesk/engine/overlay_loop.hpp"

namespace vesk::py {
namespace {

using enum Conv;

// gaps reads these by position, top_k as v[0] and category as v[1], so the order of the rows and
// the indexes in the function must change together.
constexpr Param kGaps[] = {{"top_k", OptU64, "None"}, {"category", OptText, "None"}};
// The trailing true goes with functions that use self as the graph; the overlay functions below
// ignore self and carry false.
constexpr Sig kGapsSig{"gaps", kGaps, true};
// overlay_accept reads these rows as v[0] to v[4]. Only repo_path is required.
constexpr Param kOverlayAccept[] = {{"repo_path", Path},
                                    {"candidate", OptText, "None"},
                                    {"only", OptTexts, "None"},
                                    {"remove", OptTexts, "None"},
                                    {"dry_run", Bool, "False"}};
constexpr Sig kOverlayAcceptSig{"overlay_accept", kOverlayAccept, false};
constexpr Param kOverlayDelta[] = {{"repo_paths", PathTexts}, {"incremental", Bool, "False"}};
constexpr Sig kOverlayDeltaSig{"overlay_delta", kOverlayDelta, false};
constexpr Param kOverlayPropose[] = {{"repo_paths", PathTexts},
                                     {"categories", OptTexts, "None"},
                                     {"top_k", U64, "20"},
                                     {"snippet_lines", U64, "3"}};
constexpr Sig kOverlayProposeSig{"overlay_propose", kOverlayPropose, false};
constexpr Param kOverlayTry[] = {{"repo_paths", PathTexts}, {"candidate", Text}, {"leave_one_out", Bool, "True"}};
constexpr Sig kOverlayTrySig{"overlay_try", kOverlayTry, false};

PyObject* gaps(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  // The borrow lives to the end of the function because p refers into the payload, and the roots,
  // the live set and the report are all taken through it.
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kGapsSig, args, n, kw, v)) return nullptr;
  engine::gaps::GapOptions o;
  // Assigned only when given, so an omitted top_k keeps the default of GapOptions; the 0 is just
  // the fallback argument u64_or needs, not a default the caller sees.
  if (v[0].given) o.top_k = u64_or(v[0], 0);
  o.category = opt_text(v[1]);
  o.surface = "py";
  auto& p = borrow.payload();
  const engine::gaps::RepoRoots roots(p.repo_roots.begin(), p.repo_roots.end());
  // An unknown category is refused before anything is computed or printed.
  if (o.category)
    if (auto bad = engine::gaps::category_error(*o.category)) return raise_message(PyExc_ValueError, *bad);
  const auto& live = ensure_answer_live_set(p, true);
  auto out = engine::gaps::report(answer_graph(p), roots, o, &live);
  if (!out) return raise_message(PyExc_ValueError, out.error());
  return to_object(engine::gaps::gaps_json(*out));
}

PyObject* overlay_accept(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kOverlayAcceptSig, args, n, kw, v)) return nullptr;
  const std::optional<std::string> candidate = opt_text(v[1]);
  // The check runs before accept is called at all, which is what lets the message say that nothing
  // was written. Without a candidate it is skipped and accept receives an empty optional, as in a
  // call that only removes stanzas.
  if (candidate)
    if (auto checked = engine::overlay_loop::report_candidate(std::nullopt, *candidate); !checked)
      return raise_message(PyExc_ValueError, "overlay accept: candidate refused, nothing written: " + checked.error());
  engine::overlay_loop::AcceptOptions o;
  // An omitted only or remove leaves the option as AcceptOptions initialises it, instead of
  // overwriting it with an empty list.
  if (v[2].given) o.only = v[2].texts;
  if (v[3].given) o.remove = v[3].texts;
  o.dry_run = bool_or(v[4], false);
  o.surface = "py";
  auto out = engine::overlay_loop::accept(v[0].text, candidate, o);
  if (!out) return raise_message(PyExc_ValueError, out.error());
  return to_object(engine::overlay_loop::accept_json(*out));
}

PyObject* overlay_try(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kOverlayTrySig, args, n, kw, v)) return nullptr;
  // Tested ahead of the candidate, so a call with no paths and a bad candidate reports the missing
  // paths.
  if (v[0].texts.empty()) return raise_message(PyExc_ValueError, "overlay try: no repo paths");
  // Checking here puts the "overlay try" prefix on a refusal; an error from try_candidate itself
  // is raised below with its text as it stands.
  if (auto checked = engine::overlay_loop::report_candidate(std::nullopt, v[1].text); !checked)
    return raise_message(PyExc_ValueError, "overlay try: candidate refused: " + checked.error());
  // The fallback true repeats the "True" declared in kOverlayTry; change both together, or the
  // declared default and the one used will differ.
  auto out = engine::overlay_loop::try_candidate(v[0].texts, v[1].text, bool_or(v[2], true), "py");
  if (!out) return raise_message(PyExc_ValueError, out.error());
  return to_object(engine::overlay_loop::try_json(*out));
}

PyObject* overlay_propose(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kOverlayProposeSig, args, n, kw, v)) return nullptr;
  engine::overlay_loop::ProposeOptions o;
  if (v[1].given) o.categories = v[1].texts;
  // 20 and 3 are the same defaults that kOverlayPropose declares as text, so an edit to either
  // place needs the other as well.
  o.top_k = u64_or(v[2], 20);
  o.snippet_lines = u64_or(v[3], 3);
  o.surface = "py";
  auto out = engine::overlay_loop::propose(v[0].texts, o);
  if (!out) return raise_message(PyExc_ValueError, out.error());
  return to_object(engine::overlay_loop::propose_json(*out));
}

PyObject* overlay_delta(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kOverlayDeltaSig, args, n, kw, v)) return nullptr;
  // The qualified name is needed: a plain overlay_delta would find this wrapper first, not the
  // engine's function.
  auto out = engine::overlay_loop::overlay_delta(v[0].texts, bool_or(v[1], false));
  if (!out) return raise_message(PyExc_ValueError, out.error());
  return to_object(engine::overlay_loop::delta_json(*out));
}

}  // namespace

// Pairs each signature with its C entry point. The flags must fit the slot: METH_FASTCALL with
// METH_KEYWORDS makes Python pass an argument array, a count and the keyword names, the shape
// these functions declare.
std::span<const Callable> gap_callables() {
  // static keeps the array alive after the return; the span only points into it and would dangle
  // over a local array.
  static const Callable rows[] = {
      {kGapsSig, fast_slot<gaps>(), METH_FASTCALL | METH_KEYWORDS,
       "Where the graph is blind: unpaired calls and routes, unfolded topics, unreached symbols, unlinked co-changes, "
       "suspected edges and overlay or sidecar entries that bind nothing, as rows with stable ids."},
      {kOverlayAcceptSig, fast_slot<overlay_accept>(), METH_FASTCALL | METH_KEYWORDS,
       "Merges candidate stanzas into .vesk/overlay.toml and removes rotted stanzas by gap id; the file's only writer."},
      {kOverlayTrySig, fast_slot<overlay_try>(), METH_FASTCALL | METH_KEYWORDS,
       "Builds with the overlay as it is, with the candidate merged in and without each stanza, and judges each."},
      {kOverlayProposeSig, fast_slot<overlay_propose>(), METH_FASTCALL | METH_KEYWORDS,
       "The gap rows an overlay stanza could close, with source snippets and the guide to writing candidates."},
      {kOverlayDeltaSig, fast_slot<overlay_delta>(), METH_FASTCALL | METH_KEYWORDS,
       "What the overlay files change as a whole: builds with the overlay off and on, compared."},
  };
  return rows;
}

}  // namespace vesk::py
