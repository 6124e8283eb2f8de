// The endpoint base fold. Every map that shapes the result is ordered, so the result never
// depends on the iteration order of the records' hash maps.
#include "build/endpoint_bases.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "build/owner_qualify.hpp"
#include "vesk/code_domain/routes.hpp"

namespace vesk::engine::build::grafts {
namespace {

namespace services = parsers::code::extractors::services;

// A name seen once, or always with one value, keeps it; two values leave nothing for good.
using LiteralMap = std::map<std::string, std::optional<std::string>, std::less<>>;
// An entry has three states: absent, one value, or empty after a conflict. Noting `a`, `b`, `a`
// for one name leaves it empty, because the third call finds no value to compare and does not set
// one again.
void note_literal(LiteralMap& m, const std::string& name, const std::string& value) {
  auto [it, fresh] = m.try_emplace(name, value);
  if (!fresh && it->second && *it->second != value) it->second.reset();
}

// The default comparison goes by file, then line, then expression. The fold sorts by it, and that
// order decides which unresolved expression is reported and which entry stands for a path.
struct BaseEntry {
  std::string file;
  uint32_t line = 0;
  std::string expr;
  auto operator<=>(const BaseEntry&) const = default;
};

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// A Dart string literal's text with interpolations written "${…}", or none when the expr is
// not one whole literal.
std::optional<std::string> dart_literal(std::string_view e) {
  bool raw = !e.empty() && e[0] == 'r';
  std::string_view body = raw ? e.substr(1) : e;
  if (body.size() < 2) return std::nullopt;
  char q = body.front();
  if ((q != '"' && q != '\'') || body.back() != q) return std::nullopt;
  std::string_view content = body.substr(1, body.size() - 2);
  // The same quote inside means more than one literal, as in `'a' + 'b'`, whose first and last
  // characters alone look like a whole one. An escaped quote is turned down as well.
  if (content.find(q) != std::string_view::npos) return std::nullopt;
  if (raw) return std::string(content);
  static constexpr std::string_view kElided = "${\xE2\x80\xA6}";
  std::string out;
  for (size_t i = 0; i < content.size();) {
    char c = content[i];
    if (c == '$' && i + 1 < content.size() && content[i + 1] == '{') {
      // Braces are counted so that an interpolation holding its own pair, such as `${f({})}`, ends
      // at the outer one. If it never closes, the rest of the literal is taken as part of it.
      int depth = 0;
      size_t j = i + 1;
      for (; j < content.size(); ++j) {
        if (content[j] == '{') ++depth;
        if (content[j] == '}' && --depth == 0) break;
      }
      out += kElided;
      i = j < content.size() ? j + 1 : content.size();
    } else if (c == '$' && i + 1 < content.size() && ident_start(content[i + 1])) {
      size_t j = i + 1;
      while (j < content.size() && ident_char(content[j])) ++j;
      // The name is replaced by the same marker as the braced form, so `$host/api` becomes
      // `${…}/api` and later checks need to look for `${` only.
      out += kElided;
      i = j;
    } else if (c == '\\') {
      // The character after a backslash is copied without being looked at, so an escaped dollar
      // sign starts no interpolation. With a backslash at the very end `i` goes one past the size,
      // which still ends the loop.
      if (i + 1 < content.size()) out += content[i + 1];
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Gives paths one spelling for comparison: `/api/` becomes `/api`. A path of slashes alone, or one
// with an interpolation left in it, gives none.
std::optional<std::string> trimmed_path(std::string_view url) {
  auto p = code_domain::split_url(url).path;
  if (!p) return std::nullopt;
  while (!p->empty() && p->back() == '/') p->pop_back();
  if (p->empty() || p->find("${") != std::string::npos) return std::nullopt;
  return p;
}

// Gathers every value the key may stand for and accepts a path only if all that have one agree.
// Hosts play no part: two constants with different hosts and the paths `/api` and `/api/` still
// give `/api`.
BuilderBase resolve_builder_key(const services::ConstTable& t, const std::string& key) {
  std::vector<std::pair<std::string, std::string>> candidates;  // (constant name, value)
  for (auto& v : services::lookup_constant_ref(t, key)) candidates.emplace_back(key, std::move(v));
  // The leading dot keeps the match on whole name parts: key `Api.base` finds `Config.Api.base`
  // but not `MyApi.base`.
  const std::string suffix = "." + key;
  for (const auto& [name, value] : t.values)
    if (name.ends_with(suffix)) candidates.emplace_back(name, value);
  // Each value of a conflicting constant becomes a candidate, so the conflict matters only if the
  // paths differ.
  for (const auto& [name, values] : t.conflicts)
    if (name.ends_with(suffix))
      for (const auto& v : values) candidates.emplace_back(name, v);
  std::set<std::string> paths, sources;
  for (const auto& [name, value] : candidates) {
    auto p = trimmed_path(value);
    if (!p) continue;
    paths.insert(*p);
    // Only pinned constants are named as sources. The sets also absorb a constant found both by
    // lookup and by suffix.
    if (t.pinned.contains(name)) sources.insert(name);
  }
  BuilderBase b;
  b.key = key;
  if (paths.size() == 1) {
    b.path = *paths.begin();
    b.sources.assign(sources.begin(), sources.end());
  }
  return b;
}

OwnerKey owner_key(const std::vector<std::string>& owners, const std::optional<std::string>& file) {
  if (!file) return std::nullopt;
  auto o = owner_of(owners, *file);
  return o ? OwnerKey(std::string(*o)) : std::nullopt;
}

}  // namespace

BaseOutcome base_from_url(std::string_view text, std::vector<std::string> sources) {
  BaseOutcome out;
  // Text that is neither a URL with a scheme nor an absolute path keeps the default kind,
  // Rejected.
  if (text.find("://") == std::string_view::npos && !text.starts_with("/")) return out;
  auto parts = code_domain::split_url(text);
  std::optional<std::string> path = parts.path;
  // A host without a path counts as the root, which the trimming below turns into NoPrefix: the
  // base is known and adds nothing. That differs from Rejected, where the base could not be read.
  if (!path && parts.host) path = "/";
  if (!path) return out;
  while (!path->empty() && path->back() == '/') path->pop_back();
  if (path->empty()) {
    out.kind = BaseKind::NoPrefix;
    return out;
  }
  if (path->find("${") != std::string::npos) return out;
  out.kind = BaseKind::Base;
  out.path = std::move(*path);
  out.sources = std::move(sources);
  return out;
}

std::optional<std::pair<std::string, std::string>> method_owner_names(const graph::CodeNav& nav,
                                                                      graph::NodeId id) {
  if (graph::kind_of(nav, id) != graph::NodeKind::METHOD) return std::nullopt;
  auto parent = graph::parent_of(nav, id);
  if (!parent || graph::kind_of(nav, *parent) == graph::NodeKind::MODULE) return std::nullopt;
  const std::string* cls = graph::name_of(nav, *parent);
  const std::string* method = graph::name_of(nav, id);
  if (!cls || !method) return std::nullopt;
  return std::pair{*cls, *method};
}

// Runs in phases because a literal may be declared in a later record than the client that names
// it, so all are collected before any base is decided. Client bases and builder methods are then
// resolved apart from each other, and the last phase depends on the builder keys found in the
// third.
EndpointBaseFold fold_endpoint_bases(const rpc_needles::LanguageGroups& groups,
                                     const services::ConstTable& t,
                                     const std::vector<ProjectRootEntry>& projects) {
  EndpointBaseFold out;
  out.owners = owner_roots(projects);

  // Phase 1: Dio bases and the literals they may name, per owner of Dart files.
  std::map<OwnerKey, std::vector<BaseEntry>> entries;
  std::map<OwnerKey, LiteralMap> owner_literals;
  LiteralMap repo_literals;
  for (const auto& [lang, records] : groups)
    for (const auto& r : records) {
      // Looks through the facts first, so that records without a base or literal skip the search
      // for their file and owner.
      bool relevant = false;
      for (const auto& [id, facts] : r.nav.facts)
        for (const auto& f : facts)
          relevant |= std::holds_alternative<graph::FactClientBase>(f) ||
                      std::holds_alternative<graph::FactValueLiteral>(f);
      if (!relevant) continue;
      auto file = module_file(r);
      if (!file || !file->ends_with(".dart")) continue;
      OwnerKey owner = owner_key(out.owners, file);
      for (const auto& [id, facts] : r.nav.facts)
        for (const auto& f : facts) {
          if (const auto* base = std::get_if<graph::FactClientBase>(&f); base && base->via == "dio")
            entries[owner].push_back({*file, base->line, base->expr});
          if (const auto* lit = std::get_if<graph::FactValueLiteral>(&f)) {
            // Noted twice, since a name may have one value within an owner and still conflict
            // across the repository.
            note_literal(owner_literals[owner], lit->name, lit->value);
            note_literal(repo_literals, lit->name, lit->value);
          }
        }
    }

  // Phase 2: one decision per owner.
  for (auto& [owner, list] : entries) {
    // The facts come from hash maps in no fixed order. Sorting makes the outcome repeatable and
    // brings equal entries together, which `unique` needs to drop them.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    const std::string label = owner.value_or(".");
    std::optional<std::string> unresolved;
    std::map<std::string, OwnerBase> found;  // path -> first entry giving it
    for (const auto& e : list) {
      BaseOutcome o;
      std::string_view x = e.expr;
      // An expression that opens and closes with a quote is read as a literal. If `dart_literal`
      // refuses it, `o` stays Rejected and no name lookup follows.
      bool literal = !x.empty() && (x[0] == '"' || x[0] == '\'' ||
                                    (x[0] == 'r' && x.size() > 1 && (x[1] == '"' || x[1] == '\'')));
      if (literal && (x.back() == '"' || x.back() == '\'')) {
        if (auto text = dart_literal(x)) o = base_from_url(*text, {});
      } else {
        std::vector<std::string> names = {e.expr};
        std::vector<std::string_view> parts;
        for (size_t s = 0; s <= x.size();) {
          size_t d = x.find('.', s);
          if (d == std::string_view::npos) d = x.size();
          parts.push_back(x.substr(s, d - s));
          s = d + 1;
        }
        // A longer chain is also tried by its last two parts: `app.Config.url` is looked up as
        // written, then as `Config.url`.
        if (parts.size() >= 3)
          names.push_back(std::string(parts[parts.size() - 2]) + "." + std::string(parts.back()));
        const LiteralMap* maps[] = {&owner_literals[owner], &repo_literals};
        bool decided = false;
        for (const LiteralMap* m : maps) {
          for (const auto& n : names)
            if (auto it = m->find(n); it != m->end()) {
              // A name found with conflicting values decides too, as Rejected. The search then
              // stops, so neither the repository's literals nor the constants can override what
              // the owner's own files leave open.
              o = it->second ? base_from_url(*it->second, {}) : BaseOutcome{};
              decided = true;
              break;
            }
          if (decided) break;
        }
        if (!decided) {
          if (auto v = services::constant_table_get(t, e.expr)) {
            o = base_from_url(*v, services::pinned_names_in_template(t, "${" + e.expr + "}"));
          } else if (e.expr.size() >= 8 && x.ends_with(".baseUrl")) {
            o.kind = BaseKind::Copy;
          }
        }
      }
      if (o.kind == BaseKind::Rejected) {
        if (!unresolved) unresolved = e.expr;
      } else if (o.kind == BaseKind::Base) {
        found.try_emplace(o.path, OwnerBase{o.path, e.expr, o.sources});
      }
    }
    // One unresolved expression is enough to leave the owner without a base, even if others gave a
    // path. An owner whose entries are all NoPrefix or Copy gets neither a base nor a reason.
    if (unresolved) {
      out.unprefixed[label] = "unresolved base " + *unresolved;
    } else if (found.size() == 1) {
      out.client_bases[owner] = found.begin()->second;
    } else if (found.size() > 1) {
      std::string joined;
      for (const auto& [p, b] : found) joined += (joined.empty() ? "" : ",") + p;
      out.unprefixed[label] = "bases disagree on " + joined;
    }
  }

  // Phase 3: URL-builder methods, each distinct key resolved once.
  std::unordered_map<std::string, BuilderBase> resolved;
  for (const auto& [lang, records] : groups)
    for (const auto& r : records) {
      std::vector<std::pair<graph::NodeId, std::string>> pairs;
      for (const auto& [id, facts] : r.nav.facts)
        for (const auto& f : facts)
          if (const auto* p = std::get_if<graph::FactUrlPrefix>(&f)) pairs.emplace_back(id, p->key);
      if (pairs.empty()) continue;
      // Sorted by node and key, so the first pair to claim a slot does not depend on the hash
      // map's order.
      std::sort(pairs.begin(), pairs.end());
      OwnerKey owner = owner_key(out.owners, module_file(r));
      for (const auto& [id, key] : pairs) {
        auto names = method_owner_names(r.nav, id);
        if (!names) continue;
        auto hit = resolved.find(key);
        if (hit == resolved.end()) hit = resolved.emplace(key, resolve_builder_key(t, key)).first;
        auto [slot, fresh] = out.builder_bases.try_emplace({names->first, names->second, owner}, hit->second);
        // Methods of the same class name, method name and owner share a slot. If their results
        // differ, the path is cleared and stays so, because later calls never fill it. The slot is
        // a copy, so the cached result keeps its path.
        if (!fresh && (!slot->second.path || !(slot->second == hit->second))) slot->second.path.reset();
      }
    }

  // Phase 4: which owners define each builder method.
  if (!out.builder_bases.empty()) {
    std::set<std::pair<std::string, std::string>> wanted;
    // The owner is left out of the pair, so that methods of the same names are found under other
    // owners too, also when they carry no URL prefix fact.
    for (const auto& [k, b] : out.builder_bases) wanted.emplace(std::get<0>(k), std::get<1>(k));
    for (const auto& [lang, records] : groups)
      for (const auto& r : records) {
        // The outer optional tells whether the owner was looked up yet, and an inner none is a
        // valid answer meaning no owner. The lookup runs once per record, and only if a wanted
        // method turns up.
        std::optional<OwnerKey> owner;
        for (const auto& [id, kind] : r.nav.kinds) {
          if (kind != graph::NodeKind::METHOD) continue;
          auto names = method_owner_names(r.nav, id);
          if (!names || !wanted.contains(*names)) continue;
          if (!owner) owner = owner_key(out.owners, module_file(r));
          out.builder_owners[*names].insert(*owner);
        }
      }
  }
  return out;
}

std::vector<std::string> endpoint_base_lines(const EndpointBaseFold& fold, std::string_view repo) {
  std::vector<std::string> out;
  for (const auto& [label, reason] : fold.unprefixed)
    out.push_back(fmt::format("[endpoint-base] project {} not prefixed: {} repo={}", label, reason, repo));
  return out;
}

}  // namespace vesk::engine::build::grafts
