// The line-based formats: swaggo comment-tag runs in Go and rswag spec blocks in Ruby. Both
// build annotation blocks that already carry their routes.
#include <algorithm>

#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "openapi/annot_model.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::openapi_annot {
namespace {

// Reads two line-based formats, Go comment tags and Ruby spec blocks, into annotation blocks whose
// routes are already filled in, and then reads those annotations into operations. swaggo_blocks
// groups runs of // lines; rswag_blocks follows nesting by indentation. Both walk the source
// through for_each_line and keep their state in locals captured by the callback. read_swaggo and
// read_rswag later take one annotation at a time and add to the same AnnotatedOp, so the first
// summary and id win.
constexpr std::string_view kVerbs[] = {"get", "put", "post", "head", "patch", "trace", "delete", "options"};

// The comparison is exact and in lower case. Swaggo lowers its method first, while Ruby words are
// tested as written.
bool is_verb(std::string_view w) {
  return std::find(std::begin(kVerbs), std::end(kVerbs), w) != std::end(kVerbs);
}

std::string lower(std::string_view s) { return vesk::text::ascii_lowered(s); }
std::string upper(std::string_view s) { return vesk::text::ascii_uppered(s); }

// Calls f with each line, without its line ending, and a row counted from 0. Text that ends in a
// newline yields one more empty line, and empty text yields a single empty line.
template <class F>
void for_each_line(std::string_view source, F&& f) {
  uint32_t row = 0;
  size_t pos = 0;
  while (pos <= source.size()) {
    size_t nl = source.find('\n', pos);
    std::string_view line = source.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line, row);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
    if (row != UINT32_MAX) ++row;
  }
}

// The returned views point into s, so they must not outlive it.
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && vesk::text::is_ascii_space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !vesk::text::is_ascii_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// With base "/api/v1", the text "/users/{id} [get]" becomes GET /api/v1/users/{id} and the raw
// path stays "/users/{id}". A missing leading slash, missing brackets or an unknown method gives
// nullopt.
std::optional<OpRoute> swaggo_route(std::string_view rest, std::string_view base, uint32_t line) {
  auto w = words_of(rest);
  if (w.size() < 2 || !w[0].starts_with('/')) return std::nullopt;
  // The length test comes first so that a lone "[" cannot pass as both bracket ends. "[]" gets
  // through here and fails as an empty verb.
  if (w[1].size() < 2 || w[1].front() != '[' || w[1].back() != ']') return std::nullopt;
  std::string m = lower(w[1].substr(1, w[1].size() - 2));
  if (!is_verb(m)) return std::nullopt;
  // Slashes are trimmed on both sides of the join, so "/api/" and "/users" give "/api/users". A
  // base of just "/" becomes empty and the route is used as written.
  std::string_view b = base;
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  std::string path;
  if (!b.empty()) {
    std::string_view raw = w[0];
    while (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
    path = fmt::format("{}/{}", b, raw);
  } else {
    path = std::string(w[0]);
  }
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return OpRoute{upper(m), path, std::string(w[0]), line};
}

}  // namespace

// Works in two passes, because the base path tag may stand below the operations it applies to. The
// first such tag in the source is the one used.
std::vector<AnnotationBlock> swaggo_blocks(std::string_view source) {
  std::string base;
  // A separate flag is needed because a base path that comes out empty still counts as found.
  bool based = false;
  for_each_line(source, [&](std::string_view line, uint32_t) {
    if (based) return;
    if (auto tag = parse_comment_tag(line); tag && vesk::text::iequals(std::get<0>(*tag), "basepath")) {
      base = contracts::base_path_of(std::get<1>(*tag));
      based = true;
    }
  });
  std::vector<AnnotationBlock> blocks;
  std::optional<AnnotationBlock> open;
  auto close = [&] {
    // A comment run without a single tag is ordinary prose and is dropped.
    if (open && !open->annotations.empty()) blocks.push_back(std::move(*open));
    open.reset();
  };
  for_each_line(source, [&](std::string_view line, uint32_t row) {
    // A blank line ends the run just as code does.
    if (!vesk::text::trim_start(line).starts_with("//")) {
      close();
      return;
    }
    // The route list is set from the start, though empty, so that extract takes the block's own
    // routes.
    if (!open) open = AnnotationBlock{{}, std::vector<OpRoute>{}, row};
    auto tag = parse_comment_tag(line);
    if (!tag) return;
    auto& [name, rest, text] = *tag;
    // The router tag is also stored as an annotation below, because gate looks for it. A router
    // tag that does not parse thus still passes the gate and is counted as unkeyed.
    if (vesk::text::iequals(name, "router"))
      if (auto r = swaggo_route(rest, base, row)) open->routes->push_back(std::move(*r));
    open->annotations.push_back({name, rest, "", text});
  });
  close();
  return blocks;
}

// Nesting is read from indentation. With path '/users' at column 2 and get at 4, a response at 6
// belongs to get. A line at 4 or less closes the operation, and one at 2 or less also drops the
// path.
std::vector<AnnotationBlock> rswag_blocks(std::string_view source) {
  std::vector<AnnotationBlock> blocks;
  std::optional<std::pair<std::string, size_t>> path;
  std::optional<std::pair<AnnotationBlock, size_t>> op;
  for_each_line(source, [&](std::string_view line, uint32_t row) {
    std::string_view t = vesk::text::trim(line);
    // Blank and comment lines return before the indentation test, so their position cannot close
    // anything.
    if (t.empty() || t[0] == '#') return;
    size_t ind = line.size() - vesk::text::trim_start(line).size();
    if (op && ind <= op->second) {
      blocks.push_back(std::move(op->first));
      op.reset();
    }
    if (path && ind <= path->second) path.reset();
    size_t j = 0;
    auto word_char = [](char c) {
      char l = vesk::text::ascii_lower(c);
      return (l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    while (j < t.size() && word_char(t[j])) ++j;
    if (j == 0 || (t[0] >= '0' && t[0] <= '9')) return;
    // The word must end at a blank or "(", so "path:" and "response.body" are not taken for
    // keywords.
    if (j < t.size() && t[j] != '\t' && t[j] != ' ' && t[j] != '(') return;
    std::string_view word = t.substr(0, j), rest = t.substr(j);
    if (op) {
      if (word == "response" || word == "operationId")
        op->first.annotations.push_back({std::string(word), std::string(rest), "", std::string(t)});
      return;
    }
    auto tokens = tokenize_args(rest);
    // Requires a do outside brackets, which keeps plain calls such as get '/users' inside a test
    // from opening an operation.
    if (std::none_of(tokens.begin(), tokens.end(), [](const ArgToken& k) {
          return k.kind == ArgToken::Kind::Ident && k.text == "do" && k.depth == 0;
        }))
      return;
    if (word == "path") {
      auto first = std::find_if(tokens.begin(), tokens.end(), [](const ArgToken& k) {
        return !(k.kind == ArgToken::Kind::Punct && k.text == "(");
      });
      if (first != tokens.end() && first->kind == ArgToken::Kind::Str && first->text.starts_with('/'))
        path = std::pair{first->text, ind};
      return;
    }
    if (is_verb(word) && path) {
      // The verb goes in as the first annotation, which is where gate looks for it and where
      // read_rswag finds the summary. The path is copied, so the block no longer depends on the
      // path state.
      AnnotationBlock b{{{std::string(word), std::string(rest), "", std::string(t)}},
                        std::vector<OpRoute>{{upper(word), path->first, path->first, row}}, row};
      op = std::pair{std::move(b), ind};
    }
  });
  // An operation still open at the end of the source has no later line to close it.
  if (op) blocks.push_back(std::move(op->first));
  return blocks;
}

void read_swaggo(const Annotation& a, AnnotatedOp& op) {
  std::string name = lower(a.name);
  if (name == "id") {
    auto w = words_of(a.args);
    if (!op.operation_id && !w.empty()) {
      std::string id;
      push_sanitized_chars(id, w[0]);
      op.operation_id = std::move(id);
    }
  } else if (name == "summary") {
    std::string_view t = vesk::text::trim(a.args);
    if (!op.summary && !t.empty()) {
      std::string s;
      push_sanitized_chars(s, t);
      op.summary = std::move(s);
    }
  } else if (name == "success" || name == "failure" || name == "response") {
    auto t = tokenize_args(a.args);
    std::vector<std::string> codes;
    size_t k = 0;
    // Leading codes and commas are consumed up to the brace. "200,201 {array} User" collects 200
    // and 201 and stops with k at "{".
    for (; k < t.size() && t[k].depth == 0 &&
           (t[k].kind == ArgToken::Kind::Ident || (t[k].kind == ArgToken::Kind::Punct && t[k].text == ","));
         ++k) {
      if (t[k].kind != ArgToken::Kind::Ident) continue;
      if (t[k].text == "default") codes.push_back("default");
      else if (auto c = status_code_of(t[k])) codes.push_back(*c);
    }
    std::optional<std::string> type;
    // Expects "{", a word, "}" and a type name. The word "array" turns User into "User[]"; other
    // words leave the name as it is.
    if (k + 3 < t.size() && t[k].kind == ArgToken::Kind::Punct && t[k].text == "{" &&
        t[k + 1].kind == ArgToken::Kind::Ident && t[k + 2].kind == ArgToken::Kind::Punct &&
        t[k + 2].text == "}" && t[k + 3].kind == ArgToken::Kind::Ident)
      type = t[k + 1].text == "array" ? t[k + 3].text + "[]" : t[k + 3].text;
    for (const auto& c : codes) record_response(op, c, type);
  }
}

void read_rswag(const Annotation& a, AnnotatedOp& op) {
  auto t = tokenize_args(a.args);
  auto first_str = [&]() -> std::optional<std::string> {
    for (const auto& k : t)
      if (k.kind == ArgToken::Kind::Str && !k.text.empty()) return k.text;
    return std::nullopt;
  };
  if (is_verb(a.name)) {
    if (!op.summary) op.summary = first_str();
  } else if (a.name == "operationId") {
    if (!op.operation_id) op.operation_id = first_str();
  } else if (a.name == "response") {
    // The first token that is not punctuation decides; later tokens are not tried if it is no
    // status code.
    std::optional<std::string> code;
    for (const auto& k : t)
      if (k.kind != ArgToken::Kind::Punct) {
        code = status_code_of(k);
        break;
      }
    record_response(op, code, std::nullopt);
  }
}

}  // namespace vesk::parsers::code::extractors::openapi_annot
