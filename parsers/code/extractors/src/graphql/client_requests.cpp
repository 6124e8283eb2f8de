// GraphQL requests of Go and .NET clients: "NewRequest(" of the machinebox package under its
// import alias, and `new GraphQLRequest` / `new GraphQLHttpRequest` of GraphQL.Client with
// the document as constructor argument or as the initializer's `Query` member.
#include <algorithm>

#include "graphql/scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

constexpr std::string_view kMachinebox = "\"github.com/machinebox/graphql\"";
constexpr std::string_view kDotnetTypes[] = {"GraphQLRequest", "GraphQLHttpRequest"};
// A bracket walk that does not start where the file's own walk passed (it starts inside
// what that walk took for a literal or comment) looks this far at most.
constexpr size_t kRequestStrayWalk = 64 * 1024;


size_t skip_request_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// ---- Go ----

std::vector<std::string> machinebox_aliases(std::string_view s) {
  std::vector<std::string> out;
  size_t prev = 0, line_start = 0;
  for (size_t at = find_text(s, kMachinebox); at != npos; at = find_text(s, kMachinebox, at + kMachinebox.size())) {
    if (size_t lf = s.substr(prev, at - prev).rfind('\n'); lf != npos) line_start = prev + lf + 1;
    prev = at;
    std::string_view rest = vesk::text::trim(s.substr(line_start, at - line_start));
    if (rest.starts_with("import") && (rest.size() == 6 || is_blank(rest[6])))
      rest = vesk::text::trim(rest.substr(6));
    std::string alias;
    if (rest.empty()) alias = "graphql";
    else if (rest == ".") alias = ".";
    else if (rest == "_" || !is_identifier(rest)) continue;
    else alias = std::string(rest);
    if (std::find(out.begin(), out.end(), alias) == out.end()) out.push_back(std::move(alias));
  }
  return out;
}

// The document of a request whose argument list starts at `i`: a raw or double-quoted
// literal that the first argument is made of.
std::optional<std::string> go_document(std::string_view s, size_t i) {
  i = skip_request_blanks(s, i);
  if (i >= s.size()) return std::nullopt;
  std::string text;
  size_t end = 0;
  if (s[i] == '`') {
    size_t close = s.find('`', i + 1);
    if (close == npos) return std::nullopt;
    text = std::string(s.substr(i + 1, close - i - 1));
    end = close + 1;
  } else if (s[i] == '"') {
    auto read = read_double_quoted(s, i + 1);
    if (!read) return std::nullopt;
    text = std::move(read->first);
    end = read->second;
  } else {
    return std::nullopt;
  }
  end = skip_request_blanks(s, end);
  if (end >= s.size() || (s[end] != ',' && s[end] != ')')) return std::nullopt;
  return text;
}

void go_requests(std::string_view s, code_guard::CodeGuard& guard, std::vector<ClientRequest>& out,
                 RequestCounts& counts) {
  for (const auto& alias : machinebox_aliases(s)) {
    std::string pattern = alias == "." ? "NewRequest(" : alias + ".NewRequest(";
    LineCursor lines{s};
    for (size_t at = find_text(s, pattern); at != npos; at = find_text(s, pattern, at + pattern.size())) {
      if (at > 0 && (is_name(s[at - 1]) || s[at - 1] == '.')) continue;
      if (lines.commented(at) || !code_guard::admits(guard, at)) continue;
      out.push_back({at, go_document(s, at + pattern.size())});
      ++counts.machinebox;
    }
  }
}

// ---- .NET ----

// The file's bracket walk, from its start, with C# literals and comments stepped over. For
// every opener it passes: its closer (none when unclosed), and for a '{' the value of its
// first top-level "Query =" member. A walk from any opener it passed takes the same steps,
// so one pass answers every request of the file.
struct BracketWalk {
  struct Open {
    size_t at;
    size_t close = npos;
    size_t query = npos;  // '{' only
  };
  std::vector<Open> opens;  // by offset

  void run(std::string_view s, size_t from, size_t limit) {
    struct Frame {
      size_t index;
      bool member_start;
    };
    std::vector<Frame> stack;
    auto top_start = [&](bool on) {
      if (!stack.empty()) stack.back().member_start = on && s[opens[stack.back().index].at] == '{';
    };
    for (size_t i = from; i < limit;) {
      char c = s[i];
      if (may_open_literal(c)) {
        auto [skipped, end] = skip_csharp_literal_or_comment(s, s.size(), i);
        if (skipped) {
          if (c != '/') top_start(false);  // a comment keeps a member's start, a literal ends it
          i = std::max(end, i + 1);
          continue;
        }
      }
      if (c == '(' || c == '[' || c == '{') {
        top_start(false);
        opens.push_back({i});
        stack.push_back({opens.size() - 1, c == '{'});
      } else if (c == ')' || c == ']' || c == '}') {
        if (!stack.empty()) {
          opens[stack.back().index].close = i;
          stack.pop_back();
          top_start(false);
        }
      } else if (c == ',') {
        top_start(true);
      } else if (!is_blank(c)) {
        if (!stack.empty() && stack.back().member_start) {
          Open& o = opens[stack.back().index];
          if (o.query == npos) o.query = query_value(s, i);
        }
        top_start(false);
      }
      ++i;
    }
  }

  // After "Query", blanks, '=' (not "=="), blanks: the value's position.
  static size_t query_value(std::string_view s, size_t i) {
    if (s.substr(i, 5) != "Query") return npos;
    size_t k = skip_request_blanks(s, i + 5);
    if (k >= s.size() || s[k] != '=' || (k + 1 < s.size() && s[k + 1] == '=')) return npos;
    return skip_request_blanks(s, k + 1);
  }

  const Open* find(size_t at) const {
    auto it = std::lower_bound(opens.begin(), opens.end(), at, [](const Open& o, size_t v) { return o.at < v; });
    return it != opens.end() && it->at == at ? &*it : nullptr;
  }
};

struct DotnetWalks {
  std::string_view s;
  std::optional<BracketWalk> file;
  BracketWalk stray;
  // The walk result for the opener at `at`.
  BracketWalk::Open at(size_t pos) {
    if (!file) {
      file.emplace();
      file->run(s, 0, s.size());
    }
    if (const auto* o = file->find(pos)) return *o;
    stray.opens.clear();
    stray.run(s, pos, std::min(s.size(), pos + kRequestStrayWalk));
    return stray.opens.front();
  }
};

bool no_ident_around(std::string_view s, size_t at, size_t len) {
  return (at == 0 || !is_name(s[at - 1])) && (at + len >= s.size() || !is_name(s[at + len]));
}

// `new`, blanks and a namespace prefix before the type name at `at`.
bool constructed(std::string_view s, size_t at) {
  size_t i = at;
  while (i > 0 && s[i - 1] == '.') {
    size_t k = i - 1;
    while (k > 0 && is_name(s[k - 1])) --k;
    if (k == i - 1) return false;
    i = k;
  }
  return new_before(s, i);
}

std::optional<std::string> dotnet_document(std::string_view s, size_t name_end, DotnetWalks& walks) {
  std::optional<std::string> text;
  size_t i = skip_request_blanks(s, name_end);
  if (i < s.size() && s[i] == '(') {
    size_t v = skip_request_blanks(s, i + 1);
    if (s.substr(v, 5) == "query") {
      size_t k = skip_request_blanks(s, v + 5);
      if (k < s.size() && s[k] == ':') v = skip_request_blanks(s, k + 1);
    }
    CsString arg = read_csharp_string(s, v, s.size());
    if (arg.kind == CsString::Kind::Text) {
      size_t k = skip_request_blanks(s, arg.end);
      if (k < s.size() && (s[k] == ',' || s[k] == ')')) text = std::move(arg.text);
    }
    BracketWalk::Open args = walks.at(i);
    if (args.close == npos) return std::nullopt;
    i = skip_request_blanks(s, args.close + 1);
  }
  if (i < s.size() && s[i] == '{') {
    BracketWalk::Open init = walks.at(i);
    if (init.query != npos) text = keep_if_followed_by_separator(read_csharp_string(s, init.query, s.size()), s);
  }
  return text;
}

bool names_dotnet_client(std::string_view s) {
  constexpr std::string_view kNamespace = "GraphQL.Client";
  for (size_t at = find_text(s, kNamespace); at != npos; at = find_text(s, kNamespace, at + 1))
    if (no_ident_around(s, at, kNamespace.size())) return true;
  return false;
}

void dotnet_requests(std::string_view s, code_guard::CodeGuard& guard, std::vector<ClientRequest>& out,
                     RequestCounts& counts) {
  if (!names_dotnet_client(s)) return;
  DotnetWalks walks{s, std::nullopt, {}};
  for (auto type : kDotnetTypes) {
    LineCursor lines{s};
    for (size_t at = find_text(s, type); at != npos; at = find_text(s, type, at + type.size())) {
      if (!no_ident_around(s, at, type.size()) || !constructed(s, at)) continue;
      if (lines.commented(at) || !code_guard::admits(guard, at)) continue;
      out.push_back({at, dotnet_document(s, at + type.size(), walks)});
      ++counts.graphql_client;
    }
  }
}

}  // namespace

std::vector<ClientRequest> client_requests(std::string_view s, code_guard::CodeGuard& guard, RequestCounts& counts,
                                           const NeedlePresence* needles) {
  std::vector<ClientRequest> out;
  if (find_present(s, kMachinebox, needles) != npos) go_requests(s, guard, out, counts);
  if (find_present(s, "GraphQL.Client", needles) != npos) dotnet_requests(s, guard, out, counts);
  std::stable_sort(out.begin(), out.end(),
                   [](const ClientRequest& a, const ClientRequest& b) { return a.offset < b.offset; });
  return out;
}

}  // namespace vesk::parsers::code::extractors::graphql
