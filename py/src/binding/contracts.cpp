// Contract compatibility from Python: PyGraph.contracts (queue-topic message types),
// PyGraph.contract_fields (declared fields of every contract pairing) and the module function
// contract_breaks_vs_rev (the working tree's change against a revision, as a CI gate).
#include <cstdio>
#include <set>

#include "binding/callables.hpp"
#include "binding/contracts.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/contract_breaks.hpp"
#include "vesk/engine/contract_fields.hpp"

namespace vesk::py {

namespace contracts {

// The set collapses repeated ids: graph repos rows with ids 3, 3 and 7 give {3, 7}. A graph
// without repos gives an empty set. contracts_method below uses just the size, so its log line
// counts repositories and not rows.
std::set<graph::RepoId> distinct_repo_ids(const graph::Graph& g) {
  std::set<graph::RepoId> out;
  for (const auto& r : g.repos) out.insert(r.repo);
  return out;
}

}  // namespace contracts

namespace {

using enum Conv;
namespace cf = engine::contract_fields;
namespace cb = engine::contract_breaks;

// The two report methods can return tens of thousands of rows: they build their dicts
// directly instead of through a JSON text. Each builder returns a new reference, or nullptr
// with a Python error set.
// The key strings of one call, each made once: every row's dict takes the same keys.
class KeyTable {
 public:
  // A borrowed reference, or nullptr with a Python error set.
  PyObject* get(const char* key) {
    // The comparison is between addresses, not text, so a lookup costs a few pointer tests. Two
    // literals with the same spelling may have different addresses; the second then gets an entry
    // of its own, which interning resolves to the same str object. Keys must outlive the table, as
    // string literals do.
    for (const auto& [k, o] : keys_)
      if (k == key) return o.get();
    Ref o(PyUnicode_InternFromString(key));
    if (!o) return nullptr;
    keys_.emplace_back(key, std::move(o));
    // The table keeps the reference, so callers must not release it. A later emplace_back may move
    // the Ref inside the vector, but the Python object stays where it is and earlier pointers
    // hold.
    return keys_.back().second.get();
  }

 private:
  std::vector<std::pair<const char*, Ref>> keys_;  // by the literal's address
};

// Builds one dict through chained put calls. The first failure is remembered in ok_, later puts
// then just release their values, and done() turns the state into a dict or nullptr, so callers
// need no check between fields.
class DictOut {
 public:
  explicit DictOut(KeyTable& keys) : keys_(keys), d_(PyDict_New()), ok_(bool(d_)) {}
  DictOut& put(const char* key, PyObject* value) {
    // Ownership is taken before any test, so the value is released on each path, also when the row
    // has already failed. PyDict_SetItem adds a reference of its own and does not steal this one.
    Ref v(value);
    if (!ok_ || !v) {
      ok_ = false;
      return *this;
    }
    PyObject* k = keys_.get(key);
    ok_ = k && PyDict_SetItem(d_.get(), k, v.get()) == 0;
    return *this;
  }
  PyObject* done() {
    // Releasing hands the sole owned reference to the caller. After a failure the half-filled dict
    // is dropped with d_ instead.
    if (ok_) return d_.release();
    // A later constructor may have cleared the first failure: never fail without an error.
    if (!PyErr_Occurred()) PyErr_NoMemory();
    return nullptr;
  }

 private:
  KeyTable& keys_;
  Ref d_;
  // Must stay declared after d_: members are initialised in declaration order, and the constructor
  // computes this one from d_.
  bool ok_;
};

// An absent value becomes None rather than a missing key, so rows keep the same keys. A present
// but empty string stays an empty str and can be told apart from None.
PyObject* opt_str(const std::optional<std::string>& v) { return v ? new_str(*v) : new_none(); }
PyObject* opt_str(const std::optional<std::string_view>& v) { return v ? new_str(*v) : new_none(); }
PyObject* contracts_opt_u64(const std::optional<uint64_t>& v) { return v ? new_u64(*v) : new_none(); }

// The callback must return a new reference, or nullptr with an error set. An empty vector gives an
// empty list, not None.
template <class T, class F>
PyObject* list_of_items(const std::vector<T>& items, F&& item) {
  Ref out(PyList_New(Py_ssize_t(items.size())));
  if (!out) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    PyObject* o = item(items[i]);
    // Returning here drops the partly filled list through out. Slots not yet set are still null,
    // which list deallocation accepts.
    if (!o) return nullptr;
    // The item is consumed even when the call fails, so releasing it here would release it twice.
    if (PyList_SetItem(out.get(), Py_ssize_t(i), o) != 0) return nullptr;  // steals o
  }
  return out.release();
}

// The nested types_seen list needs no check of its own: if it fails, put receives nullptr, done()
// returns nullptr, and the list_of_items call building the rows stops in turn.
PyObject* queue_side_object(KeyTable& keys, const cf::QueueSide& s) {
  return DictOut(keys)
      .put("node_id", new_u64(s.node_id))
      .put("repo_id", new_u64(s.repo_id))
      .put("qname", new_str(s.qname))
      .put("topic", new_str(s.topic))
      .put("module", opt_str(s.module))
      .put("file", opt_str(s.file))
      .put("line", contracts_opt_u64(s.line))
      .put("message_type", opt_str(s.message_type))
      .put("message_type_raw", opt_str(s.message_type_raw))
      .put("form", opt_str(s.form))
      .put("window", opt_str(s.window))
      .put("types_seen", list_of_items(s.types_seen, [](const std::string& t) { return new_str(t); }))
      .put("conflicting", new_bool(s.conflicting))
      .done();
}

// Shared by the contract_fields rows and the before and after sides of contract_breaks_vs_rev, so
// a key added here appears in both answers.
PyObject* contract_side_object(KeyTable& keys, const cf::ContractSide& s) {
  return DictOut(keys)
      .put("repo_id", new_u64(s.repo_id))
      .put("qname", new_str(s.qname))
      .put("format", new_str(s.format))
      .put("file", opt_str(s.file))
      .put("line", contracts_opt_u64(s.line))
      .done();
}

// A row without changes gets an empty list. Inside a change, producer and consumer are optional
// texts and may be None independently of each other.
PyObject* changes_object(KeyTable& keys, const std::vector<cf::FieldChange>& changes) {
  return list_of_items(changes, [&](const cf::FieldChange& c) {
    return DictOut(keys)
        .put("section", new_str(c.section))
        .put("field", new_str(c.field))
        .put("change", new_str(c.change))
        .put("producer", opt_str(c.producer))
        .put("consumer", opt_str(c.consumer))
        .put("rule", new_str(c.rule))
        .put("breaking", new_bool(c.breaking))
        .done();
  });
}

PyObject* contracts_method(PyObject* self) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  // p refers into borrow, so borrow has to stay in scope until the last row is built.
  py::Payload& p = borrow.payload();
  // The precision argument passes the length of kSurface explicitly, so the text need not end in a
  // null character.
  std::fprintf(stderr, "[contracts] surface=%.*s repos=%zu\n", int(kSurface.size()), kSurface.data(),
               contracts::distinct_repo_ids(records_of(p)).size());
  KeyTable keys;
  return list_of_items(cf::queue_contracts(community_graph(p)), [&](const cf::QueueContractRow& r) {
    return DictOut(keys)
        .put("topic", new_str(r.topic))
        .put("topic_is_tag", new_bool(r.topic_is_tag))
        .put("pattern", new_bool(r.pattern))
        .put("producer", r.producer ? queue_side_object(keys, *r.producer) : new_none())
        .put("consumer", r.consumer ? queue_side_object(keys, *r.consumer) : new_none())
        .put("status", new_str(r.status))
        .put("confidence", new_str(r.confidence))
        .put("note", opt_str(r.note))
        .done();
  });
}

PyObject* contract_fields_method(PyObject* self) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  py::Payload& p = borrow.payload();
  // Kept in a local because the log line prints the row count before the conversion starts.
  const std::vector<cf::ContractFieldRow> rows = cf::contract_fields(community_graph(p));
  std::fprintf(stderr, "[contract-fields] surface=%.*s rows=%zu\n", int(kSurface.size()), kSurface.data(), rows.size());
  KeyTable keys;
  return list_of_items(rows, [&](const cf::ContractFieldRow& r) {
    return DictOut(keys)
        .put("pairing", new_str(r.pairing))
        .put("key", new_str(r.key))
        .put("producer", contract_side_object(keys, r.producer))
        .put("consumer", contract_side_object(keys, r.consumer))
        .put("status", new_str(r.status))
        .put("tier", new_str(r.tier))
        .put("note", opt_str(r.note))
        .put("changes", changes_object(keys, r.changes))
        .done();
  });
}

// The function reads its values by position in this table, so reordering entries means renumbering
// the v[i] uses. The default texts are repeated as fallbacks there, such as HEAD for base, and the
// two spellings have to change together.
constexpr Param kContractBreaks[] = {{"repo_path", Path},
                                     {"base", Text, "\"HEAD\""},
                                     {"avro", Text, "\"backward\""},
                                     {"breaking_only", Bool, "False"},
                                     {"with_repos", OptPathTexts, "None"}};
constexpr Sig kContractBreaksSig{"contract_breaks_vs_rev", kContractBreaks};

PyObject* contract_breaks_vs_rev(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kContractBreaksSig, args, n, kw, v)) return nullptr;
  cb::ContractBreaksOptions o;
  o.avro = text_or(v[2], "backward");
  o.breaking_only = v[3].given && v[3].b;
  // Refused before any git or build work.
  if (auto e = cb::check_avro_mode(o)) return raise_message(PyExc_ValueError, *e);
  const std::string base = text_or(v[1], "HEAD");
  std::vector<std::string> clients;
  // Without with_repos the list stays empty and the engine call receives no client paths.
  if (v[4].given) clients = v[4].texts;
  auto got = cb::contract_breaks_vs_rev(v[0].text, base, clients, o);
  if (!got) return raise_message(PyExc_ValueError, got.error());
  KeyTable keys;
  // This is a raw owned reference until put takes it below, as is orphans. An early return in
  // between would leak it; a nullptr may simply be passed on, since put records it as a failure.
  PyObject* schemas = list_of_items(got->schemas, [&](const cb::SchemaRow& r) {
    return DictOut(keys)
        .put("kind", new_str(r.kind))
        .put("key", new_str(r.key))
        .put("format", new_str(r.format))
        .put("before", r.before ? contract_side_object(keys, *r.before) : new_none())
        .put("after", r.after ? contract_side_object(keys, *r.after) : new_none())
        .put("status", new_str(r.status))
        .put("change", new_str(r.change))
        .put("tier", new_str(r.tier))
        .put("note", opt_str(r.note))
        .put("changes", changes_object(keys, r.changes))
        .done();
  });
  PyObject* orphans = list_of_items(got->orphaned_clients, [&](const cb::OrphanedClient& c) {
    return DictOut(keys)
        .put("client_qname", new_str(c.client_qname))
        .put("file", opt_str(c.file))
        .put("line", contracts_opt_u64(c.line))
        .put("category", new_str(c.category))
        .put("target_qname", new_str(c.target_qname))
        .put("reason", new_str(c.reason))
        .put("tier", new_str(c.tier))
        .done();
  });
  // A named builder instead of one chain, because the unread key is added conditionally after the
  // others.
  DictOut out(keys);
  // Here breaking is an integer from the engine's result, while the same key inside a change is a
  // bool. The absence goes through JSON text, as it is a single object and not a long list of
  // rows.
  out.put("base", new_str(got->base))
      .put("schemas", schemas)
      .put("orphaned_clients", orphans)
      .put("breaking", new_u64(got->breaking))
      .put("absence", got->absence ? to_object(Result<std::string>(engine::answers::absence_json(*got->absence)))
                                   : new_none());
  // Only an incomplete answer says so: a complete one keeps its shape.
  if (!got->unread.empty())
    out.put("unread", list_of_items(got->unread, [&](const engine::git_rev::UnreadFile& u) {
      return DictOut(keys).put("path", new_str(u.path)).put("reason", new_str(u.reason)).done();
    }));
  return out.done();
}

}  // namespace

std::span<const Callable> contract_callables() {
  // Static storage keeps the returned span valid after the function returns; the rows are built
  // once, on the first call.
  static const Callable rows[] = {
      {Sig{"contracts", {}, true}, noargs_slot<contracts_method>(), METH_NOARGS,
       "Per queue topic, whether the producer's and the consumer's message types agree."},
      {Sig{"contract_fields", {}, true}, noargs_slot<contract_fields_method>(), METH_NOARGS,
       "The declared fields of both sides of every contract pairing, diffed by the format's rules."},
      {kContractBreaksSig, fast_slot<contract_breaks_vs_rev>(), METH_FASTCALL | METH_KEYWORDS,
       "Whether the working tree's change against a git revision breaks a client."},
  };
  return rows;
}

}  // namespace vesk::py
