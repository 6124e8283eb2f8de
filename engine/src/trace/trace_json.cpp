// The serialised forms of the flow answers: compact JSON, keys in each record's fixed order.
#include <charconv>

#include "vesk/engine/trace.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::trace {
namespace {

// Shares its key order with entry_flows_json, which spells the same hop by hand: "depth" to
// "from_qname" in its hop loop, "to_qname" onwards in reached_of. A key added, renamed or moved
// here must change there too, or the two answers drift apart.
void write_hop(json::Writer& w, const FlowHop& h) {
  w.begin_object().field("depth", h.depth).field("mechanism", h.mechanism);
  w.field("cross_service", h.cross_service).field("cross_repo", h.cross_repo);
  w.field("from_qname", h.from_qname).field("to_qname", h.to_qname).field("to_kind", h.to_kind);
  w.field("to_live", h.to_live);
  json::optional_field(w, "to_file", h.to_file);
  json::optional_field(w, "to_line", h.to_line);
  w.end_object();
}

// Writes a key and its array, so the writer must stand inside an open object. An empty span still
// gives the key, with an empty array.
void write_hops(json::Writer& w, std::string_view key, std::span<const FlowHop> hops) {
  w.key(key).begin_array();
  for (const FlowHop& h : hops) write_hop(w, h);
  w.end_array();
}

}  // namespace

// entry_flows_json repeats these six keys by hand for a row's "entry" object; keep both in step.
void write_located(json::Writer& w, const answers::LocatedNode& n) {
  w.begin_object().field("id", n.id).field("name", n.name).field("qname", n.qname).field("kind", n.kind);
  json::optional_field(w, "file", n.file);
  json::optional_field(w, "line", n.line);
  w.end_object();
}

namespace {

// Appends at least the two quotes, even for an empty text. The caches in entry_flows_json rely on
// this: an empty slot there means "not built yet".
void put_text(std::string& out, std::string_view s) {
  out += '"';
  json::escape_into(out, s);
  out += '"';
}

template <class T>
void put_number(std::string& out, T v) {
  // A 64-bit integer takes at most 20 characters, sign included, so it fits. to_chars writes no
  // terminator; `end` marks where the digits stop.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

}  // namespace

// The table written in one pass into one text: a node's qname and the end of every hop that
// reaches it are escaped once per answer, not once per hop. The keys, their order and the
// escaping are those of the Writer (write_hop, write_located), byte for byte.
std::string entry_flows_json(const EntryFlowTable& t) {
  using namespace std::string_view_literals;
  // Both run parallel to t.nodes and are never resized, so references handed out by qname_of and
  // reached_of stay valid throughout.
  std::vector<std::string> qname(t.nodes.size()), reached(t.nodes.size());
  std::vector<std::string> mechanism;  // by category: the quoted name
  // Grows on demand: category 5 on an empty table makes six slots and fills only the last. Growth
  // can move the strings, so use the returned reference before the next call.
  auto mechanism_of = [&](uint32_t c) -> const std::string& {
    if (c >= mechanism.size()) mechanism.resize(c + 1);
    if (mechanism[c].empty()) put_text(mechanism[c], graph::category_name(static_cast<graph::EdgeCategory>(c)));
    return mechanism[c];
  };
  auto qname_of = [&](uint32_t n) -> const std::string& {
    if (qname[n].empty()) put_text(qname[n], t.nodes[n].qname);
    return qname[n];
  };
  // Builds the part of a hop that depends on the target node alone, closing brace included.
  auto reached_of = [&](uint32_t n) -> const std::string& {
    std::string& out = reached[n];
    if (!out.empty()) return out;
    const answers::LocatedNode& to = t.nodes[n];
    out += ",\"to_qname\":"sv;
    out += qname_of(n);
    out += ",\"to_kind\":"sv;
    put_text(out, to.kind);
    out += t.live[n] ? ",\"to_live\":true,\"to_file\":"sv : ",\"to_live\":false,\"to_file\":"sv;
    // put_text returns void, so the other arm is cast to match.
    to.file ? put_text(out, *to.file) : void(out += "null"sv);
    out += ",\"to_line\":"sv;
    to.line ? put_number(out, *to.line) : void(out += "null"sv);
    out += '}';
    return out;
  };
  // Every fragment first, so the text is sized once.
  size_t size = 2;
  // This pass also fills the caches. The sum is an estimate, as keys and names count unescaped; a
  // longer text merely makes the string grow. Services "api" and "web" count 3 + 3 each, 12 for
  // the 11 characters written.
  for (const EntryFlowRow& r : t.rows) {
    const answers::LocatedNode& e = t.nodes[r.entry];
    size += 160 + r.key.size() + e.name.size() + e.qname.size() + e.kind.size() + e.file.value_or("").size();
    for (uint32_t m : r.mechanisms) size += mechanism_of(m).size() + 1;
    for (uint32_t m : r.services) size += t.services[m].size() + 3;
    // A row owns a slice of the shared steps: first 4 and count 3 mean steps 4, 5 and 6.
    for (uint32_t h = r.first; h < r.first + r.count; ++h) {
      const FlowStep& s = t.steps[h];
      size += 100 + mechanism_of(s.category).size() + qname_of(s.from).size() + reached_of(s.to).size();
    }
  }

  std::string out;
  out.reserve(size);
  out += '[';
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const EntryFlowRow& r = t.rows[i];
    const answers::LocatedNode& e = t.nodes[r.entry];
    if (i) out += ',';
    out += "{\"key\":"sv;
    put_text(out, r.key);
    out += ",\"entry\":{\"id\":"sv;
    put_number(out, e.id);
    out += ",\"name\":"sv;
    put_text(out, e.name);
    out += ",\"qname\":"sv;
    out += qname_of(r.entry);
    out += ",\"kind\":"sv;
    put_text(out, e.kind);
    out += ",\"file\":"sv;
    e.file ? put_text(out, *e.file) : void(out += "null"sv);
    out += ",\"line\":"sv;
    e.line ? put_number(out, *e.line) : void(out += "null"sv);
    out += "},\"reach\":"sv;
    // Equals the length of the "hops" array below.
    put_number(out, uint64_t(r.count));
    out += r.cross_service ? ",\"cross_service\":true,\"mechanisms\":["sv
                           : ",\"cross_service\":false,\"mechanisms\":["sv;
    for (size_t m = 0; m < r.mechanisms.size(); ++m) {
      if (m) out += ',';
      out += mechanism_of(r.mechanisms[m]);
    }
    out += "],\"services\":["sv;
    for (size_t m = 0; m < r.services.size(); ++m) {
      if (m) out += ',';
      put_text(out, t.services[r.services[m]]);
    }
    out += "],\"hops\":["sv;
    for (uint32_t h = r.first; h < r.first + r.count; ++h) {
      const FlowStep& s = t.steps[h];
      // Compared with r.first, not 0, because h indexes the shared steps.
      if (h != r.first) out += ',';
      out += "{\"depth\":"sv;
      put_number(out, s.depth);
      out += ",\"mechanism\":"sv;
      out += mechanism_of(s.category);
      out += s.cross_service ? ",\"cross_service\":true"sv : ",\"cross_service\":false"sv;
      out += s.cross_repo ? ",\"cross_repo\":true,\"from_qname\":"sv : ",\"cross_repo\":false,\"from_qname\":"sv;
      out += qname_of(s.from);
      // Ends the hop object too, so no brace follows.
      out += reached_of(s.to);
    }
    out += "]}"sv;
  }
  out += ']';
  return out;
}

}  // namespace vesk::engine::trace

namespace vesk::engine::trace {

// "seed", "target" and "absence" are written as null when unset, so the keys are present in every
// answer.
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
  // absence_json already returns JSON text, so it goes in raw; written as a string it would be
  // quoted and escaped.
  t.absence ? w.raw(answers::absence_json(*t.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::trace
