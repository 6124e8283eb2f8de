// Constant folding of client endpoint templates at graft time: an ENDPOINT hit whose URL
// template holds "${NAME}" placeholders gets the repository constants' values folded in.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "build/endpoint_bases.hpp"
#include "vesk/engine/steps/rpc_needles.hpp"
#include "vesk/parsers/code/extractors/constants.hpp"

namespace vesk::engine::build {

struct EndpointFoldCounts {
  uint64_t folded = 0;    // hits whose path the fold rewrote
  uint64_t captured = 0;  // rewritten hits that received a host from their URL
  uint64_t preset = 0;    // endpoints that already named a host
  uint64_t wrapper = 0;   // paths prefixed by a URL-builder method's base
  uint64_t base = 0;      // paths prefixed by their project's client base
  std::set<std::string> prefixes;  // every prefix applied
};

namespace grafts {
// Moves a node's CodeNav name, qualified name, kind, parent link and children to `to`.
void rename_node(graph::CodeNav& nav, graph::NodeId from, graph::NodeId to);
}  // namespace grafts

// One file's client endpoints: the URL each call really uses (template folded through the
// constants, else the raw text), its path as the new name (new id, edges rewired), the host
// it names captured; "path", "folded_from", "host", "hosts" and "overlay" written in place.
// A path without a host of its own takes the base its wrapper method or its project's client
// resolved to ("prefix", "prefix_from").
EndpointFoldCounts fold_prefix_and_host(graph::FileParse& f,
                                        const parsers::code::extractors::services::ConstTable& t,
                                        graph::RepoId repo, const grafts::EndpointBaseFold& bases);
// Every record of every group, in order, after the base fold over all of them.
EndpointFoldCounts fold_endpoint_templates(rpc_needles::LanguageGroups& groups,
                                           const parsers::code::extractors::services::ConstTable& t,
                                           graph::RepoId repo, const grafts::EndpointBaseFold& bases);
// "[endpoint-prefix] prefixed {} endpoint paths (wrapper={} base={}) prefixes={} repo={}", or none.
std::optional<std::string> endpoint_prefix_line(const EndpointFoldCounts& c, std::string_view repo);
std::optional<std::string> endpoint_host_line(const EndpointFoldCounts& c, std::string_view repo);
struct ExternalCounts {
  uint64_t external = 0;    // cells marked "external":true
  uint64_t configured = 0;  // the repository's own registrable domains
};
// Marks every client endpoint whose literal host is public and not one of the repository's
// own domains (hosts of URL constants and of folded endpoints); `t` may be null.
ExternalCounts mark_external_hosts(rpc_needles::LanguageGroups& groups,
                                   const parsers::code::extractors::services::ConstTable* t);
std::optional<std::string> endpoint_external_line(const ExternalCounts& c, std::string_view repo);

// "[endpoint-fold] folded {} endpoint paths, captured {} hosts repo={}", or none.
std::optional<std::string> endpoint_fold_line(const EndpointFoldCounts& c, std::string_view repo);

}  // namespace vesk::engine::build
