// tRPC routers: router literals assigned to a name, their procedure entries, inline nested
// routers and mounts of other routers of the file, named by their dotted paths.
#include <algorithm>
#include <map>
#include <optional>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/extractors/trpc.hpp"

namespace vesk::parsers::code::extractors::trpc {
namespace {

// Builds an RPC_PROCEDURE node for the procedures of the router literals in a text. Line by line,
// extract_routers looks for a name assigned a router literal and hands its body to
// parse_router_body, which gathers procedures and mounts and descends into inline routers. Only
// when all routers are known does router_paths follow the mounts upwards to the dotted paths.
// Bodies are copied with their comments dropped, so a list of file offsets travels with each copy
// to keep anchors on the right lines. code_mask supplies the byte classes used to ignore brackets
// and commas in strings and comments.
constexpr std::string_view kRouterGate[] = {"createTRPCRouter", "t.router(", "= router({", "initTRPC"};


size_t ident_len(std::string_view s, size_t i = 0) {
  if (i >= s.size() || !is_name_start(s[i])) return 0;
  size_t j = i + 1;
  while (j < s.size() && is_name(s[j])) ++j;
  return j - i;
}

// The key is the dotted path inside its router, inline routers included, and the offset is where
// the entry starts in the file.
struct Procedure {
  std::string key;
  size_t offset = 0;
};
// The key is the path at which the router variable named by target hangs; the target may turn out
// not to be a router of the text.
struct Mount {
  std::string key, target;
};
// The prefix, derived from the name, counts only while no other router mounts this one.
struct Router {
  std::string name, prefix;
  std::vector<Procedure> procedures;
  std::vector<Mount> mounts;
};

// A text with the file offset of each of its bytes.
struct Mapped {
  std::string text;
  std::vector<size_t> at;
};

// Offset of the router literal's '{' in `s`, when `s` starts one.
std::optional<size_t> router_literal_start(std::string_view s) {
  size_t n = ident_len(s);
  if (n == 0) return std::nullopt;
  std::string_view id = s.substr(0, n);
  size_t i = n;
  if (id == "router" || id == "createTRPCRouter") {
    if (i >= s.size() || s[i] != '(') return std::nullopt;
    ++i;
  } else {
    // Any single identifier may stand before .router(, not just t.
    if (s.substr(i, 8) != ".router(") return std::nullopt;
    i += 8;
  }
  std::string_view rest = s.substr(i);
  // White space, line breaks included, may stand between '(' and '{'; anything else there means
  // this is not a literal.
  std::string_view t = vesk::text::trim_start(rest);
  i += rest.size() - t.size();
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  return i;
}

// From the '{' at `open`, the index of its matching closer over code bytes, or none.
std::optional<size_t> literal_end(std::string_view s, const std::vector<uint8_t>& mask,
                                  size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (mask[i] != 0) continue;
    char c = s[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) return i;
    }
  }
  return std::nullopt;
}

// postRouter and PostRouter both give "post", while appRouter, rootRouter and a plain router give
// an empty prefix, so their procedures keep their bare keys.
std::string own_prefix(std::string_view name) {
  std::string_view left = name;
  if (left.size() >= 6 && left.ends_with("Router")) left.remove_suffix(6);
  if (left.empty() || left == "app" || left == "root" || left == "_app" || left == "router")
    return {};
  std::string out(left);
  if (out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

// Search `needle` over code bytes of `v` at bracket depth 0.
bool top_level_call(std::string_view v, const std::vector<uint8_t>& mask, std::string_view needle) {
  int depth = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (mask[i] != 0) continue;
    char c = v[i];
    // Matching at depth 0 means a .query( inside the arguments of another call does not make an
    // entry a procedure.
    if (depth == 0 && c == '.' && v.size() - i >= needle.size() && v.substr(i, needle.size()) == needle)
      return true;
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
  }
  return false;
}

// Splits the body at its outer commas and sorts each entry into inline router, procedure or mount.
// The prefix is null at the top level; inline routers pass down their full key and add to the same
// r.
void parse_router_body(const Mapped& body, const std::string* prefix, Router& r, int depth) {
  std::string_view b = body.text;
  auto mask = code_mask(b);
  std::vector<std::pair<size_t, size_t>> pieces;
  int d = 0;
  size_t start = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    if (mask[i] != 0) continue;
    char c = b[i];
    if (c == '(' || c == '[' || c == '{') ++d;
    else if ((c == ')' || c == ']' || c == '}') && d > 0) --d;
    else if (c == ',' && d == 0) {
      pieces.emplace_back(start, i);
      start = i + 1;
    }
  }
  pieces.emplace_back(start, b.size());
  for (auto [s, e] : pieces) {
    Mapped p;
    for (size_t i = s; i < e; ++i)
      if (mask[i] != 2) {
        p.text.push_back(b[i]);
        p.at.push_back(body.at[i]);
      }
    // Trim white space at both ends, keeping offsets in step.
    std::string_view t = p.text;
    std::string_view tt = vesk::text::trim(t);
    size_t lead = static_cast<size_t>(tt.data() - t.data());
    if (tt.empty()) continue;
    std::string_view piece = tt;
    size_t first_offset = p.at[lead];
    std::string key;
    std::string_view value;
    if (piece[0] == '"' || piece[0] == '\'') {
      size_t close = piece.find(piece[0], 1);
      if (close == npos) continue;
      key = std::string(piece.substr(1, close - 1));
      std::string_view after = vesk::text::trim(piece.substr(close + 1));
      if (after.empty() || after[0] != ':') continue;
      value = vesk::text::trim(after.substr(1));
    } else if (size_t n = ident_len(piece); n > 0) {
      key = std::string(piece.substr(0, n));
      std::string_view after = vesk::text::trim(piece.substr(n));
      // In shorthand such as { post } the key doubles as the value, which makes the entry a mount
      // of the router named post.
      if (after.empty()) value = piece.substr(0, n);
      else if (after[0] == ':') value = vesk::text::trim(after.substr(1));
      else continue;
    } else {
      continue;
    }
    std::string full = prefix ? *prefix + "." + key : key;
    // This subtraction holds only because value is still a view into p.text; a copy would break
    // the offsets of inline routers.
    size_t vstart = static_cast<size_t>(value.data() - p.text.data());
    if (auto open = router_literal_start(value)) {
      // Bounds the recursion: inline routers nested deeper than eight levels are ignored.
      if (depth > 7) continue;
      // The mask is rebuilt because its indexes must start at value, not at the body.
      auto vmask = code_mask(value);
      auto close = literal_end(value, vmask, *open);
      if (!close) continue;
      Mapped inner;
      inner.text = std::string(value.substr(*open + 1, *close - *open - 1));
      for (size_t i = *open + 1; i < *close; ++i) inner.at.push_back(p.at[vstart + i]);
      parse_router_body(inner, &full, r, depth + 1);
      continue;
    }
    auto vmask = code_mask(value);
    if (top_level_call(value, vmask, ".query(") || top_level_call(value, vmask, ".mutation(") ||
        top_level_call(value, vmask, ".subscription(")) {
      r.procedures.push_back({full, first_offset});
      continue;
    }
    // A value that is nothing but an identifier is noted as a mount; if it names no router here,
    // router_paths finds no match and it has no effect.
    if (ident_len(value) == value.size() && !value.empty())
      r.mounts.push_back({full, std::string(value)});
  }
}

// Returns the paths under which router i is reachable. If appRouter mounts postRouter under
// "post", the parent path is empty and the result is "post", so byId becomes post.byId. Several
// parents give several paths, with duplicates removed.
std::vector<std::string> router_paths(const std::vector<Router>& rs, size_t i, int depth) {
  std::vector<std::pair<size_t, std::string>> parents;
  for (size_t k = 0; k < rs.size(); ++k) {
    if (k == i) continue;
    for (const auto& m : rs[k].mounts)
      if (m.target == rs[i].name) parents.emplace_back(k, m.key);
  }
  // Without a parent the router's own prefix serves as its path. The depth limit ends the
  // recursion when routers mount each other in a circle.
  if (parents.empty() || depth >= 8) return {rs[i].prefix};
  std::vector<std::string> out;
  for (const auto& [k, key] : parents)
    for (const auto& p : router_paths(rs, k, depth + 1)) {
      std::string path = p.empty() ? key : p + "." + key;
      if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    }
  return out;
}

}  // namespace

// Returns one byte per byte of s: 0 for code, 1 for strings with their quotes, 2 for comments.
// Callers index it with offsets into the same s.
std::vector<uint8_t> code_mask(std::string_view s) {
  std::vector<uint8_t> m(s.size(), 0);
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != c && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      // A quote left open ends at the line break, so one stray apostrophe does not mask the rest
      // of the text. The clamp is needed because an escape at the very end moves j past it.
      size_t end = j < s.size() && s[j] == c ? j + 1 : std::min(j, s.size());
      std::fill(m.begin() + i, m.begin() + end, 1);
      i = end;
    } else if (c == '`') {
      // Template literals may span lines and are masked whole, including the code in their ${}
      // parts.
      size_t j = i + 1;
      while (j < s.size() && s[j] != '`') j += s[j] == '\\' ? 2 : 1;
      size_t end = std::min(j + 1, s.size());
      std::fill(m.begin() + i, m.begin() + end, 1);
      i = end;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      size_t e = s.find('\n', i);
      if (e == npos) e = s.size();
      std::fill(m.begin() + i, m.begin() + e, 2);
      i = e;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // The search starts behind the opening pair so that its star cannot also close the comment;
      // without a closer the rest is masked.
      size_t e = s.size() < i + 2 ? npos : s.find("*/", i + 2);
      size_t end = e == npos ? s.size() : e + 2;
      std::fill(m.begin() + i, m.begin() + end, 2);
      i = end;
    } else {
      ++i;
    }
  }
  return m;
}

std::span<const std::string_view> router_gate_needles() { return kRouterGate; }

TrpcExtraction extract_routers(std::string_view text, graph::NodeId file, graph::RepoId repo,
                               const NeedlePresence* needles) {
  TrpcExtraction out;
  bool gated = false;
  for (std::string_view g : kRouterGate) gated = gated || holds(needles, text, g);
  if (!gated) return out;
  auto mask = code_mask(text);
  std::vector<Router> routers;
  size_t last_end = 0;
  size_t ls = 0;
  while (ls < text.size()) {
    size_t nl = text.find('\n', ls);
    size_t le = nl == npos ? text.size() : nl;
    std::string_view raw = text.substr(ls, le - ls);
    size_t line_start = ls;
    ls = le + 1;
    // Lines inside the literal taken last are skipped, so its entries are not read as assignments
    // of their own.
    if (line_start < last_end) continue;
    std::string_view t = vesk::text::trim(raw);
    if (t.empty()) continue;
    size_t first = static_cast<size_t>(t.data() - text.data());
    if (mask[first] != 0) continue;
    if (t.starts_with("export ")) t = vesk::text::trim(t.substr(7));
    for (std::string_view kw : {"const ", "let ", "var "})
      if (t.starts_with(kw)) {
        t = vesk::text::trim(t.substr(kw.size()));
        break;
      }
    size_t n = ident_len(t);
    if (n == 0) continue;
    std::string name(t.substr(0, n));
    std::string_view rest = vesk::text::trim(t.substr(n));
    if (!rest.empty() && rest[0] == ':') {
      size_t eq = rest.find('=');
      if (eq == npos) continue;
      // Drops the type annotation, so what follows sees the same "= value" form with or without a
      // type.
      rest = rest.substr(eq);
    }
    if (rest.empty() || rest[0] != '=' || (rest.size() > 1 && (rest[1] == '=' || rest[1] == '>')))
      continue;
    std::string_view init = vesk::text::trim(rest.substr(1));
    auto open = router_literal_start(init);
    if (!open) continue;
    // The pointers can be subtracted because init is still a view into text. The closer is then
    // sought in the whole text, as a literal usually spans lines.
    size_t abs_open = static_cast<size_t>(init.data() - text.data()) + *open;
    auto close = literal_end(text, mask, abs_open);
    if (!close) continue;
    last_end = *close;
    Router r;
    r.name = name;
    r.prefix = own_prefix(name);
    Mapped body;
    body.text = std::string(text.substr(abs_open + 1, *close - abs_open - 1));
    // At the top level the offsets are simply the positions in text; parse_router_body derives the
    // nested ones from them.
    for (size_t i = abs_open + 1; i < *close; ++i) body.at.push_back(i);
    parse_router_body(body, nullptr, r, 0);
    routers.push_back(std::move(r));
  }
  std::map<std::string, graph::NodeId> made;
  LineIndex rows = make_line_index(text);
  for (size_t i = 0; i < routers.size(); ++i) {
    // Routers that only mount others are not counted.
    if (!routers[i].procedures.empty()) ++out.routers;
    for (const auto& path : router_paths(routers, i, 0))
      for (const auto& p : routers[i].procedures) {
        std::string full = path.empty() ? p.key : path + "." + p.key;
        std::string qname = "rpc:" + full;
        auto it = made.find(qname);
        // A path met again reuses its node and only adds an anchor, while a router mounted at two
        // paths gets two nodes per procedure, anchored on the same line.
        if (it == made.end()) {
          graph::NodeId id = graph::node_id(repo, graph::NodeKind::RPC_PROCEDURE, qname);
          out.nodes.push_back({id, repo, graph::Confidence::Strong, {}});
          graph::define(out.nav, id, full, qname, graph::NodeKind::RPC_PROCEDURE, file);
          it = made.emplace(qname, id).first;
        }
        out.anchors.push_back({it->second, line_of_offset(rows, p.offset)});
      }
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::trpc
