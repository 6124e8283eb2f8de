// Routes of Scala routing DSLs, found in the raw text: path directives ("path(\"users\")")
// give ANY routes, http4s patterns ("GET -> Root / \"users\" / IntVar(id)") verb routes.
#include <set>

#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::scala {
namespace {

using RouteSeen = std::set<std::pair<std::string, std::string>>;

// Scans the raw source text, not the syntax tree, in two passes that add ROUTE nodes to walk.out.
// The directive pass runs first, then the http4s pass goes over the text once per verb. Both hand
// a verb and a path to add_route, which drops pairs already in the shared RouteSeen set. Since
// plain text is searched, matches inside comments count too.
constexpr size_t kMaxLiteral = 256;
constexpr std::string_view kExtractors[] = {"IntVar", "LongVar", "UUIDVar", "IntPathVar",
                                            "LongPathVar"};

void add_route(std::string_view verb, std::string_view path, RepoId repo, ScalaWalk& walk,
               RouteSeen& seen) {
  // "users" and "/users" become the same path here, before the duplicate check sees them.
  std::string p = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  // The first occurrence of a verb and path makes the node and repeats add nothing; "ANY /users"
  // and "GET /users" are different keys.
  if (!seen.emplace(std::string(verb), p).second) return;
  std::string label = std::string(verb) + " " + p;
  add_node(walk.out, repo, graph::NodeKind::ROUTE, label, label, std::nullopt,
           {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(verb))});
  // back() must still be the node added just above, so nothing may be appended to nodes in
  // between.
  walk.out.nodes.back().confidence = graph::Confidence::Medium;
}

bool path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}
bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// The offset of the first byte after the Unicode white space at `at`.
size_t skip_ws(std::string_view src, size_t at) {
  if (at >= src.size()) return src.size();
  // The trimmed rest is a suffix of src, so the size difference is its offset: with 10 bytes, at 4
  // and two blanks there, 4 bytes remain and the result is 6.
  return src.size() - trim_ws_start(src.substr(at)).size();
}

// Each "path(" gives at most one ANY route. The needle has no left boundary, so "subpath(" matches
// as well, while "pathPrefix(" does not contain it.
void scan_path_directives(std::string_view src, RepoId repo, ScalaWalk& walk, RouteSeen& seen) {
  constexpr std::string_view kNeedle = "path(";
  // Occurrences only move forward, so the next stop character and the next quote found for
  // one stay right for the next while they lie ahead of it: each is searched for once.
  size_t stop = 0, stop_from = 1, quote = 0, quote_from = 1;
  auto next_stop = [&](size_t i) {
    // A cached hit serves i if its search began at or before i and it does not lie behind i. npos
    // is larger than every offset, so a failed search is remembered too and not repeated for each
    // later occurrence.
    if (stop_from > i || stop < i) {
      stop = src.find_first_of("\"\n);{", i);
      stop_from = i;
    }
    return stop;
  };
  auto next_quote = [&](size_t i) {
    if (quote_from > i || quote < i) {
      quote = src.find('"', i);
      quote_from = i;
    }
    return quote;
  };
  size_t from = 0;
  for (size_t at; (at = src.find(kNeedle, from)) != std::string_view::npos;) {
    const size_t p = at + kNeedle.size();
    from = p;
    if (p >= src.size()) continue;
    size_t lit;
    if (src[p] == '"') {
      lit = p + 1;
    } else {
      if (src.size() - p == 1) continue;
      size_t i = next_stop(p + 1);
      // The first stop character decides: path(Segment / "x") reaches the quote and gives x,
      // path(IntNumber) reaches ')' and gives nothing.
      if (i == std::string_view::npos || src[i] != '"') continue;
      lit = i + 1;
    }
    size_t end = next_quote(lit);
    if (end == std::string_view::npos || end == lit || end - lit > kMaxLiteral) continue;
    std::string_view literal = src.substr(lit, end - lit);
    bool ok = true;
    // One byte outside path_char, such as the blank in "a b", rejects the whole literal.
    for (char c : literal) ok = ok && path_char(c);
    if (ok) add_route("ANY", literal, repo, walk, seen);
  }
}

void scan_http4s_routes(std::string_view src, RepoId repo, ScalaWalk& walk, RouteSeen& seen) {
  constexpr std::string_view kVerbs[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
  for (std::string_view verb : kVerbs) {
    // As in the directive scan: the next ')' is searched for once while it lies ahead.
    size_t paren = 0, paren_from = 1;
    auto next_paren = [&](size_t i) {
      if (paren_from > i || paren < i) {
        paren = src.find(')', i);
        paren_from = i;
      }
      return paren;
    };
    const std::string pattern = std::string(verb) + " -> Root";
    size_t from = 0;
    for (size_t at; (at = src.find(pattern, from)) != std::string_view::npos;) {
      size_t i = at + pattern.size();
      // The next search resumes right after the pattern, wherever the path loop below ends.
      from = i;
      std::string path;
      for (;;) {
        i = skip_ws(src, i);
        // Anything but '/' ends the path, for instance "=>" or ":?"; the segments gathered so far
        // are still recorded.
        if (i >= src.size() || src[i] != '/') break;
        i = skip_ws(src, i + 1);
        if (i >= src.size()) break;
        if (src[i] == '"') {
          size_t close = src.find('"', i + 1);
          if (close == std::string_view::npos) break;
          path += '/';
          path += src.substr(i + 1, close - i - 1);
          i = close + 1;
        } else if (ident_start(src[i])) {
          size_t s = i;
          while (i < src.size() && ident_char(src[i])) ++i;
          std::string_view id = src.substr(s, i - s);
          bool extractor = false;
          for (std::string_view e : kExtractors) extractor = extractor || e == id;
          if (!extractor) {
            // A plain name keeps its own text, so userId gives "/:userId". An argument list after
            // it is not skipped, and its '(' ends the path in the next round.
            path += "/:";
            path += id;
            continue;
          }
          path += "/:id";
          size_t j = skip_ws(src, i);
          if (j < src.size() && src[j] == '(') {
            size_t close = next_paren(j + 1);
            // With no ')' ahead, i stays on the '(' and the next round ends the path there.
            i = close == std::string_view::npos ? j : close + 1;
          } else {
            i = j;
          }
        } else {
          break;
        }
      }
      // A bare "GET -> Root" leaves the path empty and is recorded as "/".
      add_route(verb, path.empty() ? "/" : path, repo, walk, seen);
    }
  }
}

}  // namespace

void scan_routes(std::string_view src, RepoId repo, ScalaWalk& walk) {
  // The set lives for one call, so duplicates are dropped within a single source only.
  RouteSeen seen;
  scan_path_directives(src, repo, walk, seen);
  scan_http4s_routes(src, repo, walk, seen);
}

}  // namespace vesk::parsers::code::scala
