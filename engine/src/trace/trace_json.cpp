// The serialised forms of the flow answers: compact JSON, keys in each record's fixed order.
#include "vesk/engine/trace.hpp"

namespace vesk::engine::trace {
namespace {

void write_hop(json::Writer& w, const FlowHop& h) {
  w.begin_object().field("depth", h.depth).field("mechanism", h.mechanism);
  w.field("cross_service", h.cross_service).field("cross_repo", h.cross_repo);
  w.field("from_qname", h.from_qname).field("to_qname", h.to_qname).field("to_kind", h.to_kind);
  w.field("to_live", h.to_live);
  json::optional_field(w, "to_file", h.to_file);
  json::optional_field(w, "to_line", h.to_line);
  w.end_object();
}

void write_hops(json::Writer& w, std::string_view key, std::span<const FlowHop> hops) {
  w.key(key).begin_array();
  for (const FlowHop& h : hops) write_hop(w, h);
  w.end_array();
}

}  // namespace

void write_located(json::Writer& w, const answers::LocatedNode& n) {
  w.begin_object().field("id", n.id).field("name", n.name).field("qname", n.qname).field("kind", n.kind);
  json::optional_field(w, "file", n.file);
  json::optional_field(w, "line", n.line);
  w.end_object();
}

std::string located_json(const answers::LocatedNode& n) {
  json::Writer w;
  write_located(w, n);
  return w.take();
}

std::string hops_json(std::span<const FlowHop> hops) {
  json::Writer w;
  w.begin_array();
  for (const FlowHop& h : hops) write_hop(w, h);
  w.end_array();
  return w.take();
}

std::string entry_flows_json(std::span<const EntryFlow> rows) {
  json::Writer w;
  w.begin_array();
  for (const EntryFlow& r : rows) {
    w.begin_object().field("key", r.key).key("entry");
    write_located(w, r.entry);
    w.field("reach", r.reach).field("cross_service", r.cross_service);
    json::strings_field(w, "mechanisms", r.mechanisms);
    json::strings_field(w, "services", r.services);
    write_hops(w, "hops", r.hops);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace vesk::engine::trace

namespace vesk::engine::trace {

std::string trace_json(const CrossStackTrace& t) {
  json::Writer w;
  w.begin_object().key("seed");
  t.seed ? write_located(w, *t.seed) : (void)w.null();
  w.key("target");
  t.target ? write_located(w, *t.target) : (void)w.null();
  w.field("resolved_by", t.resolved_by);
  write_hops(w, "hops", t.hops);
  w.key("paths").begin_array();
  for (const TracePath& p : t.paths) {
    w.begin_object().field("rank", p.rank);
    write_hops(w, "hops", p.hops);
    w.field("cross_service_hops", p.cross_service_hops);
    json::strings_field(w, "mechanisms", p.mechanisms);
    w.field("length", p.length).field("directed", p.directed).end_object();
  }
  w.end_array().field("truncated", t.truncated).key("absence");
  t.absence ? w.raw(answers::absence_json(*t.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::trace
