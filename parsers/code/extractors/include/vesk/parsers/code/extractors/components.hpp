// Front-end components as nodes under their module: React function components and hooks,
// Vue single-file components and composables, and Angular decorated classes and guards.
// Declaration lines and decorators are read as bytes; no grammar.
#pragma once

#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::parsers::code::extractors {

struct ComponentNodes {
  std::vector<graph::Node> nodes;
  graph::CodeNav nav;
};

// One node per (name, kind) under the module: qname "{module}::{name}", medium, no cells. An
// id already emitted into `out` is not emitted again.
void emit_component(ComponentNodes& out, std::string_view name, graph::NodeKind kind,
                    std::string_view module_qname, graph::NodeId module_id, graph::RepoId repo_id);

// The lines of a text, each without its leading white space ('\r' before '\n' dropped).
std::vector<std::string_view> declaration_lines(std::string_view text);

struct NeedlePresence;

// `needles` (React and Angular): the file's presence pass; a file without the needles of a
// form skips that form's scan (none: the text is searched).
namespace react {
ComponentNodes extract(std::string_view source, std::string_view module_qname, graph::NodeId module_id,
                       graph::RepoId repo_id, const NeedlePresence* needles = nullptr);
// The needles of the component and hook forms, for the presence pass.
std::span<const std::string_view> presence_needles();
// The longest prefix of ASCII letters, digits, '_' and '$'; none when empty.
std::optional<std::string_view> leading_identifier(std::string_view text);
// "use" followed by a capital, declared by a function or arrow constant on the line.
std::optional<std::string_view> hook_name(std::string_view line);
}  // namespace react

namespace vue {
ComponentNodes extract(std::string_view source, std::string_view path, std::string_view module_qname,
                       graph::NodeId module_id, graph::RepoId repo_id);
using react::leading_identifier;
}  // namespace vue

namespace angular {
struct DecoratorHit {
  std::string name;
  graph::NodeKind kind{};
  bool operator==(const DecoratorHit&) const = default;
};
ComponentNodes extract(std::string_view source, std::string_view module_qname, graph::NodeId module_id,
                       graph::RepoId repo_id, const NeedlePresence* needles = nullptr);
std::vector<std::string_view> presence_needles();
std::optional<std::string_view> class_name_of(std::string_view text);
void dedup_decorators(std::vector<DecoratorHit>& hits);
}  // namespace angular

}  // namespace vesk::parsers::code::extractors
