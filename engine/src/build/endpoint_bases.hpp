// Base paths of HTTP clients gathered across files before endpoint paths are prefixed: the
// Dio base URL each project's Dart clients agree on, and the base path a URL-builder method
// of a class resolves to through the repository constants. Reads the records only.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "build/walk_records.hpp"
#include "vesk/engine/steps/rpc_needles.hpp"
#include "vesk/parsers/code/extractors/constants.hpp"

namespace vesk::engine::build::grafts {

using OwnerKey = std::optional<std::string>;  // an owner root, or none

struct BuilderBase {
  std::optional<std::string> path;  // none: no single path
  std::string key;
  std::vector<std::string> sources;  // pinned constant names, sorted, unique
  bool operator==(const BuilderBase&) const = default;
};
struct OwnerBase {
  std::string path, expr;
  std::vector<std::string> sources;
  bool operator==(const OwnerBase&) const = default;
};

struct EndpointBaseFold {
  std::vector<std::string> owners;
  std::map<std::tuple<std::string, std::string, OwnerKey>, BuilderBase> builder_bases;
  std::map<std::pair<std::string, std::string>, std::set<OwnerKey>> builder_owners;
  std::map<OwnerKey, OwnerBase> client_bases;
  std::map<std::string, std::string> unprefixed;  // owner label ("." for none) -> reason
};

enum class BaseKind : uint8_t { Base, NoPrefix, Rejected, Copy };
struct BaseOutcome {
  BaseKind kind = BaseKind::Rejected;
  std::string path;
  std::vector<std::string> sources;
};
BaseOutcome base_from_url(std::string_view text, std::vector<std::string> sources);

// (class name, method name) of a class method; none for a free function or a nameless node.
std::optional<std::pair<std::string, std::string>> method_owner_names(const graph::CodeNav& nav,
                                                                      graph::NodeId id);

EndpointBaseFold fold_endpoint_bases(const rpc_needles::LanguageGroups& groups,
                                     const parsers::code::extractors::services::ConstTable& t,
                                     const std::vector<ProjectRootEntry>& projects);

// "[endpoint-base] project {} not prefixed: {} repo={}", one per label in label order.
std::vector<std::string> endpoint_base_lines(const EndpointBaseFold& fold, std::string_view repo);

}  // namespace vesk::engine::build::grafts
