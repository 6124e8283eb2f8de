// Contract compatibility from Python: PyGraph.contracts (queue-topic message types),
// PyGraph.contract_fields (declared fields of every contract pairing) and the module function
// contract_breaks_vs_rev (the working tree's change against a revision, as a CI gate).
#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "binding/callables.hpp"
#include "binding/contracts.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/contract_breaks.hpp"
#include "vesk/engine/contract_fields.hpp"

namespace vesk::py {

namespace contracts {

std::set<graph::RepoId> distinct_repo_ids(const graph::Graph& g) {
  std::set<graph::RepoId> out;
  for (const auto& r : g.repos) out.insert(r.repo);
  return out;
}

}  // namespace contracts

namespace {

using enum Conv;
using nlohmann::ordered_json;
namespace cf = engine::contract_fields;
namespace cb = engine::contract_breaks;

template <class T>
ordered_json opt_json(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
ordered_json opt_view(const std::optional<std::string_view>& v) {
  return v ? ordered_json(std::string(*v)) : ordered_json(nullptr);
}

ordered_json queue_side_json(const cf::QueueSide& s) {
  ordered_json j;
  j["node_id"] = s.node_id;
  j["repo_id"] = s.repo_id;
  j["qname"] = s.qname;
  j["topic"] = s.topic;
  j["module"] = opt_json(s.module);
  j["file"] = opt_json(s.file);
  j["line"] = opt_json(s.line);
  j["message_type"] = opt_json(s.message_type);
  j["message_type_raw"] = opt_json(s.message_type_raw);
  j["form"] = opt_json(s.form);
  j["window"] = opt_json(s.window);
  j["types_seen"] = s.types_seen;
  j["conflicting"] = s.conflicting;
  return j;
}

ordered_json contract_side_json(const cf::ContractSide& s) {
  ordered_json j;
  j["repo_id"] = s.repo_id;
  j["qname"] = s.qname;
  j["format"] = s.format;
  j["file"] = opt_json(s.file);
  j["line"] = opt_json(s.line);
  return j;
}

ordered_json changes_json(const std::vector<cf::FieldChange>& changes) {
  ordered_json out = ordered_json::array();
  for (const cf::FieldChange& c : changes) {
    ordered_json j;
    j["section"] = c.section;
    j["field"] = c.field;
    j["change"] = std::string(c.change);
    j["producer"] = opt_json(c.producer);
    j["consumer"] = opt_json(c.consumer);
    j["rule"] = std::string(c.rule);
    j["breaking"] = c.breaking;
    out.push_back(std::move(j));
  }
  return out;
}

PyObject* json_result(const ordered_json& j) {
  return to_object(Result<std::string>(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

PyObject* contracts_method(PyObject* self) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  py::Payload& p = borrow.payload();
  std::fprintf(stderr, "[contracts] surface=%.*s repos=%zu\n", int(kSurface.size()), kSurface.data(),
               contracts::distinct_repo_ids(p.graph).size());
  ordered_json out = ordered_json::array();
  for (const cf::QueueContractRow& r : cf::queue_contracts(community_graph(p))) {
    ordered_json j;
    j["topic"] = r.topic;
    j["topic_is_tag"] = r.topic_is_tag;
    j["pattern"] = r.pattern;
    j["producer"] = r.producer ? queue_side_json(*r.producer) : ordered_json(nullptr);
    j["consumer"] = r.consumer ? queue_side_json(*r.consumer) : ordered_json(nullptr);
    j["status"] = std::string(r.status);
    j["confidence"] = std::string(r.confidence);
    j["note"] = opt_view(r.note);
    out.push_back(std::move(j));
  }
  return json_result(out);
}

PyObject* contract_fields_method(PyObject* self) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  py::Payload& p = borrow.payload();
  const std::vector<cf::ContractFieldRow> rows = cf::contract_fields(community_graph(p));
  std::fprintf(stderr, "[contract-fields] surface=%.*s rows=%zu\n", int(kSurface.size()), kSurface.data(), rows.size());
  ordered_json out = ordered_json::array();
  for (const cf::ContractFieldRow& r : rows) {
    ordered_json j;
    j["pairing"] = std::string(r.pairing);
    j["key"] = r.key;
    j["producer"] = contract_side_json(r.producer);
    j["consumer"] = contract_side_json(r.consumer);
    j["status"] = std::string(r.status);
    j["tier"] = std::string(r.tier);
    j["note"] = opt_view(r.note);
    j["changes"] = changes_json(r.changes);
    out.push_back(std::move(j));
  }
  return json_result(out);
}

constexpr Param kContractBreaks[] = {{"repo_path", Text},
                                     {"base", Text, "\"HEAD\""},
                                     {"avro", Text, "\"backward\""},
                                     {"breaking_only", Bool, "False"},
                                     {"with_repos", OptTexts, "None"}};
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
  if (v[4].given) clients = v[4].texts;
  auto got = cb::contract_breaks_vs_rev(v[0].text, base, clients, o);
  if (!got) return raise_message(PyExc_ValueError, got.error());
  ordered_json j;
  j["base"] = got->base;
  j["schemas"] = ordered_json::array();
  for (const cb::SchemaRow& r : got->schemas) {
    ordered_json row;
    row["kind"] = std::string(r.kind);
    row["key"] = r.key;
    row["format"] = r.format;
    row["before"] = r.before ? contract_side_json(*r.before) : ordered_json(nullptr);
    row["after"] = r.after ? contract_side_json(*r.after) : ordered_json(nullptr);
    row["status"] = std::string(r.status);
    row["change"] = std::string(r.change);
    row["tier"] = std::string(r.tier);
    row["note"] = opt_view(r.note);
    row["changes"] = changes_json(r.changes);
    j["schemas"].push_back(std::move(row));
  }
  j["orphaned_clients"] = ordered_json::array();
  for (const cb::OrphanedClient& c : got->orphaned_clients) {
    ordered_json row;
    row["client_qname"] = c.client_qname;
    row["file"] = opt_json(c.file);
    row["line"] = opt_json(c.line);
    row["category"] = std::string(c.category);
    row["target_qname"] = c.target_qname;
    row["reason"] = std::string(c.reason);
    row["tier"] = std::string(c.tier);
    j["orphaned_clients"].push_back(std::move(row));
  }
  j["breaking"] = got->breaking;
  j["absence"] =
      got->absence ? ordered_json::parse(engine::answers::absence_json(*got->absence)) : ordered_json(nullptr);
  return json_result(j);
}

}  // namespace

std::span<const Callable> contract_callables() {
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
