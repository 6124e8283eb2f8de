// The tRPC extractor: router literals and their procedures (RPC_PROCEDURE "rpc:<path>"),
// calls through caller variables and client proxies (RPC_CALL "rpc_call:<path>"), client
// link hosts, and the client-call test other extractors ask. Byte scanners over the text
// with a code mask; pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"

namespace vesk::parsers::code::extractors::trpc {

// One byte per text byte: 0 code, 1 string literal, 2 comment.
std::vector<uint8_t> code_mask(std::string_view text);

struct TrpcExtraction {
  std::vector<graph::Node> nodes;
  std::vector<SiteMarker> anchors;
  graph::CodeNav nav;
  uint64_t routers = 0, callers = 0;
};

struct TrpcCall {
  std::string path;  // "user.byId"
  size_t offset = 0;
  bool via_caller = false;
};

// `needles`: the file's presence pass, which answers the gates (none: the text is searched).
TrpcExtraction extract_routers(std::string_view text, graph::NodeId file, graph::RepoId repo,
                               const NeedlePresence* needles = nullptr);
TrpcExtraction extract_callers(std::string_view text, graph::NodeId file, graph::RepoId repo,
                               const NeedlePresence* needles = nullptr);
// The gates' needles, for the presence pass.
std::span<const std::string_view> router_gate_needles();
void append_caller_needles(std::vector<std::string_view>& out);
std::vector<TrpcCall> find_client_calls(std::string_view text, const std::vector<uint8_t>& mask,
                                        const std::vector<std::string>& callers);
bool has_trpc_client_calls(std::string_view text);

struct ClientLink {
  std::string host;
  uint32_t line = 0;
  bool operator==(const ClientLink&) const = default;
};
std::vector<ClientLink> extract_client_links(std::string_view text);
// Every tRPC link name holds one of these.
std::span<const std::string_view> client_link_needles();

}  // namespace vesk::parsers::code::extractors::trpc
