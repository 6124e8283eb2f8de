// The records `.vesk/overlay.toml` is read into. Every stanza keeps the byte range of its
// value in the (BOM-stripped) text, so users can turn it into a line with OverlayFile::line_of.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::engine::overlay {

// Who wrote a stanza; consumers record it as "overlay:llm" or "overlay:human".
enum class Origin : uint8_t { LLM = 0, HUMAN = 1 };

// "llm" or "human".
const char* origin_name(Origin origin);

// Byte offsets into the overlay text; only `start` is used (for the line).
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  auto operator<=>(const ByteRange&) const = default;
};

// A value together with the range of its text (stanza header, inline table or string).
template <class T>
struct Spanned {
  T value{};
  ByteRange range;
  auto operator<=>(const Spanned&) const = default;
};

struct WalkConfig {
  std::vector<std::string> skip;   // gitignore patterns, e.g. "vendor/**"
  std::vector<std::string> tests;  // gitignore patterns of test files
  auto operator<=>(const WalkConfig&) const = default;
};

struct EntrypointsConfig {
  std::vector<Spanned<std::string>> qnames;  // "pkg::main" or "pkg::handlers::*"
  auto operator<=>(const EntrypointsConfig&) const = default;
};

struct ProjectDecl {
  std::string path;  // as written, e.g. "./services/api/"; compare by normalize_decl_path
  std::optional<std::string> label;
  auto operator<=>(const ProjectDecl&) const = default;
};

struct RoutePrefixDecl {
  std::string scope;   // repository-relative path, e.g. "services/api"
  std::string prefix;  // e.g. "/api/v1"
  // Absent when the stanza names none: an unattributed mount is trusted most.
  std::optional<Origin> origin;
  auto operator<=>(const RoutePrefixDecl&) const = default;
};

struct WrapperDecl {
  std::string call;  // bare callee name, e.g. "apiGet"
  bool receiver = false;
  std::string kind;  // http | queue_producer | queue_consumer | data_entity
  std::optional<std::string> method = {};
  std::optional<uint64_t> method_arg = {};
  std::optional<uint64_t> path_arg = {};
  std::optional<uint64_t> topic_arg = {};
  std::optional<std::string> broker = {};
  std::optional<std::string> flavor = {};  // sql | nosql | graph; read it through flavor_name
  std::optional<uint64_t> name_arg = {};
  std::vector<std::string> languages = {};  // engine language names, e.g. "typescript"
  Origin origin = Origin::LLM;
  auto operator<=>(const WrapperDecl&) const = default;
};

struct EdgeDecl {
  std::string from;      // qualified name
  std::string to;        // qualified name
  std::string category;  // edge category name, e.g. "CALLS"
  std::optional<std::string> note;
  Origin origin = Origin::LLM;
  auto operator<=>(const EdgeDecl&) const = default;
};

struct ConstraintDecl {
  std::string id;
  std::string kind;  // forbid_edge | no_cycle | invariant | allow
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::vector<std::string> categories;
  std::optional<std::string> scope;
  std::optional<std::string> anchor;
  std::optional<std::string> text;
  Origin origin = Origin::LLM;
  auto operator<=>(const ConstraintDecl&) const = default;
};

struct DecisionDecl {
  std::string id;
  std::optional<std::string> anchor;
  std::optional<std::string> scope;
  std::optional<std::string> title;
  std::optional<std::string> status;
  std::optional<std::string> text;
  auto operator<=>(const DecisionDecl&) const = default;
};

struct NoteDecl {
  std::optional<std::string> id;
  std::string anchor;  // qualified name the note is attached to
  std::string text;
  std::optional<std::string> by;
  auto operator<=>(const NoteDecl&) const = default;
};

struct ComponentDecl {
  std::string name;
  std::vector<std::string> paths;  // repository paths or project labels
  std::optional<std::string> anchor;
  std::optional<std::string> text;
  Origin origin = Origin::LLM;
  auto operator<=>(const ComponentDecl&) const = default;
};

struct LayerDecl {
  std::string name;
  std::vector<std::string> components;  // names of declared components
  bool strict = false;
  auto operator<=>(const LayerDecl&) const = default;
};

// The whole file. Absent sections are empty; an absent `version` reads 0.
struct VeskConfig {
  uint32_t version = 0;
  WalkConfig walk;
  std::vector<Spanned<ProjectDecl>> project;
  EntrypointsConfig entrypoints;
  std::map<std::string, Spanned<std::string>> constants;  // ordered by name bytes
  std::vector<Spanned<RoutePrefixDecl>> route_prefix;
  std::vector<Spanned<WrapperDecl>> wrapper;
  std::vector<Spanned<EdgeDecl>> edge;
  std::vector<Spanned<ConstraintDecl>> constraint;
  std::vector<Spanned<DecisionDecl>> decision;
  std::vector<Spanned<NoteDecl>> note;
  std::vector<Spanned<ComponentDecl>> component;
  std::vector<Spanned<LayerDecl>> layer;
  auto operator<=>(const VeskConfig&) const = default;
};

}  // namespace vesk::engine::overlay
