// RPC needles: the cross-file pass of the graft step that adds gRPC client stubs, server
// markers and Connect/Twirp procedures and calls of the services the repository's .proto
// files declare. Per walked file a pure `needle_item` runs on the pool (it only reads the
// parse records); afterwards `fold_needle_outcomes` applies the results to the records on
// the graft step's thread, in walk order, so the outcome never depends on thread count.
//
// The recognisers themselves (which text is a stub, a marker or a procedure, and which
// nodes they mint) are the messaging extractors'; they come in through `RpcRecognisers`.
// Site anchoring and IMPORTS cells come in through `NeedleHooks`. A missing entry means
// that part is not run, or that step is skipped: the pass then adds nothing, never fails.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"

namespace vesk::engine::build::rpc_needles {

// One known service of the repository's proto files (the gRPC extractor's summary).
using ProtoIndexEntry = parsers::code::extractors::grpc::ProtoServiceSummary;

// A node to link to the function enclosing a 0-based line.
using AnchorRequest = parsers::code::extractors::SiteMarker;

// What the client or server recogniser found in one file, with the file's report lines.
using NeedleFacts = parsers::code::extractors::grpc::ExtractorOutput;

using ProtoRpcCounters = parsers::code::extractors::grpc::ProtoRpcCounters;
// What the Connect/Twirp recogniser found in one file; it draws its own edges.
using ProtoRpcFacts = parsers::code::extractors::grpc::ProtoRpcOutput;
using RpcServiceIndex = parsers::code::extractors::grpc::RpcServiceIndex;
using ServerIndex = parsers::code::extractors::grpc::ServerIndex;

template <class Facts>
struct NeedlePart {
  enum class State : uint8_t { NotRun, Failed, Done };
  State state = State::NotRun;
  std::string message;  // Failed: "{path}: PANIC (grpc client needles)" and the like
  Facts facts;          // Done
};

struct NeedleFound {
  NeedlePart<NeedleFacts> client, server;
  NeedlePart<ProtoRpcFacts> proto;
  std::string path;
  std::string language;    // the file's language group
  size_t position = 0;     // the record's index in its group
  graph::NodeId module_id = 0;
};
// None: the file was skipped.
using NeedleOutcome = std::optional<NeedleFound>;

// Parse records grouped by language name, as the extraction stage hands them on.
using LanguageGroups = std::map<std::string, std::vector<graph::FileParse>>;
// (language, id of a record's first node, its MODULE) -> the record's index in its group.
using RecordIndex = std::map<std::pair<std::string, graph::NodeId>, size_t>;

// The recognisers of the messaging extractors. They may throw: each part is guarded.
struct RpcRecognisers {
  NeedleFacts (*known_clients)(std::string_view text, std::string_view path, graph::NodeId module,
                               graph::RepoId repo, std::span<const ProtoIndexEntry> services) = nullptr;
  // `runtime`: the file's project names a gRPC runtime for it (a C# project's global usings).
  NeedleFacts (*servers)(std::string_view text, std::string_view path, graph::NodeId module,
                         graph::RepoId repo, const ServerIndex& services,
                         const graph::FileParse& record, bool runtime) = nullptr;
  ProtoRpcFacts (*proto_rpc_sites)(std::string_view text, std::string_view path,
                                   std::string_view language, graph::NodeId module,
                                   graph::RepoId repo, const RpcServiceIndex& services,
                                   const graph::FileParse& record, bool twirp) = nullptr;
};

// Steps of the fold that belong to other stages.
struct NeedleHooks {
  // Links each requested node to its enclosing function (else the module), appending edges.
  void (*anchor_spans)(graph::FileParse& record, std::string_view path, graph::NodeId module,
                       std::vector<AnchorRequest>& requests) = nullptr;
  // Gives every node of the record the IMPORTS cell of the record's import statements.
  void (*attach_imports_cells)(graph::FileParse& record, std::string_view language) = nullptr;
};

// Whole-text gates, plain case-sensitive substring tests (comments count).
bool mentions_grpc_library(std::string_view text);
// mentions_grpc_library, or a generated server base ("Unimplemented", "ImplBase", "Servicer").
bool may_hold_grpc_server(std::string_view text);
// A Connect library, or with `twirp` a generated Twirp client or server constructor.
bool mentions_connect_rpc(std::string_view text, bool twirp);

// The repository uses Twirp: a walked file named "go.mod" names the Twirp module, or a walked
// path ends with ".twirp.go". `files`: (repository-relative path, text) in walk order.
bool uses_twirp(std::span<const std::pair<std::string_view, std::string_view>> files);

// Index of every record with nodes; the first record for a key wins.
RecordIndex record_index(const LanguageGroups& groups);

// One needle item's input; everything is read only and outlives the item.
struct NeedleFile {
  std::string_view path, text;
  std::span<const ProtoIndexEntry> services;
  // The file's MODULE id from the graft step's file_module_id (colliding set, path, repo).
  graph::NodeId module_id = 0;
  graph::RepoId repo = 0;
  bool twirp = false;
  // A C# file's project-wide `global using` lines ("global using Grpc.Core;\n"), which the
  // library gates read as if the file held them; empty for other files.
  std::string_view project_usings;
  // `services` indexed by name for the Connect/Twirp and the server parts, built once per
  // build; none: the item indexes them itself.
  const RpcServiceIndex* rpc_services = nullptr;
  const ServerIndex* server_services = nullptr;
  // What the parse's presence pass saw of the gates' needles in `text`; none where no pass ran
  // (a record the parse cache gave back), and the gates then search the text.
  std::optional<parsers::code::extractors::grpc::RpcGateHits> seen;
};

// The three gates of one file: the gRPC runtime (the file's or its project's), a possible
// server (the runtime or a generated server base) and, with known services, Connect or Twirp.
struct RpcGates {
  bool grpc = false, server = false, proto = false;
};
RpcGates rpc_gates(const NeedleFile& file);

// One walked file. Pure with respect to the records and never throws, so items may run on
// any number of pool threads while nobody changes `groups`. Skipped (none) when the proto
// index is empty, no gate holds, the file has no language or is "proto", or its record
// cannot be found. A recogniser that throws turns only its part into Failed.
NeedleOutcome needle_item(const NeedleFile& file, const RecordIndex& index,
                          const LanguageGroups& groups, const RpcRecognisers& recognisers);

// Folds one client or server result into its record: appends the nodes, merges the nav,
// anchors them (edges stamped "extractor:rpc_needles"/"anchor") and gives them the file's
// IMPORTS cell. Returns the number of nodes added; facts without nodes change nothing.
uint64_t apply_rpc_needles(graph::FileParse& target, NeedleFacts&& facts, std::string_view path,
                           graph::NodeId module_id, std::string_view language,
                           const NeedleHooks& hooks);

struct NeedleTotals {
  uint64_t client_stubs = 0;    // nodes the client parts added
  uint64_t server_markers = 0;  // nodes the server parts added
  ProtoRpcCounters proto;
  uint64_t found_files = 0;     // outcomes that were not skipped ("[parallel] rpc-needles")
  std::vector<std::string> lines;  // the parts' own report lines, in walk order
};

// Applies the outcomes (walk order) to `groups`: client, server, then proto per file. Failed
// parts' messages are appended to `errors`. An outcome whose record is gone is ignored.
NeedleTotals fold_needle_outcomes(LanguageGroups& groups, std::vector<NeedleOutcome>&& outcomes,
                                  const NeedleHooks& hooks, std::vector<std::string>& errors);

// Runs job(i) for i in [0, n), on a pool or in order; the stub count reads records in chunks.
using RecordRunner = size_t (*)(size_t n, const std::function<void(size_t)>& job);

// The pass's report lines ("[grpc-client]", "[grpc-server-impl]", "[proto-rpc]"), each only
// under its condition, for the caller to write to standard error. Call after the fold (the
// stub count is over every record); with an empty proto index pass empty totals.
std::vector<std::string> needle_report_lines(const LanguageGroups& groups, size_t known_services,
                                             const NeedleTotals& totals, std::string_view repo_label,
                                             RecordRunner run = nullptr);

}  // namespace vesk::engine::build::rpc_needles
