// The flow methods of PyGraph: entry flows, the cross-stack trace, feature flows and their
// files, serves, the declared-operation status and duplicate flows. Each converts its
// arguments, calls one engine answer over the payload's index, projection and live set, and
// returns the answer's JSON as Python objects.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <unordered_map>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/duplicate_flows.hpp"
#include "vesk/engine/feature_flows.hpp"
#include "vesk/engine/serves.hpp"
#include "vesk/engine/spec_status.hpp"
#include "vesk/engine/trace.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::py {
namespace {

using enum Conv;

// Entry flows run to tens of thousands of hops: their objects are made straight from the
// answer's table, each node's texts once and shared by every hop that names it (the values
// are those json.loads gives for entry_flows_json, the key order the same), with no JSON
// text between. Returns a new reference, or nullptr with a Python error set.
class EntryFlowObjects {
 public:
  // The table is held by reference and must outlive this object. nodes_ gets its full size here
  // and is never resized, which lets hop() hold pointers to two nodes at once.
  explicit EntryFlowObjects(const engine::trace::EntryFlowTable& t) : t_(t), nodes_(t.nodes.size()) {}

  PyObject* rows() {
    // Keys come first because shape() reads them. A failed key or shape returns before the
    // collector is touched.
    for (size_t k = 0; k < kKeys.size(); ++k)
      if (!(keys_[k] = Ref(PyUnicode_InternFromString(kKeys[k])))) return nullptr;
    // Each record starts as a copy of one holding its keys in order: a copy takes the key
    // table whole, where filling a fresh dict would grow it step by step. The flags start
    // false, as nearly every step and flow leaves them.
    if (!(hop_ = shape({depth, mechanism, cross_service, cross_repo, from_qname, to_qname, to_kind, to_live, to_file,
                        to_line}, {cross_service, cross_repo})) ||
        !(row_ = shape({key, entry, reach, cross_service, mechanisms, services, hops}, {cross_service})) ||
        !(located_ = shape({id, name, qname, kind, file, line})))
      return nullptr;
    // No cycle is made here: collecting while the rows grow would only walk them again and again.
    const bool collecting = PyGC_Disable();
    // The result is kept in a local so that a failed build, too, reaches the line that turns
    // collection back on. Do not add a return between the two.
    PyObject* out = all_rows();
    if (collecting) PyGC_Enable();
    return out;
  }

 private:
  PyObject* all_rows() {
    return list_of(t_.rows.size(), [&](size_t i) { return row_object(t_.rows[i]); });
  }

  // The enumerators index kKeys and keys_, so both lists must keep the same order: hops is 6 and
  // kKeys[6] is "hops", depth is 7 and kKeys[7] is "depth". A new key needs an entry at the same
  // position in each and a larger array size.
  enum Key : uint8_t { key, entry, reach, cross_service, mechanisms, services, hops, depth, mechanism, cross_repo,
                       from_qname, to_qname, to_kind, to_live, to_file, to_line, id, name, qname, kind, file, line };
  static constexpr std::array<const char*, 22> kKeys = {
      "key",        "entry",    "reach",   "cross_service", "mechanisms", "services", "hops",  "depth",
      "mechanism",  "cross_repo", "from_qname", "to_qname", "to_kind", "to_live", "to_file", "to_line",
      "id",         "name",     "qname",   "kind",          "file",       "line"};
  // A node's values, made at its first use.
  struct Node {
    // Empty until node() fills them; a filled qname marks the node as done.
    Ref qname, kind, file, line;
    // The record of the last hop made to the node: the next hop to it is a copy with only
    // the fields of its own step that differ set again (no record is changed once made).
    Ref reached;
    // Meaningful only while reached is set; hop() replaces the two together.
    engine::trace::FlowStep step;  // the step `reached` holds
  };

  // The order of ks becomes the key order of the records copied from this dict, because setting an
  // existing key later replaces its value without moving it. Keys not listed in flags start as
  // None and have to be overwritten by the code that fills the record.
  Ref shape(std::initializer_list<Key> ks, std::initializer_list<Key> flags = {}) {
    Ref d(PyDict_New());
    for (Key k : ks) {
      PyObject* v = std::find(flags.begin(), flags.end(), k) != flags.end() ? Py_False : Py_None;
      // Also catches a failed PyDict_New, since d is tested before use. The empty Ref makes rows()
      // return nullptr.
      if (!d || PyDict_SetItem(d.get(), keys_[k].get(), v) != 0) return Ref();
    }
    return d;
  }
  // Sets d[k] = v and drops the caller's reference to v; false with a Python error set.
  bool put(PyObject* d, Key k, PyObject* v) {
    // Accepting nullptr lets callers nest the constructor of a value directly in the call; the
    // error it set is left in place.
    if (!v) return false;
    const int rc = PyDict_SetItem(d, keys_[k].get(), v);
    // PyDict_SetItem takes its own reference, so the caller's is dropped whether or not the
    // insertion worked.
    Py_DECREF(v);
    return rc == 0;
  }
  // The same for a value the table holds (a borrowed reference).
  bool put_shared(PyObject* d, Key k, const Ref& v) { return v && PyDict_SetItem(d, keys_[k].get(), v.get()) == 0; }
  // A flag the record's shape holds false: set only when true.
  bool put_flag(PyObject* d, Key k, bool on) { return !on || PyDict_SetItem(d, keys_[k].get(), Py_True) == 0; }

  // One str per distinct kind or file text: many nodes share them.
  const Ref& text(std::string_view s) {
    // The map key is a view into the table's own text, not a copy, so that text must stay alive
    // and unchanged. References to map values survive a rehash, which makes returning one sound
    // while more texts are added.
    auto [it, fresh] = texts_.try_emplace(s);
    if (fresh) it->second = Ref(new_str(s));
    return it->second;
  }
  // Turns a cached value into a new reference for callers that give theirs away. An empty Ref
  // passes through as nullptr, so the failure is still seen by whoever receives it.
  PyObject* shared(const Ref& r) {
    if (r) Py_INCREF(r.get());
    return r.get();
  }

  Node* node(uint32_t n) {
    Node& o = nodes_[n];
    // qname is the last value assigned below, so finding it set means the other three have been
    // attempted already and are not made again.
    if (o.qname) return &o;
    const engine::answers::LocatedNode& l = t_.nodes[n];
    o.kind = Ref(shared(text(l.kind)));
    // A node without a file or line gets None, so the key is still present in the records.
    o.file = Ref(l.file ? shared(text(*l.file)) : new_none());
    o.line = Ref(l.line ? PyLong_FromLongLong(*l.line) : new_none());
    o.qname = Ref(new_str(l.qname));
    return o.kind && o.file && o.line && o.qname ? &o : nullptr;
  }
  const Ref& mechanism_of(uint32_t c) {
    // Grows on demand: asking for category 5 with two slots present resizes to six, and the new
    // slots stay empty until their own first use. A resize moves the elements, so use the returned
    // reference at once and do not keep it across another call.
    if (c >= mechanisms_.size()) mechanisms_.resize(c + 1);
    if (!mechanisms_[c]) mechanisms_[c] = Ref(new_str(graph::category_name(static_cast<graph::EdgeCategory>(c))));
    return mechanisms_[c];
  }
  const Ref& service_of(uint32_t s) {
    // The number of services is known, so one resize covers all of them and later calls leave the
    // vector alone.
    if (services_.size() < t_.services.size()) services_.resize(t_.services.size());
    if (!services_[s]) services_[s] = Ref(new_str(t_.services[s]));
    return services_[s];
  }

  // Builds the entry record of a row. The id and name are made afresh, while qname, kind, file and
  // line are the objects that hops to the same node also use.
  PyObject* located(uint32_t n) {
    const Node* o = node(n);
    Ref d(PyDict_Copy(located_.get()));
    if (!o || !d) return nullptr;
    const engine::answers::LocatedNode& l = t_.nodes[n];
    if (!put(d.get(), id, new_u64(l.id)) || !put(d.get(), name, new_str(l.name)) ||
        !put_shared(d.get(), qname, o->qname) || !put_shared(d.get(), kind, o->kind) ||
        !put_shared(d.get(), file, o->file) || !put_shared(d.get(), line, o->line))
      return nullptr;
    return d.release();
  }

  // A hop record made whole from the shape.
  PyObject* fresh_hop(const engine::trace::FlowStep& s, const Node& from, const Node& to) {
    // The copy brings the ten keys in order with both flags false, so put_flag has work to do only
    // for a true flag. The to_live value is not part of the shape's flags and is set explicitly.
    Ref d(PyDict_Copy(hop_.get()));
    PyObject* h = d.get();
    if (!h || !put(h, depth, new_u64(s.depth)) || !put_shared(h, mechanism, mechanism_of(s.category)) ||
        !put_flag(h, cross_service, s.cross_service) || !put_flag(h, cross_repo, s.cross_repo) ||
        !put_shared(h, from_qname, from.qname) || !put_shared(h, to_qname, to.qname) ||
        !put_shared(h, to_kind, to.kind) || !put(h, to_live, new_bool(t_.live[s.to] != 0)) ||
        !put_shared(h, to_file, to.file) || !put_shared(h, to_line, to.line))
      return nullptr;
    return d.release();
  }

  // Makes the record of one step. The first hop to a node is built whole; later ones copy the
  // previous record for that node and set just what differs, so the five to_ fields are never
  // written again.
  PyObject* hop(const engine::trace::FlowStep& s) {
    const Node* from = node(s.from);
    Node* to = node(s.to);
    if (!from || !to) return nullptr;
    Ref d;
    if (!to->reached) {
      d = Ref(fresh_hop(s, *from, *to));
    } else {
      // Say the last hop to this node came from node 4 at depth 1, and this one comes from node 7
      // at depth 2 with the same category and flags. The copy then has only depth and from_qname
      // replaced.
      d = Ref(PyDict_Copy(to->reached.get()));
      PyObject* h = d.get();
      const engine::trace::FlowStep& was = to->step;
      // The flags go through put and not put_flag: the copied record may hold True where this step
      // needs False, and put_flag never writes False.
      if (!h || (s.depth != was.depth && !put(h, depth, new_u64(s.depth))) ||
          (s.category != was.category && !put_shared(h, mechanism, mechanism_of(s.category))) ||
          (s.cross_service != was.cross_service && !put(h, cross_service, new_bool(s.cross_service))) ||
          (s.cross_repo != was.cross_repo && !put(h, cross_repo, new_bool(s.cross_repo))) ||
          (s.from != was.from && !put_shared(h, from_qname, from->qname)))
        return nullptr;
    }
    if (!d) return nullptr;
    // The same dict now has two owners, the node and the list that receives it. The step must be
    // stored with it, or the next comparison would be made against the wrong record and leave
    // stale fields in the copy.
    to->reached = Ref(shared(d));
    to->step = s;
    return d.release();
  }

  // The steps of a row are a slice of the table's shared step list: first 10 and count 3 give
  // steps 10, 11 and 12. As reach is set from the same count, it equals the length of hops. The
  // first field that fails ends the chain, and d drops the unfinished record.
  PyObject* row_object(const engine::trace::EntryFlowRow& r) {
    Ref d(PyDict_Copy(row_.get()));
    if (!d) return nullptr;
    PyObject* o = d.get();
    if (!put(o, key, new_str(r.key)) || !put(o, entry, located(r.entry)) || !put(o, reach, new_u64(r.count)) ||
        !put_flag(o, cross_service, r.cross_service) ||
        !put(o, mechanisms, list_of(r.mechanisms.size(), [&](size_t i) { return shared(mechanism_of(r.mechanisms[i])); })) ||
        !put(o, services, list_of(r.services.size(), [&](size_t i) { return shared(service_of(r.services[i])); })) ||
        !put(o, hops, list_of(r.count, [&](size_t i) { return hop(t_.steps[r.first + i]); })))
      return nullptr;
    return d.release();
  }

  // A reference, not a copy: the cached texts and the slices read by row_object depend on it.
  const engine::trace::EntryFlowTable& t_;
  std::array<Ref, kKeys.size()> keys_;
  Ref hop_, row_, located_;
  std::vector<Node> nodes_;
  // Indexed by category number and by service index, so a repeated name costs a vector lookup and
  // one more reference.
  std::vector<Ref> mechanisms_, services_;
  std::unordered_map<std::string_view, Ref> texts_;
};

// The default is written twice, as text here and as the fallback number in the function, and the
// two must agree. The same holds for the other parameter tables in this namespace.
constexpr Param kEntryFlows[] = {{"depth", U64, "6"}};
constexpr Sig kEntryFlowsSig{"entry_flows", kEntryFlows, true};

PyObject* entry_flows(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kEntryFlowsSig, args, n, kw, v)) return nullptr;
  auto& p = borrow.payload();
  const auto& live = ensure_answer_live_set(p);
  // The flows walk their own carry steps and read no name index: neither is built for them.
  auto table = engine::trace::entry_flow_table(community_graph(p), live, p.repo_labels, u64_or(v[0], 6));
  // The converter is a temporary that reads the local table. Both are gone after the return, which
  // is fine because the list owns references to its objects and holds no pointer into the table.
  return EntryFlowObjects(table).rows();
}

// The feature has no default, so the function reads v[0].text directly, while the optional values
// go through helpers that supply a fallback.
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
  // An answer that found nothing also carries the number of files with parse errors, so the reader
  // can tell that part of the source may not be in the graph.
  if (r.absence) r.absence->unparsed_files = p.parse_errors.size();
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
  // Two different outcomes: an error from the engine is raised as an exception, while an absence
  // is a normal answer that is returned as an object.
  if (!r) return raise_error(r.error());
  if (r->absence) r->absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::serves::serves_json(*r));
}

constexpr Param kFeatureFlows[] = {{"group_by", Text, "\"feature\""}, {"depth", U64, "6"},
                                   {"feature", OptText, "None"}, {"scope", OptText, "None"}};
constexpr Sig kFeatureFlowsSig{"feature_flows", kFeatureFlows, true};

// The grouping, or the ValueError both feature-flow methods raise before any work.
Result<engine::feature_flows::FeatureGrouping> grouping_of(const Value& v) {
  // An omitted argument counts as "feature". Any text the engine's parser does not accept ends in
  // the error, where quoting shows exactly what was passed.
  const std::string text = text_or(v, "feature");
  if (auto g = engine::feature_flows::parse_group_by(text)) return *g;
  return fail("feature_flows: group_by must be \"feature\" or \"entry\", not " + json::quote(text));
}

PyObject* feature_flows(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kFeatureFlowsSig, args, n, kw, v)) return nullptr;
  // Checked before the payload is used, so a wrong group_by costs no flow computation.
  auto grouping = grouping_of(v[0]);
  if (!grouping) return raise_error(grouping.error());
  engine::feature_flows::FeatureFlowOptions o;
  o.grouping = *grouping;
  o.depth = u64_or(v[1], 6);
  o.feature = opt_text(v[2]);
  o.scope = opt_text(v[3]);
  // Fixed, with no parameter for it. write_feature_flows sets the same number, so the files and
  // this answer look equally far back along the callers; change both together.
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
  // Unlike the trace methods this one passes no live set, so none is ensured before the call.
  auto r = engine::spec_status::spec_status(answer_graph(p), p.repo_labels, opt_text(v[0]));
  return to_object(engine::spec_status::spec_status_json(r));
}

// The position of an entry is its index in v, and the request below is filled in this order.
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
  // Written as a negated range so that NaN is refused as well, since both comparisons are false
  // for it. 1.0 is accepted; 0.0 and 1.01 are not.
  if (!(r.threshold > 0.0 && r.threshold <= 1.0))
    return raise_error(fail("threshold must be in (0, 1], got " + number_text(r.threshold)).error());
  auto& p = borrow.payload();
  auto out = engine::duplicate_flows::duplicate_flows(answer_graph(p), p.repo_labels, r);
  if (out.absence) out.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::duplicate_flows::duplicate_flows_json(out));
}

// group_by is the second entry here but the first in feature_flows, hence v[1] below where that
// method reads v[0].
constexpr Param kWriteFeatureFlows[] = {{"out_dir", OptPath, "None"},
                                        {"group_by", Text, "\"feature\""},
                                        {"depth", U64, "6"}};
constexpr Sig kWriteFeatureFlowsSig{"write_feature_flows", kWriteFeatureFlows, true};

// Settles the grouping and the target directory first, so the refusals of a bad argument or a
// missing default come before any flow is computed or file written.
PyObject* write_feature_flows(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kWriteFeatureFlowsSig, args, n, kw, v)) return nullptr;
  auto grouping = grouping_of(v[1]);
  if (!grouping) return raise_error(grouping.error());
  auto& p = borrow.payload();
  std::vector<std::filesystem::path> roots;
  // The repository ids are dropped; the writer and the choice of directory need just the paths.
  for (const auto& [id, root] : p.repo_roots) roots.emplace_back(root);
  std::filesystem::path dir;
  // An explicit out_dir wins whatever the number of roots. Without one, exactly one root is
  // required: none or two end in an error, because no single default could be chosen. An out_dir
  // with no roots goes on, after a note on stderr.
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
  // The feature and scope options are left as constructed, since this method has no parameters for
  // them.
  engine::feature_flows::FeatureFlowOptions o;
  o.grouping = *grouping;
  o.depth = u64_or(v[2], 6);
  o.callers_depth = 3;
  auto flows = engine::feature_flows::feature_flows(answer_graph(p), p.repo_labels, o);
  // The roots are passed along even when out_dir was given, and the grouping is the one the flows
  // were computed with. On failure the message names the directory, which the caller may not have
  // chosen.
  auto r = engine::feature_flows::write_feature_flows(roots, dir, flows, *grouping);
  if (!r) return raise_error(fail("write_feature_flows(" + dir.string() + "): " + r.error().message).error());
  // A small JSON text is enough for four fields. The counts need no escaping, but the path does: a
  // backslash or quote in it would otherwise break the text that to_object parses.
  const std::string out = "{\"written\":" + std::to_string(r->written) + ",\"unchanged\":" +
                          std::to_string(r->unchanged) + ",\"removed\":" + std::to_string(r->removed) +
                          ",\"dir\":" + json::quote(dir.string()) + "}";
  return to_object(out);
}

}  // namespace

std::span<const Callable> flow_callables() {
  // Static, so the span handed out stays valid for as long as the program runs.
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
