// The service-role extractor: classes (Elixir: modules) that play a service role in a
// framework (controllers, injected services, hosted workers, hubs, channels, service objects)
// get a SERVICE node with the class's qname, beside the class under the same parent, that
// CONTAINS the class's functions and methods. PHP, Scala, C#, Dart, Ruby and Elixir are
// judged by role rules (and print a "[services]" line); Go, the TypeScript family, Java,
// Kotlin, Rust and Python by service markers (silent). Pure per file; reads the file's
// CodeNav, never changes it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors::services {

struct ServiceFragment {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  graph::CodeNav nav;
  std::optional<std::string> line;  // the "[services]" summary line, when one applies
};

struct RoleHit {
  std::string name;
  std::string_view role;  // "controller", "hosted_service", ...
  bool operator==(const RoleHit&) const = default;
};

ServiceFragment extract(std::string_view source, std::string_view language,
                        const graph::CodeNav& nav, graph::NodeId module, graph::RepoId repo);

// qname -> id of CLASS and STRUCT nodes (and PACKAGE for Elixir). Of nodes sharing a qname
// the smallest id is kept, so the choice does not depend on map order.
using ClassIndex = std::map<std::string, graph::NodeId, std::less<>>;
ClassIndex class_name_index(const graph::CodeNav& nav, bool elixir);
// The entries whose last "::" piece is `name`, in qname order.
std::vector<std::pair<std::string_view, graph::NodeId>> classes_named(const ClassIndex& index,
                                                                      std::string_view name);

// ---- role rules ----
std::vector<RoleHit> php_roles(std::string_view source);
std::vector<RoleHit> scala_roles(std::string_view source);
std::vector<RoleHit> csharp_roles(std::string_view source);
std::vector<RoleHit> dart_roles(std::string_view source);
std::vector<RoleHit> ruby_roles(std::string_view source);
std::vector<RoleHit> elixir_roles(std::string_view source);

// ---- marker rules (names in discovery order, duplicates allowed) ----
std::vector<std::string> go_service_types(std::string_view source);
std::vector<std::string> injectable_classes(std::string_view source);
std::vector<std::string> stereotype_classes(std::string_view source);
std::vector<std::string> rust_service_impls(std::string_view source);
std::vector<std::string> python_service_classes(std::string_view source);

// ---- declaration scanner ----
enum class AttributeStyle : uint8_t { BRACKET = 0, HASH_BRACKET = 1, AT_SIGN = 2 };

struct DeclarationRecord {
  std::string name;
  std::vector<std::string> annotations;  // "Inject", "ApiController" (no sign, args)
  std::string header;                    // raw text from after the name to the body
  uint64_t offset = 0;                   // first modifier or "class"
  bool operator==(const DeclarationRecord&) const = default;
};

std::vector<DeclarationRecord> scan_declarations(std::string_view source, AttributeStyle style,
                                                 std::span<const std::string_view> modifiers,
                                                 bool angle_nest);
std::optional<size_t> matching_close(std::string_view text, size_t start);
std::optional<std::string> attribute_name(std::string_view item);
std::vector<std::string> attribute_names(std::span<const std::string_view> items);
std::vector<std::string> header_tokens(std::string_view header, bool angle_nest);
std::vector<std::string> names_after_keywords(std::span<const std::string> tokens,
                                              std::span<const std::string_view> keywords);
std::vector<std::string> csharp_base_list(std::span<const std::string> tokens);

// ---- Elixir text helpers ----
std::string mask_elixir_source(std::string_view source);
size_t skip_elixir_string(std::string_view text, size_t pos);
std::pair<std::string, size_t> elixir_module_name(std::string_view text, size_t pos);

}  // namespace vesk::parsers::code::extractors::services
