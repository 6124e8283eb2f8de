// tRPC callers: calls through server-side caller variables (bound to createCaller or a caller
// factory) and through the client proxies api, client and trpc; plus the client-call test.
#include <algorithm>
#include <map>

#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/extractors/trpc.hpp"

namespace vesk::parsers::code::extractors::trpc {
namespace {


// Finds calls to tRPC procedures and emits one graph node per dotted path plus one anchor per
// call. extract_callers first rules out texts that cannot hold a call, then builds the code mask,
// works out which variables hold a server-side caller, and passes both to find_client_calls. Mask,
// names and offsets all refer to the same text, so they must be built from it together. The scans
// are lexical: they know identifiers, dots and brackets, but no scopes, so a name counts
// throughout the text.
size_t ident_end(std::string_view s, size_t i) {
  if (i >= s.size() || !is_name_start(s[i])) return i;
  size_t j = i + 1;
  while (j < s.size() && is_name(s[j])) ++j;
  return j;
}

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

bool is_ident_start_at(std::string_view s, const std::vector<uint8_t>& mask, size_t i) {
  // A non-zero mask byte lies in a string or comment. The look at the previous byte rejects the
  // middle of a name and a member, so in "x.api" the name api does not start a chain.
  if (i >= s.size() || !is_name_start(s[i]) || mask[i] != 0) return false;
  return i == 0 || !(is_name(s[i - 1]) || s[i - 1] == '.');
}

// Up to five member names after `i`; returns the names and the offset after the last one.
std::pair<std::vector<std::string_view>, size_t> member_chain(std::string_view s, size_t i) {
  std::vector<std::string_view> names;
  // Five is one more than find_client_calls accepts, so an overlong chain shows up as too long
  // instead of being cut to a valid length.
  while (names.size() < 5) {
    size_t k = skip_blanks(s, i);
    if (k >= s.size() || s[k] != '.') break;
    k = skip_blanks(s, k + 1);
    size_t e = ident_end(s, k);
    // A dot with no name after it ends the chain, and i still points behind the last whole name.
    if (e == k) break;
    names.push_back(s.substr(k, e - k));
    i = e;
  }
  return {names, i};
}

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// A caller chain holding one of these names at any position is not a procedure call.
constexpr std::string_view CALLER_EXCLUDED[] = {"useUtils",     "useContext",         "useQueries",
                                                "createCaller", "useSuspenseQueries", "createCallerFactory"};
// A proxy chain must end in one of these; that last name is the client method and is left out of
// the path.
constexpr std::string_view PROXY_ENDINGS[] = {"query",           "mutate",           "useQuery",
                                              "useMutation",     "useSubscription",  "useSuspenseQuery",
                                              "useInfiniteQuery"};
constexpr std::string_view PROXY_EXCLUDED[] = {"useContext", "useQueries", "useUtils", "useSuspenseQueries"};

// One assignment whose value starts with an identifier. The chain holds that identifier and up to
// five members; called means a '(' follows the chain, and called_twice that another follows the
// first argument list, as in createCallerFactory(router)(ctx).
struct CallerDecl {
  std::string name;
  std::vector<std::string> chain;
  bool called = false, called_twice = false;
};

// Tested on the byte before an '=', to tell an assignment from the tail of +=, <=, != or ==.
bool is_operator(char c) { return std::string_view("=!<>+-*/%&|^?").find(c) != npos; }

std::vector<CallerDecl> declarations(std::string_view s, const std::vector<uint8_t>& mask) {
  std::vector<CallerDecl> out;
  size_t i = 0;
  while (i < s.size()) {
    if (!is_ident_start_at(s, mask, i)) {
      ++i;
      continue;
    }
    size_t e = ident_end(s, i);
    std::string_view id = s.substr(i, e - i);
    size_t next = e;
    bool keyword = false;
    std::string_view name = id;
    // Plain assignments such as x = make() are collected as well; a keyword only moves the name to
    // the next identifier.
    if (id == "let" || id == "var" || id == "const") {
      size_t k = e;
      if (k >= s.size() || !is_blank(s[k])) {
        i = e;
        continue;
      }
      k = skip_blanks(s, k);
      size_t e2 = ident_end(s, k);
      if (e2 == k) {
        i = e;
        continue;
      }
      name = s.substr(k, e2 - k);
      keyword = true;
      next = e2;
    }
    size_t k = skip_blanks(s, next);
    size_t eq = npos;
    // A colon is read as a type annotation only after a keyword, since elsewhere it may follow an
    // object key. The search then stays on the line and passes over arrows: in "const c: () => T =
    // make(x)" the second '=' is taken.
    if (k < s.size() && s[k] == ':' && keyword) {
      for (size_t j = k + 1; j < s.size(); ++j) {
        if (s[j] == '\n' || s[j] == ';') break;
        if (mask[j] == 0 && s[j] == '=' && !is_operator(s[j - 1]) &&
            !(j + 1 < s.size() && (s[j + 1] == '=' || s[j + 1] == '>'))) {
          eq = j;
          break;
        }
      }
    } else if (k < s.size() && s[k] == '=' && (k == 0 || !is_operator(s[k - 1])) &&
               !(k + 1 < s.size() && (s[k + 1] == '=' || s[k + 1] == '>'))) {
      eq = k;
    }
    if (eq == npos) {
      i = next;
      continue;
    }
    size_t v = skip_blanks(s, eq + 1);
    // The blank after await is required, so a name such as awaiting is not cut apart.
    if (s.substr(v).starts_with("await") && v + 5 < s.size() && is_blank(s[v + 5]))
      v = skip_blanks(s, v + 5);
    size_t ve = ident_end(s, v);
    if (ve > v && mask[v] == 0) {
      CallerDecl d;
      d.name = std::string(name);
      d.chain.emplace_back(s.substr(v, ve - v));
      auto [names, after] = member_chain(s, ve);
      for (auto n : names) d.chain.emplace_back(n);
      size_t p = skip_blanks(s, after);
      if (p < s.size() && s[p] == '(') {
        d.called = true;
        int depth = 0;
        for (size_t j = p; j < s.size(); ++j) {
          // Brackets inside strings and comments must not count, or the end of the argument list
          // would be misplaced.
          if (mask[j] != 0) continue;
          char c = s[j];
          if (c == '(' || c == '[' || c == '{') ++depth;
          else if ((c == ')' || c == ']' || c == '}') && --depth == 0) {
            size_t q = skip_blanks(s, j + 1);
            d.called_twice = q < s.size() && s[q] == '(';
            break;
          }
        }
      }
      out.push_back(std::move(d));
    }
    // Going on right after the '=' scans the value too, so "a = b = make()" records both a and b.
    i = eq + 1;
  }
  return out;
}

// Resolves names in three passes, each using the list before it, so the order of declarations in
// the text does not matter. With f = createCallerFactory, make = f(appRouter) and c = make(ctx), f
// joins the factories, make the makers, and c is the one caller returned.
std::vector<std::string> caller_names(std::string_view s, const std::vector<uint8_t>& mask) {
  auto decls = declarations(s, mask);
  auto in = [](const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  std::vector<std::string> factories{"createCallerFactory"};
  for (const auto& d : decls)
    if (!d.called && d.chain.back() == "createCallerFactory") factories.push_back(d.name);
  std::vector<std::string> makers{"createCaller"};
  for (const auto& d : decls) {
    // A factory called once gives a maker; called twice it gives a caller, which the last pass
    // picks up.
    if (d.called && !d.called_twice &&
        (d.chain.back() == "createCallerFactory" || (d.chain.size() == 1 && in(factories, d.chain[0]))))
      makers.push_back(d.name);
    else if (!d.called && d.chain.size() >= 2 && d.chain.back() == "createCaller")
      makers.push_back(d.name);
  }
  std::vector<std::string> callers;
  for (const auto& d : decls) {
    if (!d.called) continue;
    if ((d.chain.size() == 1 && in(makers, d.chain[0])) ||
        (d.chain.size() >= 2 && d.chain.back() == "createCaller") ||
        (d.called_twice && (d.chain.back() == "createCallerFactory" ||
                            (d.chain.size() == 1 && in(factories, d.chain[0])))))
      callers.push_back(d.name);
  }
  // find_client_calls looks names up by binary search and depends on this order.
  std::sort(callers.begin(), callers.end());
  callers.erase(std::unique(callers.begin(), callers.end()), callers.end());
  return callers;
}

constexpr std::string_view kProxies[] = {"trpc", "api", "client"};
constexpr std::string_view kCreateCaller = "createCaller";

bool mentions_proxy(std::string_view s, const NeedlePresence* needles = nullptr) {
  return std::any_of(std::begin(kProxies), std::end(kProxies),
                     [&](std::string_view p) { return holds(needles, s, p); });
}

}  // namespace

// Expects callers sorted and mask built from s. Each result carries the offset of the chain's
// first identifier, not that of the procedure name.
std::vector<TrpcCall> find_client_calls(std::string_view s, const std::vector<uint8_t>& mask,
                                        const std::vector<std::string>& callers) {
  std::vector<TrpcCall> out;
  size_t i = 0;
  while (i < s.size()) {
    if (!is_ident_start_at(s, mask, i)) {
      ++i;
      continue;
    }
    size_t e = ident_end(s, i);
    std::string_view id = s.substr(i, e - i);
    bool is_caller = std::binary_search(callers.begin(), callers.end(), id);
    bool is_proxy = id == "api" || id == "client" || id == "trpc";
    if (!is_caller && !is_proxy) {
      i = e;
      continue;
    }
    auto [names, after] = member_chain(s, e);
    size_t p = skip_blanks(s, after);
    bool paren = p < s.size() && s[p] == '(';
    auto join = [&](size_t n) {
      std::string path;
      for (size_t k = 0; k < n; ++k) {
        if (k) path += '.';
        path += names[k];
      }
      return path;
    };
    // The caller test goes first, so a caller variable that is itself named api or client follows
    // the caller rules.
    if (is_caller) {
      bool ok = paren && !names.empty() && names.size() <= 4 &&
                std::none_of(names.begin(), names.end(),
                             [](std::string_view n) { return listed(CALLER_EXCLUDED, n); });
      // The whole chain is the path: caller.post.byId( gives "post.byId".
      if (ok) out.push_back({join(names.size()), i, true});
    } else {
      bool ok = paren && names.size() >= 2 && names.size() <= 4 && listed(PROXY_ENDINGS, names.back()) &&
                std::none_of(names.begin(), names.end() - 1,
                             [](std::string_view n) { return listed(PROXY_EXCLUDED, n); });
      // The ending is dropped, so trpc.post.byId.useQuery( also gives "post.byId"; the minimum of
      // two names keeps the path from being empty.
      if (ok) out.push_back({join(names.size() - 1), i, false});
    }
    // The scan resumes before the '(', so calls nested in the arguments are found as well.
    i = names.empty() ? e : after;
  }
  return out;
}

namespace {

// True when some proxy name is followed, past blanks, by '.': a proxy chain starts only there.
bool proxy_member_follows(std::string_view s) {
  // This looks at raw text, strings and comments included, so it may let too much through but does
  // not lose a real chain; find_client_calls decides.
  for (std::string_view p : kProxies)
    for (size_t at = s.find(p); at != npos; at = s.find(p, at + 1)) {
      size_t j = skip_blanks(s, at + p.size());
      if (j < s.size() && s[j] == '.') return true;
    }
  return false;
}

}  // namespace

// These are the texts extract_callers asks about through its needle set, so a needle added to its
// checks has to be added here too.
void append_caller_needles(std::vector<std::string_view>& out) {
  for (auto p : kProxies) out.push_back(p);
  out.push_back(kCreateCaller);
  for (auto e : PROXY_ENDINGS) out.push_back(e);
}

TrpcExtraction extract_callers(std::string_view text, graph::NodeId file, graph::RepoId repo,
                               const NeedlePresence* needles) {
  TrpcExtraction out;
  bool has_create = holds(needles, text, kCreateCaller);
  // Without a caller variable only proxy chains count: a proxy name, then (past blanks) a
  // member chain ending in one of the proxy endings, written out in the text.
  if (!has_create && !(mentions_proxy(text, needles) &&
                       std::any_of(std::begin(PROXY_ENDINGS), std::end(PROXY_ENDINGS),
                                   [&](std::string_view e) { return holds(needles, text, e); }) &&
                       proxy_member_follows(text)))
    return out;
  auto mask = code_mask(text);
  std::vector<std::string> callers;
  if (has_create) callers = caller_names(text, mask);
  // Keyed by qualified name: two calls of post.byId share one node and add two anchors.
  std::map<std::string, graph::NodeId> made;
  LineIndex rows = make_line_index(text);
  for (const auto& c : find_client_calls(text, mask, callers)) {
    std::string qname = "rpc_call:" + c.path;
    auto it = made.find(qname);
    if (it == made.end()) {
      graph::NodeId id = graph::node_id(repo, graph::NodeKind::RPC_CALL, qname);
      out.nodes.push_back({id, repo, graph::Confidence::Medium, {}});
      graph::define(out.nav, id, c.path, qname, graph::NodeKind::RPC_CALL, file);
      it = made.emplace(qname, id).first;
    }
    out.anchors.push_back({it->second, line_of_offset(rows, c.offset)});
    // This counts calls made through caller variables, not the variables.
    if (c.via_caller) ++out.callers;
  }
  return out;
}

bool has_trpc_client_calls(std::string_view text) {
  if (!mentions_proxy(text)) return false;
  // With no caller names given, only proxy chains can make this true.
  return !find_client_calls(text, code_mask(text), {}).empty();
}

}  // namespace vesk::parsers::code::extractors::trpc
