// Data-source clients by needle: one row per needle, the first admitted hit of a client name
// declares its node, later rows of that name are not searched. A hit is admitted where the
// file names the client as code (a whole identifier outside comments and strings, in every
// language, a namespace's last word on an import line, a registration call ending in a client
// word) or imports it (inside the path of an import), or a Terraform resource type provisions it,
// never in prose: a licence comment's "Redistribution", a `ResendDelay` field or a
// `PrismaticJoint` class names no client.
#include "vesk/parsers/code/extractors/data_sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "markup.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::data_sources {
namespace {

enum class DataSourceKind : uint8_t { database = 0, cache, blob_store, search_index, email_service };
constexpr graph::NodeKind NODE_KINDS[] = {graph::NodeKind::DATABASE, graph::NodeKind::CACHE,
                                          graph::NodeKind::BLOB_STORE, graph::NodeKind::SEARCH_INDEX,
                                          graph::NodeKind::EMAIL_SERVICE};
static_assert(std::size(NODE_KINDS) == 5);

struct DataSourceRule {
  std::string_view needle;
  DataSourceKind kind;
  std::string_view name;
};

using K = DataSourceKind;
constexpr DataSourceRule DATA_SOURCE_CLIENTS[] = {
    {"pg.", K::database, "postgres"},
    {"psycopg", K::database, "postgres"},
    {"mysql.", K::database, "mysql"},
    {"sqlite", K::database, "sqlite"},
    {"MongoClient", K::database, "mongodb"},
    {"mongoose.", K::database, "mongodb"},
    {"Prisma", K::database, "prisma"},
    {"TypeORM", K::database, "typeorm"},
    {"Sequelize", K::database, "sequelize"},
    {"sqlalchemy", K::database, "sqlalchemy"},
    {"diesel::", K::database, "diesel"},
    {"sqlx::", K::database, "sqlx"},
    {"ActiveRecord", K::database, "activerecord"},
    {"Ecto.Repo", K::database, "ecto"},
    {"gorm.", K::database, "gorm"},
    {"database/sql", K::database, "database_sql"},
    {"Redis", K::cache, "redis"},
    {"redis.", K::cache, "redis"},
    {"Memcached", K::cache, "memcached"},
    {"memcache", K::cache, "memcached"},
    {"S3Client", K::blob_store, "s3"},
    {"boto3.client('s3')", K::blob_store, "s3"},
    {"BlobServiceClient", K::blob_store, "azure_blob"},
    {"google-cloud-storage", K::blob_store, "gcs"},
    {"@google-cloud/storage", K::blob_store, "gcs"},
    {"Elasticsearch", K::search_index, "elasticsearch"},
    {"OpenSearch", K::search_index, "opensearch"},
    {"Algolia", K::search_index, "algolia"},
    {"Meilisearch", K::search_index, "meilisearch"},
    {"Typesense", K::search_index, "typesense"},
    {"SendGrid", K::email_service, "sendgrid"},
    {"Mailgun", K::email_service, "mailgun"},
    {"nodemailer", K::email_service, "nodemailer"},
    {"smtplib", K::email_service, "smtp"},
    {"@aws-sdk/client-ses", K::email_service, "ses"},
    {"postmark", K::email_service, "postmark"},
    {"Resend", K::email_service, "resend"},
};
static_assert(std::size(DATA_SOURCE_CLIENTS) == 37);

bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// The words that make a client's class of its name: "PrismaClient", "MailgunTransport",
// "RedisConnection". Any other word makes another name ("ResendDelay", "PrismaticJoint").
constexpr std::string_view kClientWords[] = {"Adapter", "Cache",     "Client", "Cluster",
                                             "Connection", "Connector", "Store",  "Transport"};

// How a hit sits in its identifier: the whole of it (a version number, "psycopg2", and one
// client word, "RedisClient", belong to the client's name), or the last word of a compound
// one ("StackExchangeRedis": the needle's capital starts a word after a lower-case letter or
// a digit), which names the client only on an import line. A compound that ends in a client
// word ("AddStackExchangeRedisCache") or is a registration call ("AddRedis(") names it
// anywhere; any other word after the needle makes
// another name ("ResendDelay", "PrismaticJoint", "Redistribution"), and so does a hump inside a
// plain word ("canResend" outside an import).
enum class Fit : uint8_t { none, whole, last_word };

bool capital(char c) { return c >= 'A' && c <= 'Z'; }
bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || digit(c); }

// Whether `t` at `at` spells the client word `w` in lower case ("client" of "redis_client").
bool lower_word_at(std::string_view t, size_t at, std::string_view w) {
  if (t.size() - at < w.size()) return false;
  for (size_t i = 0; i < w.size(); ++i)
    if (t[at + i] != (capital(w[i]) ? char(w[i] - 'A' + 'a') : w[i])) return false;
  return true;
}

// A '_' separates words as a hump does: "flask_sqlalchemy" ends in the needle's word (the
// last word of a module path), "redis_client" is the client word after it, and
// "resend_delay" another name.
Fit identifier_fit(std::string_view t, size_t at, std::string_view needle) {
  bool inner = false;
  if (ident_byte(needle.front()) && at > 0 && ident_byte(t[at - 1])) {
    if (t[at - 1] != '_' && (!capital(needle.front()) || !lower_or_digit(t[at - 1]))) return Fit::none;
    inner = true;
  }
  if (!ident_byte(needle.back())) return inner ? Fit::last_word : Fit::whole;
  size_t end = at + needle.size();
  while (end < t.size() && digit(t[end])) ++end;
  auto closes = [&](size_t e) { return e >= t.size() || !ident_byte(t[e]); };
  if (closes(end)) return inner ? Fit::last_word : Fit::whole;
  for (std::string_view w : kClientWords)
    if (t.substr(end, w.size()) == w && closes(end + w.size())) return Fit::whole;
  if (t[end] == '_')
    for (std::string_view w : kClientWords)
      if (lower_word_at(t, end + 1, w) && closes(end + 1 + w.size())) return Fit::whole;
  return Fit::none;
}

// The identifier that ends at `end` (after passing blanks back on the same line), and where it
// starts; empty when another byte comes first.
std::pair<std::string_view, size_t> word_before(std::string_view t, size_t end) {
  while (end > 0 && blank(t[end - 1])) --end;
  size_t start = end;
  while (start > 0 && ident_byte(t[start - 1])) --start;
  return {t.substr(start, end - start), start};
}

bool import_word(std::string_view w) {
  return w == "import" || w == "from" || w == "require" || w == "require_once" || w == "export";
}

std::string_view trimmed(std::string_view l) {
  while (!l.empty() && (blank(l.front()) || l.front() == '\r')) l.remove_prefix(1);
  while (!l.empty() && (blank(l.back()) || l.back() == '\r')) l.remove_suffix(1);
  return l;
}

// A line of a Go import block: an optional alias (`_`, `.` or a name), then the quoted path.
bool import_spec_line(std::string_view l) {
  l = trimmed(l);
  if (l.empty() || l.starts_with("//")) return true;
  size_t i = 0;
  while (i < l.size() && (ident_byte(l[i]) || l[i] == '.')) ++i;
  while (i < l.size() && blank(l[i])) ++i;
  return i < l.size() && (l[i] == '"' || l[i] == '`');
}

constexpr size_t kImportBlockLines = 256;  // a Go import block is searched this far up

// The string literal opening at `open` is the path of an import: `import "x"`, `import a "x"`,
// `from "x"`, `require("x")`, `import("x")`, or a line of a Go `import (` block.
bool import_path(std::string_view t, size_t open) {
  auto [w, start] = word_before(t, open);
  if (import_word(w)) return true;
  if (!w.empty() || (start > 0 && t[start - 1] == '.')) {
    // Go's alias: `import name "x"`, `import _ "x"`, `import . "x"`.
    size_t alias = w.empty() ? start - 1 : start;
    if (import_word(word_before(t, alias).first)) return true;
  }
  size_t p = start;
  if (w.empty() && p > 0 && t[p - 1] == '(') {
    if (auto before = word_before(t, p - 1).first; before == "require" || before == "import") return true;
  }
  // A Go import block: every line from here up to `import (` is an import spec.
  size_t line_start = t.rfind('\n', open == 0 ? 0 : open - 1);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  if (!import_spec_line(t.substr(line_start, open + 1 - line_start))) return false;
  for (size_t n = 0; n < kImportBlockLines && line_start > 0; ++n) {
    size_t end = line_start - 1;
    size_t s0 = t.rfind('\n', end == 0 ? 0 : end - 1);
    s0 = (s0 == std::string_view::npos || end == 0) ? 0 : s0 + 1;
    std::string_view l = trimmed(t.substr(s0, end - s0));
    if (l.starts_with("import") && trimmed(l.substr(6)) == "(") return true;
    if (!import_spec_line(l)) return false;
    line_start = s0;
  }
  return false;
}

// The guard's test for a client needle: code, or the path of an import.
bool in_code_or_import(const code_guard::FileGuard& f, uint64_t offset) {
  if (code_guard::in_code(f, offset)) return true;
  auto it = std::upper_bound(f.spans.begin(), f.spans.end(), offset,
                             [](uint64_t o, const code_guard::NonCodeSpan& s) { return o < s.start; });
  if (it == f.spans.begin()) return false;
  const auto& s = *std::prev(it);
  char q = s.start < f.text.size() ? f.text[s.start] : 0;
  return (q == '"' || q == '\'' || q == '`') && import_path(f.text, s.start);
}

// A registration call that ends in the client's name: `builder.AddRedis("cache")`,
// `app.UseStackExchangeRedis<T>()` (the identifier begins with Add or Use and a capital and
// is called right after the needle).
bool registration_call(std::string_view t, size_t at, std::string_view needle) {
  size_t start = at;
  while (start > 0 && ident_byte(t[start - 1])) --start;
  std::string_view head = t.substr(start, at - start);
  if (!(head.starts_with("Add") || head.starts_with("Use")) || head.size() < 3) return false;
  if (head.size() > 3 && !capital(head[3])) return false;
  size_t end = at + needle.size();
  while (end < t.size() && digit(t[end])) ++end;
  return end < t.size() && (t[end] == '(' || t[end] == '<');
}

// The first identifier of the trimmed line holding `at`.
std::string_view first_word_of_line(std::string_view t, size_t at) {
  size_t s = t.rfind('\n', at == 0 ? 0 : at - 1);
  s = (s == std::string_view::npos || at == 0) ? 0 : s + 1;
  while (s < t.size() && blank(t[s])) ++s;
  size_t e = s;
  while (e < t.size() && ident_byte(t[e])) ++e;
  return t.substr(s, e - s);
}

bool import_line_word(std::string_view w) {
  return import_word(w) || w == "use" || w == "using" || w == "package";
}

// A module needle ("pg.", "redis.") is a variable's member access as often as the module's:
// it counts only where the file also imports the module, as code (`import redis`,
// `from redis import x`, Java's `import ...redis...`) or as an import path (`require('pg')`,
// `"github.com/redis/go-redis/v9"` in a Go import block).
bool module_imported(std::string_view t, std::string_view module, code_guard::FileGuard& f) {
  for (size_t at = t.find(module); at != std::string_view::npos; at = t.find(module, at + 1)) {
    if (at > 0 && ident_byte(t[at - 1])) continue;
    size_t end = at + module.size();
    if (end < t.size() && ident_byte(t[end])) continue;
    if (code_guard::in_code(f, at)) {
      if (import_line_word(first_word_of_line(t, at))) return true;
    } else if (in_code_or_import(f, at)) {
      return true;
    }
  }
  return false;
}

// "pg.", "mysql.", ...: a lowercase module name and the dot of a member access.
bool module_needle(std::string_view n) {
  if (n.size() < 2 || n.back() != '.') return false;
  return std::all_of(n.begin(), n.end() - 1, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

void add_client(DataSourceExtraction& out, std::unordered_set<std::string_view>& seen,
                const DataSourceRule& r, graph::NodeId file, graph::RepoId repo) {
  seen.insert(r.name);
  std::string qname = fmt::format("data_source:{}", r.name);
  graph::NodeKind kind = NODE_KINDS[static_cast<size_t>(r.kind)];
  graph::NodeId id = graph::node_id(repo, kind, qname);
  out.nodes.push_back({id, repo, graph::Confidence::Medium, {}});
  graph::define(out.nav, id, r.name, qname, kind, file);
  out.edges.push_back({file, id, graph::EdgeCategory::ACCESSES_DATA, graph::Confidence::Medium, {}});
}

// Words of a Terraform resource type that are another spelling of a client's name.
constexpr std::pair<std::string_view, std::string_view> kResourceSpellings[] = {
    {"postgresql", "postgres"}, {"memcache", "memcached"}};

// The first row of the client a word of a resource type names ("redis" of
// google_redis_instance, "opensearch" of aws_opensearch_domain); none for any other word.
const DataSourceRule* client_named(std::string_view word) {
  for (const auto& [spelling, name] : kResourceSpellings)
    if (word == spelling) word = name;
  for (const auto& r : DATA_SOURCE_CLIENTS)
    if (r.name == word) return &r;
  return nullptr;
}

// Terraform provisions a store by a resource block, `resource "google_redis_instance" "cart"`:
// the type's words after its provider name the client. Only a block in code counts, never a
// comment or a string that merely holds the type; a type names one client at most.
std::vector<const DataSourceRule*> terraform_clients(std::string_view t, const code_guard::FileGuard& f) {
  std::vector<const DataSourceRule*> out;
  for (size_t at = t.find("resource"); at != std::string_view::npos; at = t.find("resource", at + 1)) {
    if (first_word_of_line(t, at) != "resource" || (at > 0 && ident_byte(t[at - 1]))) continue;
    if (!code_guard::in_code(f, at)) continue;
    size_t open = at + 8;
    while (open < t.size() && blank(t[open])) ++open;
    if (open >= t.size() || t[open] != '"') continue;
    size_t close = t.find('"', open + 1);
    size_t line_end = t.find('\n', open);
    if (close == std::string_view::npos || close > line_end) continue;
    std::string_view type = t.substr(open + 1, close - open - 1);
    size_t cut = type.find('_');
    if (cut == std::string_view::npos) continue;
    for (std::string_view rest = type.substr(cut + 1); !rest.empty();) {
      size_t us = rest.find('_');
      if (const DataSourceRule* r = client_named(rest.substr(0, us))) {
        out.push_back(r);
        break;
      }
      rest = us == std::string_view::npos ? std::string_view{} : rest.substr(us + 1);
    }
  }
  return out;
}

}  // namespace

std::span<const std::string_view> data_source_needles() {
  static const std::vector<std::string_view> kList = [] {
    std::vector<std::string_view> out;
    for (const auto& r : DATA_SOURCE_CLIENTS) out.push_back(r.needle);
    return out;
  }();
  return kList;
}

DataSourceExtraction extract(std::string_view text, std::string_view path, graph::NodeId file,
                             graph::RepoId repo, code_guard::FileGuard& file_guard,
                             const NeedlePresence* presence) {
  DataSourceExtraction out;
  std::unordered_set<std::string_view> seen;
  // Rust and Python files share the file's guard; the other languages get rules of their own.
  code_guard::FileGuard own = code_guard::make_every_language_guard(text, path);
  code_guard::CodeGuard guard =
      code_guard::make_code_guard(code_guard::ordinary_rules_cover(path) ? file_guard : own);
  markup::FileMarkup markup(text, path);
  for (const auto& r : DATA_SOURCE_CLIENTS) {
    if (seen.contains(r.name)) continue;
    if (presence && !presence->has(r.needle)) continue;
    for (size_t at = text.find(r.needle); at != std::string_view::npos; at = text.find(r.needle, at + 1)) {
      const Fit fit = identifier_fit(text, at, r.needle);
      if (fit == Fit::none) continue;
      if (fit == Fit::last_word && !import_line_word(first_word_of_line(text, at)) &&
          !registration_call(text, at, r.needle))
        continue;
      if (!code_guard::admits(guard, at, in_code_or_import)) continue;
      if (markup.contains(at)) {
        ++guard.dropped;  // a template's text, counted with the guard's drops
        continue;
      }
      if (module_needle(r.needle) &&
          !module_imported(text, r.needle.substr(0, r.needle.size() - 1), *guard.file))
        break;
      add_client(out, seen, r, file, repo);
      break;
    }
  }
  if (path.ends_with(".tf"))
    for (const DataSourceRule* r : terraform_clients(text, *guard.file))
      if (!seen.contains(r->name)) add_client(out, seen, *r, file, repo);
  if (auto line = code_guard::guard_line("data_sources", guard)) out.lines.push_back(std::move(*line));
  return out;
}

}  // namespace vesk::parsers::code::extractors::data_sources
