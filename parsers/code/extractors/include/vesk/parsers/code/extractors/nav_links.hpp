// Navigation links of web front ends: router calls, link components, anchors, `location`
// forms and component templates, as NAVIGATES_TO references naming in-app paths ("href:"
// for plain hyperlinks). Byte scanners with bounded windows; no grammar.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors {
// Declaring it is enough here because this header only passes it by pointer; code that builds one
// or reads its members needs the full definition.
struct NeedlePresence;
}

namespace vesk::parsers::code::extractors::nav_links {

struct PathTarget {
  std::string path;
  bool operator==(const PathTarget&) const = default;
};
// Holds no data, so two of these compare equal; as a variant alternative, the type alone carries
// the meaning.
struct DynamicTarget {
  bool operator==(const DynamicTarget&) const = default;
};
struct IgnoredTarget {
  bool operator==(const IgnoredTarget&) const = default;
};
using NavTarget = std::variant<PathTarget, DynamicTarget, IgnoredTarget>;

struct NavLinks {
  std::vector<graph::UnresolvedRef> refs;
  // These start at zero; `template_` has its trailing underscore because `template` is a C++
  // keyword.
  uint64_t router = 0, href = 0, origin = 0, template_ = 0, dynamic_skipped = 0;
};

// The mutable state of one scan: `make_sink` creates it, the form scanners and push functions take
// it by reference, and `finish` consumes it.
struct NavLinkSink {
  NavLinks out;
  std::vector<size_t> newlines;
  // The transparent `std::less<>` lets a `string_view` be looked up without first building a
  // string.
  std::set<std::string, std::less<>> seen;
  graph::NodeId module = 0;
};

struct RouterContext {
  std::vector<std::string> router_names, navigate_fns;
  bool react_links = false, vue_links = false, next_link = false, next_navigation = false;
};

// This and the next two have the same layout but stay separate types, so the `AttrValue`
// alternative records how the value was written. The views own nothing: the scanned text must
// outlive them.
struct AttrQuoted { std::string_view text; };
struct AttrBraced { std::string_view text; };
struct AttrUnquoted { std::string_view text; };
// Kept apart from an empty quoted value: `<a href>` has no value, `<a href="">` has one of length
// zero.
struct AttrNoValue {};
using AttrValue = std::variant<AttrQuoted, AttrBraced, AttrUnquoted, AttrNoValue>;
struct TagAttr {
  std::string_view name;
  AttrValue value;
};

// ---- entry points ----
// `needles`: the file's presence pass, which answers the gate; none searches the text.
NavLinks extract(std::string_view source, std::string_view language, graph::NodeId module,
                 const NeedlePresence* needles = nullptr);
// The needles of the gate, for the presence pass.
std::span<const std::string_view> presence_needles();
NavLinks extract_template_links(std::string_view text, graph::NodeId module);

// ---- code forms ----
std::string blank_comments(std::string_view text, bool script);
std::vector<std::string> bound_names(std::string_view text, std::string_view needle);
void call_forms(std::string_view text, const RouterContext& ctx, NavLinkSink& sink);
std::vector<size_t> call_arg_starts(std::string_view text, std::string_view needle);
bool in_network_call(std::string_view text, size_t p);
void push_origin_target(NavLinkSink& sink, std::string_view path, size_t offset);

// ---- tag forms ----
void tag_forms(std::string_view text, const RouterContext& ctx, NavLinkSink& sink);
std::vector<NavTarget> attr_targets(const AttrValue& value);
std::vector<NavTarget> attr_expr_targets(const AttrValue& value);

// ---- targets ----
size_t skip_string(std::string_view text, size_t p, int depth);
// Yields views, not copies, so keep the string being split alive: handing it the temporary result
// of `blank_comments` would leave the pieces dangling.
std::vector<std::string_view> split_top_level(std::string_view text, char sep);
std::optional<std::string_view> expression_at(std::string_view text, size_t p);
std::optional<std::string_view> argument_extent(std::string_view text, size_t a);
bool is_quoted_literal(std::string_view t);
std::vector<NavTarget> targets_of_expr(std::string_view expr, int depth);
NavTarget value_of_expr(std::string_view expr);
NavTarget normalize_target(std::string_view text);
bool looks_like_file(std::string_view segment);

NavLinkSink make_sink(std::string_view text, graph::NodeId module);
// `href` and `origin` are neighbouring bools, so swapped arguments still compile.
void push_links(NavLinkSink& sink, const std::vector<NavTarget>& targets, bool href, bool origin,
                size_t offset);
// Takes the sink as an rvalue: callers pass it with `std::move` and must not rely on its contents
// afterwards.
NavLinks finish(NavLinkSink&& sink);

}  // namespace vesk::parsers::code::extractors::nav_links
