// The answer methods of PyGraph: find, resolve, why, blast_radius, governing_docs and the
// argument-free project_roots, coverage and page_flow. Each converts and checks its
// arguments, calls one engine answer over the payload's cached index and projection,
// completes the absence (unparsed files) and returns the answer's JSON as Python objects.
#include <cstdio>
#include <set>

#include "binding/callables.hpp"
#include "binding/contracts.hpp"
#include "binding/pygraph.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/why.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::py {
namespace {

namespace answers = engine::answers;

// A parameter's place in its table is its index in the converted values, so v[1] in find is top_k;
// moving a row means changing the method too. The default is written here as text and again as a
// value in the method, and the two must agree.
constexpr Param kFind[] = {{"query", Conv::Text}, {"top_k", Conv::U64, "20"}, {"kinds", Conv::OptTexts, "None"},
                           {"scope", Conv::OptText, "None"}};
constexpr Param kResolve[] = {{"text", Conv::Text}, {"kind", Conv::Text, "\"auto\""},
                              {"top_k", Conv::OptU64, "None"}, {"scope", Conv::OptText, "None"}};
constexpr Param kWhy[] = {{"from_qname", Conv::Text}, {"to_qname", Conv::Text},
                          {"category", Conv::OptText, "None"}};
// The names arrive as a list and are read through texts, unlike the single text of the other
// methods.
constexpr Param kBlastRadius[] = {{"qnames", Conv::Qnames},          {"direction", Conv::Text, "\"both\""},
                                  {"depth", Conv::U64, "4"},         {"top_k", Conv::OptU64, "None"},
                                  {"live_only", Conv::Bool, "False"}, {"scope", Conv::OptText, "None"}};
constexpr Param kGoverningDocs[] = {{"qname", Conv::Text}, {"scope", Conv::OptText, "None"}};
constexpr Sig kFindSig{"find", kFind, true};
constexpr Sig kResolveSig{"resolve", kResolve, true};
constexpr Sig kWhySig{"why", kWhy, true};
constexpr Sig kBlastSig{"blast_radius", kBlastRadius, true};
constexpr Sig kDocsSig{"governing_docs", kGoverningDocs, true};

// Keeps a missing value apart from a number: an explicit 0 is passed on as 0, while a missing one
// becomes nullopt and leaves the choice to the engine.
std::optional<uint64_t> opt_u64(const Value& v) { return v.given ? std::optional(v.u) : std::nullopt; }

// Kind names in order, ASCII case ignored; the first unknown one fails with the full list.
Result<std::vector<graph::NodeKind>> kind_ids(const std::vector<std::string>& names) {
  // Output order and duplicates follow the input, and an empty list gives an empty result. One
  // unknown name fails the whole call, so no partial filter is ever used.
  std::vector<graph::NodeKind> out;
  for (const auto& name : names) {
    std::optional<graph::NodeKind> hit;
    for (const auto& row : graph::node_kind_rows())
      if (text::iequals(row.name, name)) hit = graph::as_node_kind(row.id);
    if (!hit) {
      std::string all;
      for (const auto& row : graph::node_kind_rows()) all += (all.empty() ? "" : ", ") + std::string(row.name);
      return fail("unknown kind '" + name + "'; valid kinds: " + all);
    }
    out.push_back(*hit);
  }
  return out;
}

// Does nothing when the answer carries no absence. It has to run before the answer is turned into
// JSON, or the count would not show in the result.
void fill_unparsed(std::optional<answers::Absence>& ab, const Payload& p) {
  if (ab) ab->unparsed_files = p.parse_errors.size();
}

// The arguments are converted before the graph is borrowed, so a bad call fails without touching
// it. A null return tells Python that an exception is set. The borrow lasts to the end of the
// function, because the payload, the live set and the graph are used by reference until the answer
// is built.
PyObject* find(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kFindSig, args, n, kw, v)) return nullptr;
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Payload& p = b.payload();
  const auto& live = ensure_answer_live_set(p);
  engine::find::FindOptions o;
  o.top_k = u64_or(v[1], 20);
  // An empty list of kinds counts as no filter, the same as leaving the argument out, and does not
  // mean that no kind is accepted.
  if (v[2].given && !v[2].texts.empty()) {
    auto kinds = kind_ids(v[2].texts);
    if (!kinds) return raise_error(kinds.error());
    o.kinds = std::move(*kinds);
  }
  o.scope = opt_text(v[3]);
  auto r = engine::find::find(answer_graph(p), live, v[0].text, o);
  fill_unparsed(r.absence, p);
  return to_object(engine::find::find_json(r));
}

// Follows the same steps as find, but the kind is passed on as text and not checked here; with
// none given it is "auto".
PyObject* resolve(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kResolveSig, args, n, kw, v)) return nullptr;
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Payload& p = b.payload();
  const auto& live = ensure_answer_live_set(p);
  auto r = answers::resolve(answer_graph(p), live, v[0].text, text_or(v[1], "auto"), opt_u64(v[2]), opt_text(v[3]));
  fill_unparsed(r.absence, p);
  return to_object(answers::scored_json(r));
}

// The only answer here that can fail in the engine itself, so the result is tested before its
// absence is filled in. It uses no live set.
PyObject* why(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kWhySig, args, n, kw, v)) return nullptr;
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Payload& p = b.payload();
  auto r = engine::why::why(answer_graph(p), v[0].text, v[1].text, opt_text(v[2]));
  if (!r) return raise_error(r.error());
  fill_unparsed(r->absence, p);
  return to_object(engine::why::why_json(*r));
}

PyObject* blast_radius(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kBlastSig, args, n, kw, v)) return nullptr;
  // The direction is parsed before the borrow, so a wrong word is reported without computing the
  // live set.
  auto dir = parse_direction(text_or(v[1], "both"));
  if (!dir) return raise_error(dir.error());
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Payload& p = b.payload();
  answers::BlastOptions o;
  o.direction = *dir;
  // The depth falls back to 4, while a missing top_k stays unset and is passed on that way.
  o.depth = u64_or(v[2], 4);
  o.top_k = opt_u64(v[3]);
  o.live_only = bool_or(v[4], false);
  o.scope = opt_text(v[5]);
  // The live set is the payload's: computed once per graph; its line is printed per call.
  const auto& live = ensure_answer_live_set(p, true);
  auto r = answers::blast_radius_entry(answer_graph(p), live, v[0].texts, o);
  // The real count: an empty radius may come from files that never parsed.
  fill_unparsed(r.absence, p);
  return to_object(answers::blast_json(r));
}

// Returns the same scored form as resolve, so both share one JSON writer.
PyObject* governing_docs(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kDocsSig, args, n, kw, v)) return nullptr;
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Payload& p = b.payload();
  const auto& live = ensure_answer_live_set(p);
  auto r = answers::governing_docs(answer_graph(p), live, v[0].text, opt_text(v[1]));
  fill_unparsed(r.absence, p);
  return to_object(answers::scored_json(r));
}

// Takes no arguments, so there is nothing to convert, and the answer has no absence to complete.
// It reads the graph directly and not through answer_graph.
PyObject* project_roots(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  return to_object(answers::project_roots_json(answers::project_roots(graph_of(b.payload()))));
}

PyObject* coverage(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  // The report is held by value, which lets the notes about parse errors be appended to the
  // engine's own before the JSON is written.
  auto report = engine::build::lang_build::coverage(graph_of(b.payload()));
  // What the build left out is named in parse_errors; the caveats count it per language.
  for (auto& n : engine::build::lang_build::parse_error_notes(b.payload().parse_errors))
    report.notes.push_back(std::move(n));
  // The log lines go to stderr and are not part of the returned value. Passing them through "%s"
  // prints a percent sign in a line as it stands.
  for (const auto& line : report.log_lines) std::fprintf(stderr, "%s\n", line.c_str());
  return to_object(engine::build::lang_build::coverage_notes_json(report.notes));
}

// Reads the graph directly, like project_roots and coverage, and needs no live set.
PyObject* service_map(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  // The repository labels travel with the graph, so a loaded graph names services alike.
  Payload& p = b.payload();
  return to_object(code_domain::service_map_json(code_domain::service_map(graph_of(p), p.repo_labels)));
}

PyObject* page_flow(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Payload& p = b.payload();
  auto flow = answers::page_flow(answer_graph(p));
  // The set counts a repository once however many records it has. The number is used only for the
  // log line on stderr, not for the returned flow.
  const std::set<graph::RepoId> repos = contracts::distinct_repo_ids(records_of(p));
  std::fprintf(stderr, "%s\n", answers::log_page_flow(flow, kSurface, repos.size()).c_str());
  return to_object(answers::page_flow_json(flow));
}


}  // namespace

// The rows are static because the returned span only points at them and must outlive the call;
// they are built on the first call. A row shares its Sig with the method's convert_args call, so
// the listed signature and the parsing cannot drift apart. Slot and flag must match, fast_slot
// with kFast and noargs_slot with METH_NOARGS, since Python picks the calling convention from the
// flag.
std::span<const Callable> answer_callables() {
  static const Callable rows[] = {
      {kFindSig, fast_slot<find>(), kFast, "Nodes whose name or qname matches the query: {results, absence}."},
      {kResolveSig, fast_slot<resolve>(), kFast,
       "Nodes a stack trace, diff or test id points at: {results, absence}."},
      {kWhySig, fast_slot<why>(), kFast, "Edges between two named nodes with their evidence."},
      {kBlastSig, fast_slot<blast_radius>(), kFast,
       "What the named nodes affect or are affected by: {seeds, unresolved, results, absence}."},
      {kDocsSig, fast_slot<governing_docs>(), kFast, "Documentation sections that document a node."},
      {Sig{"project_roots", {}, true}, noargs_slot<project_roots>(), METH_NOARGS,
       "The manifest-rooted sub-projects, sorted by path."},
      {Sig{"coverage", {}, true}, noargs_slot<coverage>(), METH_NOARGS,
       "Known extraction gaps of the languages present, with edge counts."},
      {Sig{"service_map", {}, true}, noargs_slot<service_map>(), METH_NOARGS,
       "The services of the code base and the aggregated cross-service links between them."},
      {Sig{"page_flow", {}, true}, noargs_slot<page_flow>(), METH_NOARGS,
       "Pages, navigations, dead links and unlinked pages of the frontends."},
  };
  return rows;
}

}  // namespace vesk::py
