// Elixir HTTP clients: Req, Tesla, Finch and HTTPoison calls inside one definition become
// client ENDPOINT nodes with a CALLS edge from the function.
#include <algorithm>
#include <array>

#include "state.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::elixir {
namespace {

constexpr std::array<std::string_view, 4> kClientModules = {"Req", "Tesla", "Finch", "HTTPoison"};
constexpr std::array<std::string_view, 7> kMethods = {"GET",   "PUT",    "POST",   "HEAD",
                                                      "PATCH", "DELETE", "OPTIONS"};
// "${…}": a piece of a URL that is not a literal.
constexpr std::string_view kPlaceholder = "${\xE2\x80\xA6}";

struct UrlText {
  std::string text;
  bool interpolated = false;
};

UrlText string_template(TSNode string, const ElixirParseState& st) {
  UrlText out;
  each_named_child(st.cursor, string, [&](TSNode c) {
    if (st.is(c, Kind::Interpolation)) {
      out.text += kPlaceholder;
      out.interpolated = true;
    } else {
      out.text += st.text(c);
    }
  });
  return out;
}

TSNode first_child_of(TSNode n, Kind k, const ElixirParseState& st) {
  TSNode found{};
  each_named_child(st.cursor, n, [&](TSNode c) {
    if (!present(found) && st.is(c, k)) found = c;
  });
  return found;
}

std::optional<UrlText> first_string_arg(TSNode args, const ElixirParseState& st) {
  TSNode s = first_child_of(args, Kind::String, st);
  if (!present(s)) return std::nullopt;
  return string_template(s, st);
}

// The string value of the first `url:` pair of the keyword arguments.
std::optional<UrlText> keyword_url(TSNode args, const ElixirParseState& st) {
  std::vector<TSNode> lists, pairs;
  each_named_child(st.cursor, args, [&](TSNode c) {
    if (st.is(c, Kind::Keywords)) lists.push_back(c);
  });
  for (TSNode list : lists) {
    pairs.clear();
    append_named_children(st.cursor, list, pairs);
    for (TSNode p : pairs) {
      TSNode key = st.field(p, st.g->f.key);
      TSNode value = st.field(p, st.g->f.value);
      if (!present(key) || !st.is(value, Kind::String)) continue;
      std::string_view k = trim_ws(st.text(key));
      while (!k.empty() && k.back() == ':') k.remove_suffix(1);
      if (k == "url") return string_template(value, st);
    }
  }
  return std::nullopt;
}

}  // namespace

void record_http_client(TSNode call, NodeId caller, ElixirParseState& st) {
  TSNode target = st.field(call, st.g->f.target);
  if (!st.is(target, Kind::Dot)) return;
  TSNode left = st.field(target, st.g->f.left);
  TSNode right = st.field(target, st.g->f.right);
  if (!present(left) || !present(right)) return;
  std::string_view receiver = st.text(left);
  std::string_view first = receiver.substr(0, receiver.find('.'));
  if (std::find(kClientModules.begin(), kClientModules.end(), first) == kClientModules.end())
    return;
  TSNode args = arguments_of(call, st);
  if (!present(args)) return;
  std::string_view function = st.text(right);
  std::optional<std::string_view> method;
  std::optional<UrlText> url;
  if (function == "build") {
    // Finch.build(:get, url): the method is the atom.
    TSNode atom = first_child_of(args, Kind::Atom, st);
    if (!present(atom)) return;
    method = verb_from_name(node_text(atom, st.source));
    url = first_string_arg(args, st);
  } else {
    method = verb_from_name(function);
    url = first_string_arg(args, st);
    if (!url) url = keyword_url(args, st);
  }
  if (!method || !url) return;
  code_domain::UrlParts url_parts = code_domain::parse_url(url->text);
  if (!url_parts.path) return;
  TSPoint at = ts_node_start_point(call);
  code_domain::HttpEndpointCall c{
      std::string(*method), std::move(*url_parts.path), std::string(st.path), uint64_t{at.row} + 1,
      uint64_t{at.column} + 1,
      url->interpolated ? graph::Confidence::Medium : graph::Confidence::Strong};
  code_domain::add_http_endpoint(st.repo, c, {std::nullopt, std::move(url_parts.host)}, caller,
                                 st.out.nodes, st.out.edges, st.out.nav, st.endpoint_ids);
  ++st.endpoints;
}

std::optional<std::string_view> verb_from_name(std::string_view name) {
  std::string_view t = trim_ws(name);
  while (!t.empty() && t.front() == ':') t.remove_prefix(1);
  while (!t.empty() && (t.back() == '?' || t.back() == '!')) t.remove_suffix(1);
  if (t.size() > 7) return std::nullopt;
  std::string up(t);
  for (char& ch : up)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  for (std::string_view m : kMethods)
    if (m == up) return m;
  return std::nullopt;
}

}  // namespace vesk::parsers::code::elixir
