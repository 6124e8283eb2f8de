// React function components and custom hooks from declaration lines, and the node rule the
// Vue and Angular extractors share.
#include <algorithm>
#include <set>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/extractors/components.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors {

void emit_component(ComponentNodes& out, std::string_view name, graph::NodeKind kind,
                    std::string_view module_qname, graph::NodeId module_id, graph::RepoId repo_id) {
  std::string qname = std::string(module_qname) + "::" + std::string(name);
  graph::NodeId id = graph::node_id(repo_id, kind, qname);
  if (out.nav.kinds.contains(id)) return;
  out.nodes.push_back(graph::Node{id, repo_id, graph::Confidence::Medium, {}});
  graph::define(out.nav, id, name, qname, kind, module_id);
}

std::vector<std::string_view> declaration_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find('\n', i);
    size_t next = e == std::string_view::npos ? text.size() : e + 1;
    std::string_view line = text.substr(i, (e == std::string_view::npos ? text.size() : e) - i);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(vesk::text::trim_start(line));
    i = next;
  }
  return out;
}

namespace react {
namespace {

bool contains(std::string_view s, std::string_view n) { return s.find(n) != std::string_view::npos; }
bool capital(char c) { return c >= 'A' && c <= 'Z'; }

struct Form {
  std::string_view prefix;
  bool needs_arrow;  // components: "=>" or an FC type; hooks: "=>"
};

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || capital(c) || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Whether the line's first arrow function is given to a call that computes a value from it
// (`const BLOCKS = COMMANDS.filter((c) => c.block)`, `.then(…)`, `computed(…)`), or to a call of
// a member of a value (`z.string().refine((s) => …)`) other than a known wrapper (`React.memo`,
// `styled.div`, `Object.assign`): such a constant is a value, neither a component nor a hook.
// The call is the outermost one whose parenthesis is still open before the arrow, as the parser
// judges the declarator's value.
bool arrow_makes_a_value(std::string_view line) {
  size_t arrow = line.find("=>");
  if (arrow == std::string_view::npos) return false;
  std::string_view outer, object;
  bool member = false;
  int depth = 0;
  for (size_t i = arrow; i-- > 0;) {
    char c = line[i];
    if (c == ')') {
      ++depth;
    } else if (c == '(' && depth > 0) {
      --depth;
    } else if (c == '(') {
      size_t e = i;
      if (e > 0 && line[e - 1] == '>')  // type arguments: `createContext<T>(…)`
        if (size_t lt = line.rfind('<', e - 1); lt != std::string_view::npos) e = lt;
      size_t b = e;
      while (b > 0 && word_char(line[b - 1])) --b;
      outer = line.substr(b, e - b);
      member = b > 0 && line[b - 1] == '.';
      object = {};
      if (member) {
        size_t o = b - 1;
        while (o > 0 && word_char(line[o - 1])) --o;
        object = line.substr(o, b - 1 - o);
      }
    }
  }
  if (outer.empty()) return false;
  if (member && object != "styled" && member_call_builds_value(object, outer)) return true;
  return computes_value_from_callback(outer);
}

std::optional<std::string_view> component_name(std::string_view line) {
  constexpr Form kForms[] = {{"export default function ", false}, {"export function ", false},
                             {"function ", false},                {"export const ", true},
                             {"const ", true}};
  for (const auto& f : kForms) {
    if (!line.starts_with(f.prefix)) continue;
    auto name = leading_identifier(line.substr(f.prefix.size()));
    if (!name || !capital(name->front())) return std::nullopt;
    if (f.needs_arrow && !contains(line, "=>") && !contains(line, "React.FC") && !contains(line, ": FC"))
      return std::nullopt;
    if (f.needs_arrow && arrow_makes_a_value(line)) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> leading_identifier(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && word_char(text[i])) ++i;
  if (i == 0) return std::nullopt;
  return text.substr(0, i);
}

std::optional<std::string_view> hook_name(std::string_view line) {
  constexpr Form kForms[] = {{"export function ", false}, {"function ", false}, {"export const ", true}, {"const ", true}};
  for (const auto& f : kForms) {
    if (!line.starts_with(f.prefix)) continue;
    auto name = leading_identifier(line.substr(f.prefix.size()));
    if (!name || name->size() <= 3 || !name->starts_with("use") || !capital((*name)[3])) return std::nullopt;
    if (f.needs_arrow && (!contains(line, "=>") || arrow_makes_a_value(line))) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

// Components need JSX; hooks are declared by "function use…" or "const use…" (after an
// optional "export ") at a line's start.
constexpr std::string_view kJsx[] = {"</", "/>"};
constexpr std::string_view kHookDecls[] = {"function use", "const use"};
constexpr std::string_view kPresence[] = {"</", "/>", "function use", "const use"};

std::span<const std::string_view> presence_needles() { return kPresence; }

ComponentNodes extract(std::string_view source, std::string_view module_qname, graph::NodeId module_id,
                       graph::RepoId repo_id, const NeedlePresence* needles) {
  auto any = [&](std::span<const std::string_view> list) {
    return std::any_of(list.begin(), list.end(), [&](std::string_view n) { return holds(needles, source, n); });
  };
  bool jsx = any(kJsx);
  if (!jsx && !any(kHookDecls)) return {};
  std::set<std::string_view> components, hooks;
  for (auto line : declaration_lines(source)) {
    if (jsx)
      if (auto n = component_name(line)) components.insert(*n);
    if (auto n = hook_name(line)) hooks.insert(*n);
  }
  ComponentNodes out;
  for (auto n : components) emit_component(out, n, graph::NodeKind::COMPONENT, module_qname, module_id, repo_id);
  for (auto n : hooks) emit_component(out, n, graph::NodeKind::HOOK, module_qname, module_id, repo_id);
  return out;
}

}  // namespace react
}  // namespace vesk::parsers::code::extractors
