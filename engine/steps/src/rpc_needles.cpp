// RPC needles: gates, the per-file needle item, and the walk-order fold into parse records.
#include "vesk/engine/steps/rpc_needles.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/language.hpp"

namespace vesk::engine::build::rpc_needles {
namespace {

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return contains(text, n); });
}

namespace grpc = parsers::code::extractors::grpc;

constexpr std::string_view kTwirpModule = "github.com/twitchtv/twirp";

// Runs one recogniser; a throw costs only this part of this file.
template <class Facts, class F>
NeedlePart<Facts> guarded(std::string_view path, std::string_view what, F&& run) {
  // The state becomes Done only after run() has returned, so a Done part always has complete
  // facts.
  NeedlePart<Facts> part;
  try {
    part.facts = run();
    part.state = NeedlePart<Facts>::State::Done;
  } catch (...) {
    // Resetting the part first drops leftover facts, so a Failed part carries nothing but its
    // state and message. The message names the path and the recogniser, not the exception's text.
    part = {};
    part.state = NeedlePart<Facts>::State::Failed;
    part.message = fmt::format("{}: PANIC ({})", path, what);
  }
  return part;
}

// Same rule as the build's stamping: items that already carry evidence keep it.
void stamp_edges(std::span<graph::Edge> edges, const code_domain::Evidence& ev) {
  // Built at the first edge that lacks evidence and then copied to later ones, so a span whose
  // edges all carry evidence never pays for the conversion.
  std::optional<graph::Cell> cell;
  for (auto& e : edges) {
    if (graph::find_cell(e.cells, graph::CellType::EVIDENCE)) {
      code_domain::name_site_evidence(e, ev);
      continue;
    }
    if (!cell) cell = code_domain::to_cell(ev);
    e.cells.push_back(*cell);
  }
}

code_domain::Evidence needle_evidence(std::string_view rule) {
  return code_domain::Evidence{"extractor:rpc_needles", std::string(rule), std::nullopt,
                               std::nullopt, code_domain::EvidenceBasis::none};
}

// Gives `nodes` the IMPORTS cell of the target's imports, through a scratch record so the
// target's own nodes are left alone.
void attach_imports(std::vector<graph::Node>& nodes, const graph::FileParse& target,
                    std::string_view language, const NeedleHooks& hooks) {
  // The nodes are moved into the scratch record and back again, so the vector is empty while the
  // hook runs. Without a hook, or without nodes, it is left as it was.
  if (!hooks.attach_imports_cells || nodes.empty()) return;
  graph::FileParse scratch;
  scratch.nodes = std::move(nodes);
  scratch.imports = target.imports;
  hooks.attach_imports_cells(scratch, language);
  nodes = std::move(scratch.nodes);
}

void add_counters(ProtoRpcCounters& to, const ProtoRpcCounters& c) {
  to.connect_procedures += c.connect_procedures;
  to.connect_calls += c.connect_calls;
  to.twirp_procedures += c.twirp_procedures;
  to.twirp_calls += c.twirp_calls;
  to.ambiguous += c.ambiguous;
  to.unowned += c.unowned;
}

}  // namespace

bool mentions_grpc_library(std::string_view text) { return contains_any(text, grpc::grpc_runtime_needles()); }

// Wider than the runtime check alone: text that names only a server base still passes, which lets
// server code be read where the library itself is not mentioned.
bool may_hold_grpc_server(std::string_view text) {
  return mentions_grpc_library(text) || contains_any(text, grpc::server_base_needles());
}

bool mentions_connect_rpc(std::string_view text, bool twirp) {
  return contains_any(text, grpc::connect_needles()) || (twirp && contains_any(text, grpc::twirp_needles()));
}

// Decides which recognisers may run, using cheap substring tests before any real reading. The
// result is ordered as runtime, server, proto, and needle_item unpacks it by position.
RpcGates rpc_gates(const NeedleFile& file) {
  bool known = !file.services.empty();
  bool usings = mentions_grpc_library(file.project_usings);
  // The parse's presence pass answers for the text where it ran; the text is read otherwise.
  grpc::RpcGateHits hit;
  if (file.seen) hit = *file.seen;
  else hit.runtime = mentions_grpc_library(file.text);
  bool grpc_runtime = hit.runtime || usings;
  // The base names are searched only when they can change the answer, because a runtime hit
  // already opens the server gate.
  if (!file.seen && !grpc_runtime) hit.server_base = contains_any(file.text, grpc::server_base_needles());
  bool proto = false;
  // The proto gate needs a known service. Both branches apply the same rule: a Connect hit is
  // enough, while a Twirp hit counts only if the file's twirp flag is set.
  if (known) proto = file.seen ? hit.connect || (file.twirp && hit.twirp) : mentions_connect_rpc(file.text, file.twirp);
  return {grpc_runtime, grpc_runtime || hit.server_base, proto};
}

// One match anywhere settles it for the whole set: either a go.mod that names the Twirp module, or
// a path ending in .twirp.go, whose text is not read.
bool uses_twirp(std::span<const std::pair<std::string_view, std::string_view>> files) {
  for (const auto& [path, text] : files) {
    // Comparing the last path segment accepts both "go.mod" and "svc/go.mod" but not
    // "svc/my-go.mod".
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "go.mod" && contains(text, kTwirpModule)) return true;
    if (path.ends_with(".twirp.go")) return true;
  }
  return false;
}

// Maps a language and the id of a record's first node to the record's position in its group.
// Records without nodes are left out, and for a repeated key try_emplace keeps the first position.
// The positions hold only while the groups keep their order.
RecordIndex record_index(const LanguageGroups& groups) {
  RecordIndex index;
  for (const auto& [lang, records] : groups)
    for (size_t i = 0; i < records.size(); ++i)
      if (!records[i].nodes.empty()) index.try_emplace({lang, records[i].nodes.front().id}, i);
  return index;
}

// Reads one file against its record without changing the groups. The facts are returned for
// fold_needle_outcomes to apply, and nullopt means that no record matched or no gate opened.
NeedleOutcome needle_item(const NeedleFile& file, const RecordIndex& index,
                          const LanguageGroups& groups, const RpcRecognisers& rec) {
  // Without a known service only servers are read, by the names the generated code gives them.
  bool known = !file.services.empty();
  // The file's own record first: a text is searched only where a recogniser could run on it.
  auto lang = parsers::code::language_for_path(file.path);
  if (!lang || graph::language_from_name(*lang) == graph::Language::PROTO) return std::nullopt;
  auto at = index.find({std::string(*lang), file.module_id});
  if (at == index.end()) return std::nullopt;
  auto group = groups.find(std::string(*lang));
  // The position came from an index built earlier, so it is checked against the group before use.
  if (group == groups.end() || at->second >= group->second.size()) return std::nullopt;
  const graph::FileParse& record = group->second[at->second];
  const auto [grpc, server, proto] = rpc_gates(file);
  if (!server && !proto) return std::nullopt;

  NeedleFound found;
  found.path = std::string(file.path);
  found.language = std::string(*lang);
  found.position = at->second;
  found.module_id = file.module_id;
  if (server) {
    // Clients need both a known service and a runtime mention. A file let in only by a server base
    // name goes to the server recogniser alone.
    if (known && grpc && rec.known_clients)
      found.client = guarded<NeedleFacts>(file.path, "grpc client needles", [&] {
        return rec.known_clients(file.text, file.path, file.module_id, file.repo, file.services);
      });
    if (rec.servers)
      found.server = guarded<NeedleFacts>(file.path, "grpc server needles", [&] {
        bool runtime = mentions_grpc_library(file.project_usings);
        // An index prepared by the caller is used when there is one, otherwise it is built from
        // this file's services. Building it inside the guarded call means a throw there also costs
        // just this part.
        if (file.server_services)
          return rec.servers(file.text, file.path, file.module_id, file.repo, *file.server_services,
                             record, runtime);
        return rec.servers(file.text, file.path, file.module_id, file.repo,
                           parsers::code::extractors::grpc::server_index(file.services), record, runtime);
      });
  }
  if (proto && rec.proto_rpc_sites)
    found.proto = guarded<ProtoRpcFacts>(file.path, "proto rpc needles", [&] {
      if (file.rpc_services)
        return rec.proto_rpc_sites(file.text, file.path, *lang, file.module_id, file.repo,
                                   *file.rpc_services, record, file.twirp);
      return rec.proto_rpc_sites(file.text, file.path, *lang, file.module_id, file.repo,
                                 parsers::code::extractors::grpc::rpc_service_index(file.services),
                                 record, file.twirp);
    });
  return found;
}

// Adds the facts to the target and returns how many nodes were added. With no nodes in the facts
// nothing is merged, not even their nav.
uint64_t apply_rpc_needles(graph::FileParse& target, NeedleFacts&& facts, std::string_view path,
                           graph::NodeId module_id, std::string_view language,
                           const NeedleHooks& hooks) {
  if (facts.nodes.empty()) return 0;
  size_t first_node = target.nodes.size();
  for (auto& n : facts.nodes) target.nodes.push_back(std::move(n));
  graph::merge_from(target.nav, std::move(facts.nav));
  size_t first_edge = target.edges.size();
  // The anchor hook runs once the new nodes and their nav are in the target, so it can see them.
  // The edge count taken just before it marks where its own edges begin, and only those are
  // stamped.
  if (hooks.anchor_spans) hooks.anchor_spans(target, path, module_id, facts.anchors);
  if (target.edges.size() > first_edge)
    stamp_edges(std::span(target.edges).subspan(first_edge), needle_evidence("anchor"));
  // The new nodes are lifted off the tail so that the imports hook gets them without the older
  // ones. The resize then removes the moved-from slots before the nodes are appended again.
  std::vector<graph::Node> added(std::make_move_iterator(target.nodes.begin() + first_node),
                                 std::make_move_iterator(target.nodes.end()));
  target.nodes.resize(first_node);
  attach_imports(added, target, language, hooks);
  uint64_t count = added.size();
  for (auto& n : added) target.nodes.push_back(std::move(n));
  return count;
}

// Applies the outcomes one at a time in vector order, which fixes the order of nodes, edges and
// error lines. Records grow but none are added or removed, so the stored positions stay valid
// throughout.
NeedleTotals fold_needle_outcomes(LanguageGroups& groups, std::vector<NeedleOutcome>&& outcomes,
                                  const NeedleHooks& hooks, std::vector<std::string>& errors) {
  using State = NeedlePart<NeedleFacts>::State;
  NeedleTotals totals;
  for (auto& outcome : outcomes) {
    if (!outcome) continue;
    ++totals.found_files;
    auto group = groups.find(outcome->language);
    if (group == groups.end() || outcome->position >= group->second.size()) continue;
    graph::FileParse& target = group->second[outcome->position];
    // Shared by the client and server parts. The report lines are moved out before the facts are
    // handed on, and a failed part adds its message but no count.
    auto fold = [&](NeedlePart<NeedleFacts>& part, uint64_t& count) {
      if (part.state == State::Failed) errors.push_back(std::move(part.message));
      for (auto& l : part.facts.lines) totals.lines.push_back(std::move(l));
      if (part.state == State::Done)
        count += apply_rpc_needles(target, std::move(part.facts), outcome->path, outcome->module_id,
                                   outcome->language, hooks);
    };
    fold(outcome->client, totals.client_stubs);
    fold(outcome->server, totals.server_markers);
    auto& proto = outcome->proto;
    if (proto.state == NeedlePart<ProtoRpcFacts>::State::Failed)
      errors.push_back(std::move(proto.message));
    if (proto.state != NeedlePart<ProtoRpcFacts>::State::Done) continue;
    // Counters are added before the empty check, so a file that yields counts but no nodes still
    // shows up in the totals.
    add_counters(totals.proto, proto.facts.counters);
    if (proto.facts.nodes.empty()) continue;
    // These edges arrive ready-made in the facts, so they are stamped before joining the target
    // and its existing edges are not touched.
    stamp_edges(proto.facts.edges, needle_evidence("proto_rpc"));
    attach_imports(proto.facts.nodes, target, outcome->language, hooks);
    for (auto& n : proto.facts.nodes) target.nodes.push_back(std::move(n));
    for (auto& e : proto.facts.edges) target.edges.push_back(std::move(e));
    graph::merge_from(target.nav, std::move(proto.facts.nav));
  }
  return totals;
}

std::vector<std::string> needle_report_lines(const LanguageGroups& groups, size_t known_services,
                                             const NeedleTotals& totals, std::string_view repo_label,
                                             RecordRunner run) {
  std::vector<std::string> lines;
  std::vector<const graph::FileParse*> records;
  for (const auto& [lang, list] : groups)
    for (const auto& r : list) records.push_back(&r);
  constexpr size_t kChunk = 64;
  // Rounds up to one counter per chunk: 130 records give (130 + 63) / 64 = 3, and the last chunk
  // covers records 128 and 129. No records give no chunks.
  std::vector<uint64_t> found((records.size() + kChunk - 1) / kChunk, 0);
  auto count = [&](size_t part) {
    // Each part writes only its own slot in found and just reads the records, so parts can run
    // side by side without a lock.
    for (size_t i = part * kChunk; i < std::min(records.size(), (part + 1) * kChunk); ++i)
      for (const auto& n : records[i]->nodes)
        if (graph::kind_of(records[i]->nav, n.id) == graph::NodeKind::GRPC_CLIENT) ++found[part];
  };
  // The sums below need every part finished, so run must not return before all its calls are done.
  // A single chunk is counted inline.
  if (run && found.size() > 1) {
    run(found.size(), count);
  } else {
    for (size_t part = 0; part < found.size(); ++part) count(part);
  }
  uint64_t clients = 0;
  for (uint64_t n : found) clients += n;
  // The first number counts client nodes across all records, while the proto-needle figure covers
  // only those added by the fold. Known services alone are enough to print the line, even with
  // zero stubs.
  if (clients || known_services)
    lines.push_back(fmt::format("[grpc-client] {} stubs from {} known services (proto-needle +{}) repo={}",
                                clients, known_services, totals.client_stubs, repo_label));
  if (totals.server_markers)
    lines.push_back(fmt::format("[grpc-server-impl] {} server markers from {} known services repo={}",
                                totals.server_markers, known_services, repo_label));
  const auto& p = totals.proto;
  if (p.connect_procedures + p.connect_calls + p.twirp_procedures + p.twirp_calls + p.ambiguous > 0)
    lines.push_back(fmt::format(
        "[proto-rpc] connect procedures={} calls={} twirp procedures={} calls={} (ambiguous={} "
        "unowned={}) repo={}",
        p.connect_procedures, p.connect_calls, p.twirp_procedures, p.twirp_calls, p.ambiguous,
        p.unowned, repo_label));
  return lines;
}

}  // namespace vesk::engine::build::rpc_needles
