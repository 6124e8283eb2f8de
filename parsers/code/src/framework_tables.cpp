// Shared framework tables: data entities, Spring Data stores, built-in JVM types,
// infrastructure roles and intra-file call edges.
#include "vesk/parsers/code/framework_tables.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::parsers::code {
namespace {

struct StoreRow {
  std::string_view base;
  std::string_view store;
};
constexpr StoreRow kSpringDataBases[] = {
    {"Repository", "sql"},
    {"CrudRepository", "sql"},
    {"JpaRepository", "sql"},
    {"PagingAndSortingRepository", "sql"},
    {"JpaSpecificationExecutor", "sql"},
    {"ReactiveCrudRepository", "sql"},
    {"ReactiveSortingRepository", "sql"},
    {"R2dbcRepository", "sql"},
    {"CoroutineCrudRepository", "sql"},
    {"CoroutineSortingRepository", "sql"},
    {"MongoRepository", "nosql"},
    {"ReactiveMongoRepository", "nosql"},
};
static_assert(std::size(kSpringDataBases) == 12);

constexpr std::string_view kKotlinBuiltins[] = {
    "Int",  "Any",   "Map",    "Set",     "Long",    "Char",       "Byte",
    "Unit", "List",  "Float",  "Short",   "Array",   "Double",     "Boolean",
    "Nothing", "MutableMap", "MutableSet", "Collection", "MutableList",
};
static_assert(std::size(kKotlinBuiltins) == 19);

constexpr std::string_view kJavaBuiltins[] = {
    "Long",   "Byte",    "Float",   "Short",     "String",     "Object",     "Double",
    "Number", "Integer", "Boolean", "Character", "BigDecimal", "BigInteger", "CharSequence",
};
static_assert(std::size(kJavaBuiltins) == 14);

struct RoleRow {
  std::string_view type;
  std::string_view role;
};
constexpr RoleRow kIacRoles[] = {
    {"aws_ecs_service", "service"},
    {"aws_apprunner_service", "service"},
    {"google_cloud_run_service", "service"},
    {"azurerm_container_group", "service"},
    {"aws_lambda_function", "service"},
    {"google_cloudfunctions_function", "service"},
    {"azurerm_function_app", "service"},
    {"aws_ecr_repository", "image"},
    {"google_artifact_registry_repository", "image"},
    {"docker_image", "image"},
    {"kubernetes_deployment", "deployment"},
    {"kubernetes_service", "service"},
    {"kubernetes_cron_job", "cronjob"},
    {"kubernetes_cron_job_v1", "cronjob"},
    {"kubernetes_config_map", "configmap"},
    {"kubernetes_secret", "secret"},
    {"aws_secretsmanager_secret", "secret"},
    {"kubernetes_ingress", "ingress"},
    {"kubernetes_ingress_v1", "ingress"},
    {"aws_lb", "ingress"},
};
static_assert(std::size(kIacRoles) == 20);

bool in(std::span<const std::string_view> list, std::string_view name) {
  for (std::string_view s : list) {
    if (s == name) return true;
  }
  return false;
}

// Calls known to compute a value from a callback: array and iterable methods, promises and the
// thunks deferred computations are made of and run by (`Effect.sync(() => …)`, `runSync`),
// reactive values, contexts, timers, servers. Sorted, for the search below.
constexpr std::string_view kValueFromCallback[] = {
    "catch", "createContext", "createServer", "customRef", "effectScope", "every", "filter",
    "finally", "find", "findIndex", "findLast", "findLastIndex", "flatMap", "forEach", "from",
    "fromEntries", "groupBy", "keyBy", "listen", "map", "mapKeys", "mapValues", "omitBy",
    "partition", "pickBy", "promise", "readonly", "reduce", "reduceRight", "ref", "runPromise",
    "runSync", "setInterval", "setTimeout", "shallowReactive", "shallowRef", "some", "sort",
    "sortBy", "succeed", "suspend", "sync", "then", "times", "toRef", "toSorted", "toValue",
    "tryPromise"};
static_assert(std::is_sorted(std::begin(kValueFromCallback), std::end(kValueFromCallback)));

// Library calls known to build a value from the callback they are given: table and relation
// declarations of a query builder, instances made of a comparison, mock servers, memoised and
// fetched hook values. Sorted.
constexpr std::string_view kValueBuilders[] = {
    "fromCompare", "fromEquals", "mysqlTable", "pgTable", "pgView", "relations", "setupServer",
    "setupWorker", "sqliteTable", "useAsyncData", "useLazyAsyncData", "useMemo", "useState"};
static_assert(std::is_sorted(std::begin(kValueBuilders), std::end(kValueBuilders)));

// Calls known to return the function they are given, or one made of it: component and function
// wrappers, memoised callbacks and selectors, action and thunk creators, reducers, error-catching
// handler wrappers, class factories, mock functions. Sorted.
constexpr std::string_view kFunctionFromCallback[] = {
    "$constructor", "ViteSSG", "asyncHandler", "cache", "cacheStringFunction", "callbackify",
    "catchAsync", "connect", "createAction", "createAsyncThunk", "createDraftSafeSelector",
    "createGlobalState", "createMiddleware", "createReducer", "createSelector",
    "createSharedComposable", "curry", "debounce", "deprecate", "dual", "dynamic", "eventHandler",
    "fn", "fnUntraced", "forwardRef", "handler", "implement", "memo", "memoize", "memoizeOne",
    "middy", "observer", "once", "promisify", "reactify", "throttle", "unstable_cache",
    "useCallback", "useDebounceFn", "useEffectEvent", "useEvent", "useThrottleFn", "wrap",
    "wrapAsync"};
static_assert(std::is_sorted(std::begin(kFunctionFromCallback), std::end(kFunctionFromCallback)));

// `withRouter`, `wrapHandler`, `defineComponent`, `mockImplementation`: a word then a capital.
bool starts_word(std::string_view name, std::string_view word) {
  return name.size() > word.size() && name.starts_with(word) && name[word.size()] >= 'A' &&
         name[word.size()] <= 'Z';
}

}  // namespace

graph::Cell table_cell_json(std::string_view table, std::string_view orm, std::string_view by) {
  json::Writer w;
  w.begin_object().field("orm", orm).field("table", table);
  if (!by.empty()) w.field("by", by);
  w.end_object();
  return graph::json_cell(graph::CellType::CODE, w.take());
}

std::string data_entity_qname(std::string_view store, std::string_view name) {
  return fmt::format("data_entity:{}:{}", store, name);
}

std::optional<std::string_view> spring_data_store(std::string_view type_name) {
  for (const StoreRow& row : kSpringDataBases) {
    if (row.base == type_name) return row.store;
  }
  return std::nullopt;
}

bool is_kotlin_builtin_type(std::string_view name) { return in(kKotlinBuiltins, name); }
bool is_java_builtin_type(std::string_view name) { return in(kJavaBuiltins, name); }

std::string iac_resource_role(std::string_view resource_type) {
  for (const RoleRow& row : kIacRoles) {
    if (eq_ignore_ascii_case_long(row.type, resource_type)) return std::string(row.role);
  }
  return std::string(resource_type);
}

std::string infra_qname(std::string_view role, std::string_view name) {
  return fmt::format("infra:{}:{}", role, name);
}

graph::Edge intra_file_call_edge(std::string_view language, graph::NodeId from,
                                 graph::NodeId to, uint32_t line) {
  code_domain::Evidence ev;
  ev.emitter = fmt::format("parser:{}", language);
  ev.rule = "intra_file";
  ev.line = line;
  ev.basis = code_domain::EvidenceBasis::site;
  graph::Edge edge{from, to, graph::EdgeCategory::CALLS, graph::Confidence::Strong,
                   {}};
  return std::move(edge).with_cell(code_domain::to_cell(ev));
}

bool computes_value_from_callback(std::string_view callee) {
  if (callee.ends_with("I18nProvider")) return true;  // polyglotI18nProvider(locale => …)
  // Reactive values and watchers: computed, computedAsync, reactive, reactiveComputed, watch,
  // watchPausable, …
  for (std::string_view word : {"computed", "reactive", "watch"})
    if (callee.starts_with(word) &&
        (callee.size() == word.size() || (callee[word.size()] >= 'A' && callee[word.size()] <= 'Z')))
      return true;
  return std::binary_search(std::begin(kValueFromCallback), std::end(kValueFromCallback), callee) ||
         builds_value_from_callback(callee);
}

bool builds_value_from_callback(std::string_view callee) {
  return std::binary_search(std::begin(kValueBuilders), std::end(kValueBuilders), callee);
}

bool computes_value_from_base(std::string_view callee) {
  return callee == "produce" || callee == "createNextState" || callee == "produceWithPatches";
}

bool names_database_module(std::string_view spec) {
  // npm packages of database clients and query builders, by their package name. Sorted.
  static constexpr std::string_view kPackages[] = {
      "@libsql/client", "@mikro-orm/core", "@neondatabase/serverless", "@planetscale/database",
      "@prisma/client", "@upstash/redis", "@vercel/kv", "@vercel/postgres", "better-sqlite3", "dexie",
      "drizzle-orm", "ioredis", "knex", "kysely", "lowdb", "mongodb", "mongoose", "mysql", "mysql2",
      "nedb", "objection", "pg", "pg-promise", "postgres", "pouchdb", "redis", "sequelize",
      "sequelize-typescript", "sqlite", "sqlite3", "typeorm"};
  static_assert(std::is_sorted(std::begin(kPackages), std::end(kPackages)));
  // What a module of the repository holding the handle is called; a cache is a store of the same
  // kind (`cache.delete(key)`).
  static constexpr std::string_view kModules[] = {"cache",    "database", "db",     "drizzle",
                                                  "knex",     "kysely",   "mongo",  "mongodb",
                                                  "mongoose", "prisma",   "redis",  "sequelize",
                                                  "sqlite"};
  static_assert(std::is_sorted(std::begin(kModules), std::end(kModules)));
  const bool local = spec.starts_with('.') || spec.starts_with("@/") || spec.starts_with("~/") ||
                     spec.starts_with('#') || spec.starts_with('/');
  if (!local) {
    // The package name: `@scope/name` or `name`, before any sub-path.
    size_t cut = spec.find('/');
    if (spec.starts_with('@') && cut != std::string_view::npos) cut = spec.find('/', cut + 1);
    std::string_view package = spec.substr(0, cut);
    if (std::binary_search(std::begin(kPackages), std::end(kPackages), package)) return true;
    // A workspace package named as a database module (`@acme/db`, `@documenso/prisma`).
    if (!package.starts_with('@') || cut != std::string_view::npos) return false;
  }
  // The module's own name: its last part without extension or a `.server` / `.client` mark, the
  // folder's for an `index`.
  std::string_view rest = spec;
  for (int i = 0; i < 2 && !rest.empty(); ++i) {
    size_t slash = rest.rfind('/');
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    for (std::string_view ext : {".ts", ".tsx", ".js", ".mjs", ".cjs", ".mts", ".cts"})
      if (last.ends_with(ext)) {
        last.remove_suffix(ext.size());
        break;
      }
    for (std::string_view mark : {".server", ".client"})
      if (last.ends_with(mark)) last.remove_suffix(mark.size());
    if (last == "index" && slash != std::string_view::npos) {
      rest = rest.substr(0, slash);
      continue;
    }
    return std::binary_search(std::begin(kModules), std::end(kModules), vesk::text::ascii_lowered(last));
  }
  return false;
}

bool returns_value_builder(std::string_view callee) {
  for (std::string_view db : {"pg", "mysql", "sqlite", "singlestore"})
    if (callee.size() == db.size() + 12 && callee.starts_with(db) && callee.ends_with("TableCreator")) return true;
  return false;
}

bool returns_function_given(std::string_view object, std::string_view callee) {
  if (callee == "lazy") return object.empty() || object == "React";  // not `z.lazy(() => schema)`
  if (callee == "connect") return object.empty();  // `connect(map)(Card)`, not `db.connect(cb)`
  for (std::string_view word : {"with", "wrap", "define", "mock"})
    if (starts_word(callee, word)) return true;
  return std::binary_search(std::begin(kFunctionFromCallback), std::end(kFunctionFromCallback),
                            callee);
}

bool member_call_builds_value(std::string_view object, std::string_view member) {
  if (returns_function_given(object, member)) return false;
  if (object == "Object" && member == "assign") return false;  // returns the object it is given
  // Triggers and subscriptions (`functions.https.onRequest(…)`, `emitter.onDidChange(…)`) return
  // a handler or a disposable: nothing tells which.
  return !starts_word(member, "on");
}

}  // namespace vesk::parsers::code
