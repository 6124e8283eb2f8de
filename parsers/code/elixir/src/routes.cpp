// Phoenix routes: a word scan of the whole text for scope blocks, the verb macros (get "/x",
// Controller, :action) and resources, into ROUTE nodes with a HANDLED_BY reference to the
// action. Scopes nest by blocks: every `do` (not `do:`) and `fn` opens one, the " do" a scope
// finds opens the scope's own, and `end` closes the innermost, so an inner `resources ... do
// ... end` keeps the prefix of the routes after it. The scan reads comments and strings too.
//
// Every look-ahead is answered from a position that only moves forward (or from the last
// answer), so the scan stays linear in the text however its strings and lines are laid out.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::elixir {
namespace {

constexpr size_t kNone = std::string_view::npos;

constexpr std::array<std::string_view, 7> kVerbWords = {"get",    "post", "put",    "patch",
                                                        "delete", "head", "options"};
constexpr std::array<std::string_view, 5> kResourceVerbs = {"GET", "POST", "PUT", "PATCH",
                                                            "DELETE"};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word_byte(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '_'; }

// A router module: one using Phoenix.Router or an app's `use AppWeb, :router`, or one
// named as routers are (defmodule AppWeb.Router).
bool is_router(std::string_view s) {
  for (size_t at = s.find("defmodule "); at != kNone; at = s.find("defmodule ", at + 10)) {
    size_t e = at + 10;
    while (e < s.size() && s[e] == ' ') ++e;
    size_t b = e;
    while (e < s.size() && (is_word_byte(s[e]) || s[e] == '.')) ++e;
    std::string_view name = s.substr(b, e - b);
    if (name == "Router" || name.ends_with(".Router")) return true;
  }
  for (size_t at = s.find("use "); at != kNone; at = s.find("use ", at + 4)) {
    if (at > 0 && is_word_byte(s[at - 1])) continue;
    size_t lf = s.find('\n', at);
    std::string_view line = s.substr(at, lf == kNone ? kNone : lf - at);
    if (line.find("Phoenix.Router") != kNone || line.find(":router") != kNone) return true;
  }
  return false;
}


// Look-aheads over one text with their answers kept.
struct TextIndex {
  std::string_view s;
  // First '"' or line feed at or after a position; queries come in rising order.
  size_t quote_or_lf_from = 0, quote_or_lf = kNone;
  bool quote_or_lf_known = false;
  // The string opened by the quote `open` closes at `close` (kNone: never). A quote met inside
  // that range was stepped over as escaped, so a string opened there closes at `close` too.
  size_t open = kNone, close = kNone;
  // First " do" at or after a position; queries come in rising order.
  size_t do_at = kNone;
  bool do_known = false;
  // First line feed at or after a position.
  size_t lf = kNone;
  bool lf_known = false;
  size_t next_quote_or_lf(size_t from) {
    if (!quote_or_lf_known || quote_or_lf < from || from < quote_or_lf_from) {
      quote_or_lf = s.find_first_of("\"\n", from);
      quote_or_lf_known = true;
    }
    quote_or_lf_from = from;
    return quote_or_lf;
  }
  size_t closing_quote(size_t q) {
    if (open != kNone && q > open && (close == kNone || q < close)) return close;
    size_t i = q + 1;
    size_t found = kNone;
    while (i < s.size()) {
      if (s[i] == '\\') {
        i += 2;
      } else if (s[i] == '"') {
        found = i;
        break;
      } else {
        ++i;
      }
    }
    open = q;
    close = found;
    return found;
  }
  size_t next_do(size_t from) {
    if (!do_known || (do_at != kNone && do_at < from)) {
      do_at = s.find(" do", from);
      do_known = true;
    }
    return do_at;
  }
  size_t line_end(size_t from) {
    if (!lf_known || (lf != kNone && lf < from)) {
      lf = s.find('\n', from);
      lf_known = true;
    }
    return lf == kNone ? s.size() : lf;
  }
  // The string that opens on the line at `from`.
  std::optional<std::string_view> quoted(size_t from) {
    size_t q = next_quote_or_lf(from);
    if (q == kNone || s[q] != '"') return std::nullopt;
    size_t c = closing_quote(q);
    if (c == kNone) return std::nullopt;
    return s.substr(q + 1, c - q - 1);
  }
};

struct RouteScan {
  ElixirParseState& st;
  TextIndex idx;
  std::vector<std::string> prefixes;  // innermost last
  std::vector<std::string> aliases;   // each scope's module alias ("AppWeb"), beside its prefix
  std::vector<bool> blocks;           // open blocks, innermost last: true for a scope's
  std::unordered_set<std::string> seen;
  // Line counting, from the last position counted.
  size_t counted_to = 0;
  uint32_t line = 0;

  uint32_t line_at(size_t pos) {
    line += extractors::line_of_offset(idx.s.substr(counted_to), pos - counted_to);
    counted_to = pos;
    return line;
  }

  // The route and, when both are known, its handler: the action of the controller module
  // the line names, under the aliases of the scopes around it.
  void add_route(std::string_view verb, const std::string& full, std::string_view controller,
                 std::optional<std::string_view> handler, uint32_t at_line) {
    std::string label = code_domain::route_label(verb, full);
    if (!seen.insert(label).second) return;
    NodeId id = add_node(st.out, st.repo, graph::NodeKind::ROUTE, label, label, std::nullopt,
                         {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(verb))});
    st.out.nodes.back().confidence = graph::Confidence::Medium;
    if (handler && !handler->empty() && !controller.empty()) {
      std::string module;
      for (const std::string& a : aliases)
        if (!a.empty()) module += a, module += '.';
      module += controller;
      st.out.unresolved.push_back(graph::UnresolvedRef{id, st.module_id,
                                                       graph::QAttribute{std::move(module), std::string(*handler)},
                                                       graph::EdgeCategory::HANDLED_BY, at_line});
    }
  }

  // The module alias written at `from` after optional ", " (UserController, Admin.Page),
  // or empty.
  std::string_view alias_at(size_t from, size_t end) const {
    const std::string_view s = idx.s;
    while (from < end && (s[from] == ',' || s[from] == ' ' || s[from] == '\t')) ++from;
    if (from >= end || s[from] < 'A' || s[from] > 'Z') return {};
    size_t e = from;
    while (e < end && (is_word_byte(s[e]) || s[e] == '.')) ++e;
    while (e > from && s[e - 1] == '.') --e;
    return s.substr(from, e - from);
  }

  // The end of the string opening at the first quote of the line at `from`, or kNone.
  size_t after_path(size_t from) {
    size_t end = idx.line_end(from);
    size_t q = idx.next_quote_or_lf(from);
    if (q == kNone || q >= end || idx.s[q] != '"') return kNone;
    size_t c = idx.closing_quote(q);
    return c == kNone || c >= end ? kNone : c + 1;
  }

  // A route path is a one-line literal starting with "/" (Phoenix refuses any other). The
  // quote after a verb word is often the closing one of a string holding the word (test
  // "delete works" do), and what "opens" there runs to some later string: no path.
  static bool route_path(std::optional<std::string_view> path) {
    return path && path->starts_with('/') && path->find('\n') == std::string_view::npos;
  }

  void verb_route(std::string_view word, size_t start, size_t end) {
    std::optional<std::string_view> path = idx.quoted(end);
    if (!route_path(path)) return;
    std::string verb(word);
    for (char& c : verb) c = static_cast<char>(c - 'a' + 'A');
    std::string full = code_domain::join_scope_path(prefixes, *path);
    size_t p = after_path(end);
    const size_t le = idx.line_end(end);
    std::string_view controller = p == kNone ? std::string_view() : alias_at(p, le);
    std::optional<std::string_view> action;
    if (!controller.empty())
      action = action_at(static_cast<size_t>(controller.data() - idx.s.data()) + controller.size(), le);
    add_route(verb, full, controller, action, line_at(start));
  }

  // The action a verb route plugs into its controller: the atom written right after the
  // controller (get "/", PageController, :home, as: :root serves home; the as: atom only
  // names the path helper).
  std::optional<std::string_view> action_at(size_t from, size_t end) const {
    const std::string_view s = idx.s;
    while (from < end && (s[from] == ',' || s[from] == ' ' || s[from] == '\t')) ++from;
    if (from + 1 >= end || s[from] != ':' || !is_word_byte(s[from + 1])) return std::nullopt;
    size_t e = from + 1;
    while (e < end && is_word_byte(s[e])) ++e;
    return s.substr(from + 1, e - from - 1);
  }

  // The actions a resources line serves: all of them, or those its only: list names, less
  // those its except: list names.
  std::vector<std::string_view> resource_actions(size_t from, size_t end) const {
    static constexpr std::array<std::string_view, 7> kAll = {"index", "edit", "new", "show",
                                                             "create", "update", "delete"};
    const std::string_view line = idx.s.substr(from, end - from);
    auto listed = [&](std::string_view key) -> std::optional<std::vector<std::string_view>> {
      size_t k = line.find(key);
      if (k == std::string_view::npos) return std::nullopt;
      size_t open = line.find('[', k), close = line.find(']', k);
      if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
      std::vector<std::string_view> out;
      std::string_view list = line.substr(open + 1, close - open - 1);
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != ':') continue;
        size_t e = i + 1;
        while (e < list.size() && is_word_byte(list[e])) ++e;
        out.push_back(list.substr(i + 1, e - i - 1));
        i = e;
      }
      return out;
    };
    auto only = listed("only:");
    auto except = listed("except:").value_or(std::vector<std::string_view>{});
    std::vector<std::string_view> out;
    for (std::string_view a : kAll) {
      bool in = !only || std::find(only->begin(), only->end(), a) != only->end();
      if (in && std::find(except.begin(), except.end(), a) == except.end()) out.push_back(a);
    }
    return out;
  }

  // A resources line: the routes of the actions it serves, each bound to its controller's
  // action; a do block on the line nests what it declares under the member's parent id
  // (/users/:user_id/posts). Returns where the scan goes on.
  size_t resources(size_t start, size_t end) {
    std::optional<std::string_view> path = idx.quoted(end);
    if (!route_path(path)) return end;
    std::string full = code_domain::join_scope_path(prefixes, *path);
    uint32_t at_line = line_at(start);
    const size_t line_end = idx.line_end(end);
    size_t p = after_path(end);
    std::string_view controller = p == kNone ? std::string_view() : alias_at(p, line_end);
    std::string member = full;
    member += full.ends_with('/') ? ":id" : "/:id";
    for (std::string_view a : resource_actions(end, line_end)) {
      auto route = [&](std::string_view verb, const std::string& at) {
        add_route(verb, at, controller, a, at_line);
      };
      if (a == "index") route("GET", full);
      else if (a == "edit") route("GET", member + "/edit");
      else if (a == "new") route("GET", full + (full.ends_with('/') ? "new" : "/new"));
      else if (a == "show") route("GET", member);
      else if (a == "create") route("POST", full);
      else if (a == "update") route("PATCH", member), route("PUT", member);
      else route("DELETE", member);
    }
    // A block opened on the line: its routes nest under the parent's id.
    std::string_view rest = text::trim(idx.s.substr(end, line_end - end));
    if (rest.ends_with(" do")) {
      std::string_view last = *path;
      while (last.ends_with('/')) last.remove_suffix(1);
      last = last.substr(last.rfind('/') + 1);
      std::string nested(*path);
      if (!last.empty()) nested += fmt::format("/:{}_id", code_domain::singular_resource(last));
      prefixes.push_back(std::move(nested));
      aliases.emplace_back();
      blocks.push_back(true);
      return line_end;
    }
    return end;
  }

  // Where the scan goes on after the word [start, end).
  size_t word(std::string_view w, size_t start, size_t end) {
    const std::string_view s = idx.s;
    if (w == "end") {
      if (!blocks.empty()) {
        if (blocks.back() && !prefixes.empty()) prefixes.pop_back(), aliases.pop_back();
        blocks.pop_back();
      }
      return end;
    }
    if (w == "do") {
      if (end >= s.size() || s[end] != ':') blocks.push_back(false);
      return end;
    }
    if (w == "fn") {
      blocks.push_back(false);
      return end;
    }
    if (w == "scope") {
      // A prefix spanning lines is no scope path: it adds nothing rather than garbage.
      std::string_view prefix = idx.quoted(end).value_or(std::string_view{});
      const bool one_line = prefix.find('\n') == std::string_view::npos;
      // The scope's alias: the module after its path (scope "/api", AppWeb do), its alias:
      // option, or the module written alone (scope AppWeb do).
      const size_t le = idx.line_end(end);
      size_t p = after_path(end);
      std::string_view alias = alias_at(p == kNone ? end : p, le);
      if (alias.empty()) {
        std::string_view line = idx.s.substr(end, le - end);
        if (size_t k = line.find("alias:"); k != std::string_view::npos) alias = alias_at(end + k + 6, le);
      }
      prefixes.emplace_back(one_line ? prefix : std::string_view{});
      aliases.emplace_back(alias);
      blocks.push_back(true);
      size_t d = idx.next_do(end);
      return d == kNone ? end : d + 3;
    }
    if (w == "resources") return resources(start, end);
    for (std::string_view v : kVerbWords) {
      if (w == v) {
        verb_route(w, start, end);
        break;
      }
    }
    return end;
  }

  void run() {
    const std::string_view s = idx.s;
    size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (!is_alpha(c) && c != '_') {
        ++i;
        continue;
      }
      if (i > 0) {
        char p = s[i - 1];
        if (is_word_byte(p) || p == '.' || p == ':') {
          ++i;
          continue;
        }
      }
      size_t e = i;
      while (e < s.size() && is_word_byte(s[e])) ++e;
      i = word(s.substr(i, e - i), i, e);
    }
  }
};

}  // namespace

std::optional<std::string_view> quoted_on_line(std::string_view text) {
  TextIndex idx{.s = text};
  return idx.quoted(0);
}

void scan_routes(ElixirParseState& st) {
  // Routes are served by router modules only: a client's get(client, "/x") or a test's
  // get(conn, "/x") declares none.
  if (!is_router(st.source)) return;
  RouteScan scan{.st = st, .idx = TextIndex{.s = st.source}, .prefixes = {}, .aliases = {}, .blocks = {}, .seen = {}};
  scan.run();
}

}  // namespace vesk::parsers::code::elixir
