// The gRPC extractor: a line reader of .proto service definitions, the GRPC_SERVICE and METHOD
// nodes of a proto file, the known-service index the cross-file passes look for, the
// RPC_PACKAGE cell, and the per-file gRPC client detection of code files. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/rpc_names.hpp"
#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::parsers::code::extractors::grpc {

struct ProtoMethod {
  std::string name;
  std::string request_type, response_type;  // as written, maybe dotted, maybe empty
  uint32_t line = 0;
  bool request_stream = false, response_stream = false;
};

struct ProtoService {
  std::string name;
  std::vector<std::string> method_names;
  std::vector<ProtoMethod> methods;
  graph::NodeId file_node = 0;
  uint32_t start_line = 0, end_line = 0;
};

struct ProtoFile {
  std::vector<ProtoService> services;
  std::optional<std::string> package, go_package, java_package, csharp_namespace;
  uint32_t line_count = 0;
};

// One known service of the repository's proto files (the list is sorted and de-duplicated by
// the build). Holds nothing of the file's path, so equal proto texts give equal entries.
struct ProtoServiceSummary {
  std::string name;                       // "Greeter"
  std::vector<std::string> method_names;  // rpc names in source order
  std::optional<std::string> package, go_package, java_package, csharp_namespace;
  std::vector<std::string> files = {};    // the proto files declaring it, sorted: "proto/shop/order.proto"
  auto operator<=>(const ProtoServiceSummary&) const = default;
  bool operator==(const ProtoServiceSummary&) const = default;
};

struct RpcPackageCell {
  std::optional<std::string> package, go_package, java_package, csharp_namespace;
  std::optional<std::vector<std::string>> imports;
  bool operator==(const RpcPackageCell&) const = default;
};

struct ProtoExtraction {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  std::vector<graph::Cell> file_cells;  // one POSITION for the whole file
  std::optional<std::string> package;
  graph::CodeNav nav;
  uint64_t service_count = 0, method_count = 0;
};

ProtoFile read_proto_text(std::string_view text, graph::NodeId file_node);
std::pair<bool, std::string> parse_stream_type(std::string_view type);
graph::Cell position_cell(std::string_view path, uint32_t start, uint32_t end);
ProtoExtraction extract_proto_services(std::string_view text, std::string_view path,
                                       graph::NodeId file_node, graph::RepoId repo);
std::vector<ProtoServiceSummary> proto_method_index(std::string_view text);
// The RPC_PACKAGE payload of a file's package values; none when none is set.
std::optional<std::string> package_json(const ProtoFile& f);
std::optional<RpcPackageCell> parse_rpc_package_cell(std::string_view json);

}  // namespace vesk::parsers::code::extractors::grpc

namespace vesk::parsers::code::extractors::grpc {

// What the gRPC client and server recognisers return: nodes, the sites to anchor, and the
// nav fragment that declares the nodes.
struct ExtractorOutput {
  std::vector<graph::Node> nodes;
  std::vector<SiteMarker> anchors;
  graph::CodeNav nav;
  std::vector<std::string> lines;  // the file's report lines, for the merging thread to print
};

struct ClientSiteGroup {
  std::string name;              // "GreeterService"
  std::vector<size_t> offsets;  // starts of the matched stub needles
};

// Import texts of a file's first 120 lines (at most 32, each at most 200 bytes).
std::vector<std::string> file_imports(std::string_view text);
std::optional<graph::Cell> imports_cell(std::string_view text);
// The RPC_PACKAGE cell of an import list; none for an empty one.
std::optional<graph::Cell> imports_cell_of(std::span<const std::string> list);
// The module path a stub or server name at `at` is written after, which names its package as an
// import does: a scoped one (`Shop::V1::OrderService::Stub` gives "Shop::V1", C++'s
// `shop::v1::OrderService::NewStub` "shop::v1"), or a dotted one ending in a generated module
// (`gen.order_pb2_grpc.OrderServiceStub` gives "gen.order_pb2_grpc"). None for a variable or an
// alias before it (`pb.NewOrderServiceClient`).
std::optional<std::string> site_module_path(std::string_view text, size_t at);

struct DialTarget {
  enum class Kind : uint8_t { NoDial, NoHost, Host } kind = Kind::NoDial;
  std::string host;
};
DialTarget find_dial_target(std::string_view text);
std::optional<std::string> normalize_dial_host(std::string_view target);
std::optional<std::string> literal_argument(std::string_view arg);
bool has_non_type_char(std::string_view text);

// `lines` receives the "[code-guard]" and "[grpc-client]" lines of the file.
ExtractorOutput extract_clients(std::string_view text, std::string_view path,
                                graph::NodeId file_node, graph::RepoId repo,
                                std::vector<std::string>* lines = nullptr,
                                code_guard::FileGuard* guard = nullptr);
std::vector<ClientSiteGroup> stub_suffix_sites(std::string_view text, queues::CodeGuard& guard);
// True when the identifier `ident` starting at `b` is where a stub is declared, not built:
// after a declaration keyword, a Go receiver, or as the constructor of a type of this text.
bool declares_stub(std::string_view text, size_t b, std::string_view ident);
// Appends the client node of one group; returns the sites for which a host was found. Its
// RPC_PACKAGE cell lists the file's imports and the module paths its sites are written after;
// sites written after two paths add a cell for each (`site_path_cells`).
size_t emit_client_node(ExtractorOutput& out, std::string_view text, const ClientSiteGroup& g,
                        graph::NodeId file_node, graph::RepoId repo,
                        std::span<const std::string> imports, LineIndex& lines);
// `imports` with the module paths written before the sites at `offsets` added, each once.
std::vector<std::string> with_site_paths(std::vector<std::string> imports, std::string_view text,
                                         std::span<const size_t> offsets);
// One RPC_PACKAGE cell per module path the sites at `offsets` are written after, when they are
// written after two or more: listed together the paths tie, while each site names the package its
// own path spells (`Shop::V1::OrderService::Stub` beside `Billing::OrderService::Stub`). None for
// one path or none.
std::vector<graph::Cell> site_path_cells(std::string_view text, std::span<const size_t> offsets);

}  // namespace vesk::parsers::code::extractors::grpc

namespace vesk::parsers::code::extractors::grpc {

// Stub constructors of the repository's known services named by the bare service name as the
// file's generated code spells it ("NewGreeterClient(", "GreeterStub(",
// "GreeterGrpc.newBlockingStub(", ...; Go's "NewReaderClient(" for `reader`), skipping names
// the per-file suffix scan already reports. Each stub pattern is searched once and the
// identifier before it is looked up among the names. The caller gates on a gRPC runtime.
ExtractorOutput extract_known_clients(std::string_view text, std::string_view path,
                                      graph::NodeId file_node, graph::RepoId repo,
                                      std::span<const std::string> names,
                                      std::vector<std::string>* lines = nullptr,
                                      code_guard::FileGuard* guard = nullptr);

}  // namespace vesk::parsers::code::extractors::grpc

namespace vesk::parsers::code::extractors::grpc {

// Method keys of every known service name made of identifier characters; services of the
// same name merge their keys whatever their packages. Beside them, per spelling of generated
// code, the same keys under the names that spelling gives the services where it changes them
// (Go's "ReaderService" for `service readerService`). Built once per build.
using MethodKeys = std::map<std::string, std::set<std::string>, std::less<>>;
// A known service by its package-qualified name, with the names its package goes by.
struct ServerContract {
  std::string qualified;  // "beta.Store"; the bare name without a package
  code_domain::ContractPackage package;
};
using ContractNames = std::map<std::string, std::vector<size_t>, std::less<>>;
struct ServerIndex {
  MethodKeys keys;
  std::array<MethodKeys, code_domain::kStubSpellings> spelled;
  // Every known service, found by its name as written and by the names each spelling gives it.
  std::vector<ServerContract> contracts;
  ContractNames contract_names;
  std::array<ContractNames, code_domain::kStubSpellings> contract_spelled;
};
ServerIndex server_index(std::span<const ProtoServiceSummary> services);
// The service a server or client of `name` (as a file of spelling `spelling` writes it) goes
// by: where known services of that name lie in two or more packages and the file's imports
// name one, that service's qualified name ("beta.Store"); else `name` itself.
std::string contract_service_name(const ServerIndex& index, std::string_view name,
                                code_domain::StubSpelling spelling, std::span<const std::string> imports);

// Server implementations and registrations of the known services in one code file, and of the
// services the generated code's own names name: one GRPC_SERVER node per service, anchored to
// the implementing methods and the marker lines. `runtime`: the file's project names a gRPC
// runtime for it (a C# project's global usings), as a mention in the file would.
ExtractorOutput extract_servers(std::string_view text, std::string_view path,
                                graph::NodeId file_node, graph::RepoId repo,
                                const ServerIndex& services, std::span<const graph::Node> file_nodes,
                                const graph::CodeNav& file_nav,
                                std::vector<std::string>* lines = nullptr, bool runtime = false);
// The same, indexing `services` first.
ExtractorOutput extract_servers(std::string_view text, std::string_view path,
                                graph::NodeId file_node, graph::RepoId repo,
                                std::span<const ProtoServiceSummary> services,
                                std::span<const graph::Node> file_nodes,
                                const graph::CodeNav& file_nav,
                                std::vector<std::string>* lines = nullptr);
bool is_generated_source(std::string_view text);
bool in_line_comment(std::string_view text, size_t offset);
bool preceded_by_decl_keyword(std::string_view text, size_t offset);
std::string method_key(std::string_view name);

}  // namespace vesk::parsers::code::extractors::grpc

namespace vesk::parsers::code::extractors::grpc {

// One service name of the proto files as the Connect/Twirp pass sees it. A name two services
// with different packages share is ambiguous and keeps no methods.
struct RpcServiceEntry {
  std::vector<std::string> methods;  // rpc names, first-seen order
  std::optional<std::string> package;
  bool ambiguous = false;
  // Set on an entry under Go's name for a service whose own name differs ("ReaderService" for
  // "readerService"): only Go constructors look it up, and it stands for that service. Two
  // services Go names alike make it ambiguous; a service's own name is never such an entry.
  std::string go_name_of;
  bool operator==(const RpcServiceEntry&) const = default;
};
using RpcServiceIndex = std::map<std::string, RpcServiceEntry, std::less<>>;
// Built once per build from the known services; names and methods must be identifiers.
RpcServiceIndex rpc_service_index(std::span<const ProtoServiceSummary> services);

struct ProtoRpcCounters {
  uint64_t connect_procedures = 0, connect_calls = 0, twirp_procedures = 0, twirp_calls = 0,
           ambiguous = 0, unowned = 0;
  bool operator==(const ProtoRpcCounters&) const = default;
};

// What the Connect/Twirp pass found in one file: procedures first, then calls, with the
// edges it draws itself (no cells yet) and the nav fragment that declares the nodes.
struct ProtoRpcOutput {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  ProtoRpcCounters counters;
  graph::CodeNav nav;
};

// Connect handler and client constructors and Twirp server and client constructors of the
// indexed services in one Go, TypeScript, Vue or Angular file. `twirp`: the repository uses
// Twirp. Never fails; anything unusable gives an empty output.
ProtoRpcOutput extract_proto_rpc_sites(std::string_view text, std::string_view path,
                                       std::string_view language, graph::NodeId file_node,
                                       graph::RepoId repo, const RpcServiceIndex& services,
                                       std::span<const graph::Node> file_nodes,
                                       const graph::CodeNav& file_nav, bool twirp);
// The type name of a composite literal at `offset` ("&pkg.Type{" gives "Type").
std::optional<std::string_view> type_literal_at(std::string_view text, size_t offset);

// The whole-file needles of the graft phase's RPC gates, each list a plain case-sensitive
// substring test (comments count): the gRPC runtimes, generated server bases, the Connect
// libraries and the generated Twirp constructors. The presence pass carries every one of them.
std::span<const std::string_view> grpc_runtime_needles();
std::span<const std::string_view> server_base_needles();
std::span<const std::string_view> connect_needles();
std::span<const std::string_view> twirp_needles();

// Which of the four lists a file's presence pass saw.
struct RpcGateHits {
  bool runtime = false, server_base = false, connect = false, twirp = false;
  bool operator==(const RpcGateHits&) const = default;
};
RpcGateHits rpc_gate_hits(const NeedlePresence& presence);

}  // namespace vesk::parsers::code::extractors::grpc
