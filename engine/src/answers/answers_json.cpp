// The serialised forms of the answers: compact JSON with each record's keys in its fixed
// order; an absent optional is null.
#include "vesk/engine/answers.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::answers {
namespace {

// Turns the answer structs into JSON text. Each serialiser fills a Writer of its own and returns
// the finished string, while absence_field adds to the writer its caller has open. An absence is
// rendered separately by absence_json and spliced in whole, so it looks the same in a blast radius
// and in a scored answer. Rows are written in the order they arrive; ranking and cutting happen
// before this point.
void absence_field(json::Writer& w, const std::optional<Absence>& ab) {
  w.key("absence");
  // The key is already written, so one of the two branches must supply a value or the object would
  // be malformed.
  ab ? w.raw(absence_json(*ab)) : w.null();
}

}  // namespace

// Yields a complete object, which lets absence_field insert it raw.
std::string absence_json(const Absence& ab) {
  json::Writer w;
  w.begin_object().field("tier", ab.tier).field("reason", ab.reason).field("query", ab.query);
  w.field("note", ab.note);
  json::strings_field(w, "mechanisms", ab.mechanisms);
  // The caveats arrive as finished JSON; writing them as a string field would quote and escape
  // them.
  w.key("caveats").raw(build::lang_build::coverage_notes_json(ab.caveats));
  json::strings_field(w, "suggestions", ab.suggestions);
  w.field("nodes_searched", ab.nodes_searched).field("unparsed_files", ab.unparsed_files);
  w.end_object();
  return w.take();
}

// Seeds, unresolved queries and results are present even when empty, as `[]`. blast_radius sets an
// absence only when it has no results, so its answers carry either rows or an absence.
std::string blast_json(const BlastRadius& b) {
  json::Writer w;
  w.begin_object().key("seeds").begin_array();
  for (const auto& s : b.seeds) {
    w.begin_object().field("query", s.query).field("id", s.node.id).field("qname", s.node.qname);
    w.field("kind", s.node.kind);
    json::optional_field(w, "file", s.node.file);
    json::optional_field(w, "line", s.node.line);
    // Holds the qnames of other seeds joined to this one by a carry edge, not their ids.
    json::strings_field(w, "linked_seeds", s.linked_seeds);
    w.end_object();
  }
  w.end_array();
  json::strings_field(w, "unresolved", b.unresolved);
  w.key("results").begin_array();
  for (const auto& r : b.results) {
    w.begin_object().field("id", r.node.id).field("qname", r.node.qname).field("name", r.node.name);
    w.field("kind", r.node.kind).field("reason", r.reason).field("depth", r.depth);
    w.field("score", r.score).field("live", r.live);
    json::optional_field(w, "file", r.node.file);
    json::optional_field(w, "line", r.node.line);
    // The qname of the seed the walk reached this row from, which ties the row to an entry in
    // `seeds`.
    w.field("seed", r.seed).end_object();
  }
  w.end_array();
  absence_field(w, b.absence);
  w.end_object();
  return w.take();
}

// Rows match those of blast_json without reason, depth and seed, which describe a walk.
std::string scored_json(const ScoredAnswer& s) {
  json::Writer w;
  w.begin_object().key("results").begin_array();
  for (const auto& r : s.results) {
    w.begin_object().field("id", r.node.id).field("qname", r.node.qname).field("name", r.node.name);
    w.field("kind", r.node.kind).field("score", r.score).field("live", r.live);
    json::optional_field(w, "file", r.node.file);
    json::optional_field(w, "line", r.node.line);
    w.end_object();
  }
  w.end_array();
  absence_field(w, s.absence);
  w.end_object();
  return w.take();
}

// The top level is a bare array with no absence beside it, so an empty span gives `[]`.
std::string project_roots_json(std::span<const ProjectRoot> roots) {
  json::Writer w;
  w.begin_array();
  for (const auto& r : roots)
    w.begin_object()
        .field("qname", r.qname)
        .field("label", r.label)
        .field("ecosystem", r.ecosystem)
        .field("manifest", r.manifest)
        .field("path", r.path)
        .end_object();
  w.end_array();
  return w.take();
}

// Writes three arrays of records and a list of strings, with no absence field: an empty flow shows
// as empty arrays.
std::string page_flow_json(const PageFlow& p) {
  json::Writer w;
  w.begin_object().key("pages").begin_array();
  for (const auto& r : p.pages) {
    w.begin_object().field("path", r.path).field("route_qname", r.route_qname);
    json::optional_field(w, "handler", r.handler);
    json::optional_field(w, "handler_file", r.handler_file);
    json::optional_field(w, "handler_line", r.handler_line);
    json::optional_field(w, "redirect_to", r.redirect_to);
    w.field("catchall", r.catchall).field("inbound_links", r.inbound_links).end_object();
  }
  // Closing the pages array and opening the next key are one chain, so a new section has to go
  // between end_array and key.
  w.end_array().key("links").begin_array();
  for (const auto& l : p.links) {
    w.begin_object().field("from_qname", l.from_qname);
    json::optional_field(w, "from_file", l.from_file);
    json::optional_field(w, "from_line", l.from_line);
    w.field("to_path", l.to_path).field("confidence", l.confidence).end_object();
  }
  w.end_array().key("dead").begin_array();
  // Dead links name their target under `link`, where the links above use `to_path`, and they carry
  // no confidence.
  for (const auto& d : p.dead) {
    w.begin_object().field("from_qname", d.from_qname);
    json::optional_field(w, "from_file", d.from_file);
    json::optional_field(w, "from_line", d.from_line);
    w.field("link", d.link);
    json::optional_field(w, "absorbed_by", d.absorbed_by);
    w.end_object();
  }
  w.end_array();
  json::strings_field(w, "unlinked", p.unlinked);
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::answers
