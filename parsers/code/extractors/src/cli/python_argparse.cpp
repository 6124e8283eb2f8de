// Python argparse commands: the program name of `ArgumentParser(prog="x")` and subcommands
// of `subparsers.add_parser("x")`, bound to the function a `set_defaults(func=...)` names,
// chained on the call or later on the variable holding the subparser.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "cli/cli_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

constexpr std::string_view kChained = ".set_defaults";

// The argument range of the call whose `(` follows `at` after white space.
std::optional<ArgRange> call_after(std::string_view text, const BracketIndex& brackets,
                                   size_t at) {
  size_t k = skip_white(text, at);
  if (k >= text.size() || text[k] != '(') return std::nullopt;
  return brackets.at(k, kBracketLimit);
}

// One assignment of an `add_parser` result to a variable, found again when `set_defaults` is
// called on that variable.
struct SubparserVariable {
  size_t offset;
  bool made;
  // Index into the result list, meaningful only when `made` is true. An index stays valid while
  // the list grows, which a pointer wouldn't.
  size_t record;
};

}  // namespace

std::vector<PendingDeclaration> python_argparse(std::string_view text, const Spans& spans,
                                                const Names& top) {
  std::vector<PendingDeclaration> out;
  BracketIndex brackets(text, spans);
  std::vector<std::pair<size_t, bool>> hits;  // (offset, is ArgumentParser)
  for (size_t p : find_word_outside_spans(text, spans, 0, text.size(), "ArgumentParser"))
    hits.emplace_back(p, true);
  for (size_t p : find_word_outside_spans(text, spans, 0, text.size(), "add_parser"))
    hits.emplace_back(p, false);
  // The two searches are merged into text order, so each variable's entries come out sorted by
  // offset for the binary search below.
  std::sort(hits.begin(), hits.end());
  auto record = [&](size_t at, std::string name) {
    out.push_back({at, CliDeclaration{std::nullopt, 0, std::move(name), CliFramework::argparse}});
  };

  // Per variable, its subparser entries in offset order.
  std::unordered_map<std::string, std::vector<SubparserVariable>> variables;
  for (auto [p, parser] : hits) {
    if (parser) {
      auto r = call_after(text, brackets, p + 14);
      if (!r) continue;
      auto prog = keyword_literal_argument(text, spans, r->first, r->second, "prog", '=');
      // A name that matches a top-level function or class is refused; the same test applies to
      // subcommands.
      if (prog && !top.contains(*prog)) record(p, std::move(*prog));
      continue;
    }
    if (p == 0 || text[p - 1] != '.') continue;
    // Moves to the start of the receiver, so for `p = self.subs.add_parser(` the assigned name is
    // looked for before `self`.
    size_t chain = p - 1;
    while (chain > 0 && (ident_byte(text[chain - 1]) || text[chain - 1] == '.')) --chain;
    auto variable = assigned_name_before(text, chain);
    bool made = false;
    if (auto r = call_after(text, brackets, p + 10)) {
      auto name = first_literal_argument(text, r->first, r->second);
      if (!name) name = keyword_literal_argument(text, spans, r->first, r->second, "name", '=');
      if (name && !top.contains(*name)) {
        made = true;
        record(p, std::move(*name));
        // The chained call must follow the closing bracket directly; it then binds the handler of
        // the record just added.
        if (text.substr(r->second + 1, kChained.size()) == kChained)
          if (auto d = call_after(text, brackets, r->second + 1 + kChained.size()))
            out.back().declaration.handler = set_defaults_handler(text, spans, d->first, d->second);
      }
    }
    // Stored even when no command was recorded, so that a later `set_defaults` doesn't reach back
    // to an older subparser of the same variable. Then the index has no meaning, and may have
    // wrapped around on an empty list, but `made` keeps it from being used.
    if (variable) variables[std::move(*variable)].push_back({p, made, out.size() - 1});
  }

  for (size_t s : find_word_outside_spans(text, spans, 0, text.size(), "set_defaults")) {
    if (s == 0 || text[s - 1] != '.') continue;
    size_t v = s - 1;
    while (v > 0 && ident_byte(text[v - 1])) --v;
    auto entries = variables.find(std::string(text.substr(v, s - 1 - v)));
    if (entries == variables.end()) continue;
    const auto& list = entries->second;
    // Takes the latest assignment before the call: with `p` assigned at 100 and 300, a
    // `set_defaults` at 200 belongs to the one at 100.
    auto it = std::lower_bound(list.begin(), list.end(), s, [](const SubparserVariable& e, size_t at) {
      return e.offset < at;
    });
    if (it == list.begin()) continue;
    --it;
    // The first handler found is kept, whether chained or from an earlier call.
    if (!it->made || out[it->record].declaration.handler) continue;
    auto r = call_after(text, brackets, s + 12);
    if (!r) continue;
    if (auto handler = set_defaults_handler(text, spans, r->first, r->second)) {
      out[it->record].declaration.handler = std::move(handler);
      // The declaration moves to the call that binds its handler, so the list may no longer be in
      // offset order.
      out[it->record].position = s;
    }
  }
  number_lines(text, out);
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
