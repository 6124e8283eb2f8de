// Data-source clients by needle: one row per needle, the first admitted hit of a client name
// declares its node, later rows of that name are not searched.
#include "vesk/parsers/code/extractors/data_sources.hpp"

#include <fmt/format.h>

#include <unordered_set>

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
  code_guard::CodeGuard guard = code_guard::make_code_guard(file_guard);
  (void)path;
  for (const auto& r : DATA_SOURCE_CLIENTS) {
    if (seen.contains(r.name)) continue;
    if (presence && !presence->has(r.needle)) continue;
    for (size_t at = text.find(r.needle); at != std::string_view::npos; at = text.find(r.needle, at + 1)) {
      if (!code_guard::admits(guard, at)) continue;
      seen.insert(r.name);
      std::string qname = fmt::format("data_source:{}", r.name);
      graph::NodeKind kind = NODE_KINDS[static_cast<size_t>(r.kind)];
      graph::NodeId id = graph::node_id(repo, kind, qname);
      out.nodes.push_back({id, repo, graph::Confidence::Medium, {}});
      graph::define(out.nav, id, r.name, qname, kind, file);
      out.edges.push_back({file, id, graph::EdgeCategory::ACCESSES_DATA, graph::Confidence::Medium, {}});
      break;
    }
  }
  if (auto line = code_guard::guard_line("data_sources", guard)) out.lines.push_back(std::move(*line));
  return out;
}

}  // namespace vesk::parsers::code::extractors::data_sources
