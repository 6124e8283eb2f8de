#include "vesk/code_domain/redact.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "vesk/code_domain/test_case.hpp"

namespace vesk::code_domain {
namespace redact_test {

struct Case {
  const char* name;
  const char* in;
  const char* want;
  uint64_t count;
};

// Builds test secrets at run time so no token-shaped literal sits in the sources.
std::string fake(std::string_view prefix, size_t n, char fill = 'a') {
  return std::string(prefix) + std::string(n, fill);
}

void expect_cases(std::span<const Case> cases, Redacted (*redacts)(std::string_view) = redact) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Redacted r = redacts(c.in);
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.count, c.count);
  }
}

TEST(Redact, Table) {
  const Case kCases[] = {
      {"clean", "nothing to see here", "nothing to see here", 0},
      {"key block", "a\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\nb",
       "a\n***\nb", 1},
      {"two key blocks",
       "-----BEGIN PRIVATE KEY-----x-----END PRIVATE KEY-----|-----BEGIN EC PRIVATE KEY-----y"
       "-----END EC PRIVATE KEY-----",
       "***|***", 2},
      {"unclosed key block", "keep -----BEGIN OPENSSH PRIVATE KEY-----\nabc", "keep ***", 1},
      {"certificate kept", "-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----",
       "-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----", 0},
      {"url user and password", "see https://bob:hunter2@db.io/x now", "see https://***@db.io/x now",
       1},
      {"url user only kept", "git https://bob@db.io/x", "git https://bob@db.io/x", 0},
      {"url at in userinfo", "postgres://u:p@ss@h:5432/d", "postgres://***@h:5432/d", 1},
      {"bearer", "Authorization: Bearer abcdefgh12345678", "Authorization: Bearer ***", 1},
      {"basic", "Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic ***", 1},
      {"basic words kept", "uses basic authentication", "uses basic authentication", 0},
      {"password amp", "x?password=hunter2&next=1", "x?password=***&next=1", 1},
      {"quoted value", "DB_PASSWORD: \"s3cr3t\"", "DB_PASSWORD: \"***\"", 1},
      {"dashed key spaces", "x-api-key = abc123", "x-api-key = ***", 1},
      {"double equals kept", "tokens==1", "tokens==1", 0},
      {"path separator kept", "token::Kind", "token::Kind", 0},
      {"already masked", "password=***", "password=***", 0},
      {"not secret named", "user=bob", "user=bob", 0},
      {"dash starts a word", "a-token=xyz", "a-token=***", 1},
      {"arrow operator", "'secret' => 'v'", "'secret' => '***'", 1},
      {"colon equals", "TOKEN := abc", "TOKEN := ***", 1},
  };
  expect_cases(kCases);
}

// A secret-named read keeps its key and code as written and loses the literal it falls back
// on; a call without a default is code, not a value.
TEST(Redact, ReadDefaults) {
  const Case kCases[] = {
      {"python getenv default", "DB_PASSWORD = os.getenv(\"DB_PASSWORD\", \"hunter2\")",
       "DB_PASSWORD = os.getenv(\"DB_PASSWORD\", \"***\")", 1},
      {"getenv without default", "PW = os.getenv('MAIL_PASSWD')", "PW = os.getenv('MAIL_PASSWD')", 0},
      {"secret store call", "DB_PASSWORD = get_secret('db')", "DB_PASSWORD = get_secret('db')", 0},
      {"call without literal", "TOKEN = load_token(path)", "TOKEN = load_token(path)", 0},
      {"indexer", "DB_PASSWORD = os.environ[\"DB_PASSWORD\"]", "DB_PASSWORD = os.environ[\"DB_PASSWORD\"]", 0},
      {"environ get", "password = os.environ.get('PW', 'hunter2')", "password = os.environ.get('PW', '***')", 1},
      {"read key names the secret", "url = os.getenv(\"DB_PASSWORD\", \"hunter2\")",
       "url = os.getenv(\"DB_PASSWORD\", \"***\")", 1},
      {"python or", "TOKEN = os.environ.get(\"TOKEN\") or \"hunter2\"",
       "TOKEN = os.environ.get(\"TOKEN\") or \"***\"", 1},
      {"node nullish", "const conn = process.env.DB_PASSWORD ?? \"hunter2\";",
       "const conn = process.env.DB_PASSWORD ?? \"***\";", 1},
      {"node or in object", "{ password: process.env.DB_PASSWORD || 'hunter2' }",
       "{ password: *** || '***' }", 2},
      {"java property", "String u = System.getProperty(\"db.password\", \"hunter2\");",
       "String u = System.getProperty(\"db.password\", \"***\");", 1},
      {"spring value", "@Value(\"${db.password:hunter2}\")", "@Value(\"${db.password:***}\")", 1},
      {"dotnet generic", "var p = _config.GetValue<string>(\"DbPassword\", \"hunter2\");",
       "var p = _config.GetValue<string>(\"DbPassword\", \"***\");", 1},
      {"kotlin elvis", "val t = System.getenv(\"API_TOKEN\") ?: \"hunter2\"",
       "val t = System.getenv(\"API_TOKEN\") ?: \"***\"", 1},
      {"ruby fetch", "ENV.fetch(\"API_TOKEN\", \"hunter2\")", "ENV.fetch(\"API_TOKEN\", \"***\")", 1},
      {"ruby indexer or", "ENV[\"API_TOKEN\"] || \"hunter2\"", "ENV[\"API_TOKEN\"] || \"***\"", 1},
      {"php env helper", "'password' => env('DB_PASSWORD', 'hunter2'),",
       "'password' => env('DB_PASSWORD', '***'),", 1},
      {"php getenv elvis", "$p = getenv('DB_PASSWORD') ?: 'hunter2';", "$p = getenv('DB_PASSWORD') ?: '***';", 1},
      {"rust unwrap_or", "env::var(\"DB_PASSWORD\").unwrap_or(\"hunter2\".into())",
       "env::var(\"DB_PASSWORD\").unwrap_or(\"***\".into())", 1},
      {"empty default kept", "'password' => env('DB_PASSWORD', ''),", "'password' => env('DB_PASSWORD', ''),", 0},
      {"clean read kept", "LOG_LEVEL = os.getenv(\"LOG_LEVEL\", \"debug\")",
       "LOG_LEVEL = os.getenv(\"LOG_LEVEL\", \"debug\")", 0},
      {"masked default kept", "PW = os.getenv(\"PW\", \"***\")", "PW = os.getenv(\"PW\", \"***\")", 0},
      {"multi-line call", "API_TOKEN = os.getenv(\n    \"API_TOKEN\",\n    \"hunter2\",\n)",
       "API_TOKEN = os.getenv(\n    \"API_TOKEN\",\n    \"***\",\n)", 1},
      {"phrase with a space", "Uses secret key: hunter2", "Uses secret key: ***", 1},
      {"phrase api key", "The API key = abc123 works", "The API key = *** works", 1},
      {"phrase private key", "private  key: \"k1\"", "private  key: \"***\"", 1},
      {"phrase with a hyphen", "access-token: abc", "access-token: ***", 1},
      {"phrase access token", "access token: abc", "access token: ***", 1},
      {"public key kept", "public key: ssh-ed25519", "public key: ssh-ed25519", 0},
      {"primary key kept", "primary key: id", "primary key: id", 0},
  };
  expect_cases(kCases);
}

TEST(Redact, VendorTokensAndJwtAtWordStarts) {
  std::string gh = fake("ghp_", 24);
  EXPECT_EQ(redact("t " + gh + " end").text, "t *** end");
  EXPECT_EQ(redact("/" + gh).text, "/***");
  EXPECT_EQ(redact("=" + gh).text, "=***");
  EXPECT_EQ(redact("x" + gh).count, 0u);  // not a word start
  EXPECT_EQ(redact("_" + gh).count, 0u);
  EXPECT_EQ(redact(fake("ghp_", 19)).count, 0u);  // tail too short
  std::string aws = fake("AKIA", 16, 'Q');
  EXPECT_EQ(redact("id " + aws).text, "id ***");
  std::string jwt = "eyJ" + std::string(10, 'h') + "." + std::string(6, 'p') + ".sig";
  EXPECT_EQ(redact("jwt " + jwt + " x").text, "jwt *** x");
  EXPECT_EQ(redact("eyJ" + std::string(10, 'h') + "." + std::string(6, 'p')).count, 0u);
}

// In a declaration's code a bare word after a secret name is code and stays; literals and
// read defaults go.
TEST(Redact, DeclarationCode) {
  struct CodeCase {
    const char* name;
    const char* in;
    const char* want;
  };
  const CodeCase kCases[] = {
      {"literal", "const val API_TOKEN = \"hunter2\"", "const val API_TOKEN = \"***\""},
      {"escaped quote", "PASSWORD_SET = \"k9\\\"':;\"", "PASSWORD_SET = \"***\""},
      {"type annotation", "val encodedPassword: String", "val encodedPassword: String"},
      {"generic type", "RouterKey: InjectionKey<Router> = Symbol('Router')",
       "RouterKey: InjectionKey<Router> = Symbol('Router')"},
      {"typed literal", "apiKey: string = 'hunter2'", "apiKey: string = '***'"},
      {"typed read", "token: string = process.env.TOKEN ?? 'hunter2'", "token: string = process.env.TOKEN ?? '***'"},
      {"bare name", "password = settings.password", "password = settings.password"},
      {"read default", "DB_PASSWORD = os.getenv(\"DB_PASSWORD\", \"hunter2\")",
       "DB_PASSWORD = os.getenv(\"DB_PASSWORD\", \"***\")"},
      {"fallback after a name", "token = process.env.TOKEN || \"hunter2\"", "token = process.env.TOKEN || \"***\""},
      {"list", "const cacheKey = ['artist.info', id]", "const cacheKey = ['artist.info', id]"},
      // Read forms whose default is named, placed after a usage, or inside a placeholder.
      {"python-decouple", "SECRET_KEY = config(\"SECRET_KEY\", default=\"hunter2\")",
       "SECRET_KEY = config(\"SECRET_KEY\", default=\"***\")"},
      {"python-decouple clean", "DEBUG = config(\"DEBUG\", default=False, cast=bool)",
       "DEBUG = config(\"DEBUG\", default=False, cast=bool)"},
      {"environs", "CLIENT_SECRET = env.str(\"CLIENT_SECRET\", default=\"hunter2\")",
       "CLIENT_SECRET = env.str(\"CLIENT_SECRET\", default=\"***\")"},
      {"dart fromEnvironment", "apiKey = String.fromEnvironment('API_KEY', defaultValue: 'hunter2')",
       "apiKey = String.fromEnvironment('API_KEY', defaultValue: '***')"},
      {"dart in a class", "static const token = String.fromEnvironment('TOKEN', defaultValue: 'hunter2');",
       "static const token = String.fromEnvironment('TOKEN', defaultValue: '***');"},
      {"dart clean", "mode = String.fromEnvironment('MODE', defaultValue: 'dev')",
       "mode = String.fromEnvironment('MODE', defaultValue: 'dev')"},
      {"go flag", "token = flag.String(\"token\", \"hunter2\", \"api token\")",
       "token = flag.String(\"token\", \"***\", \"api token\")"},
      {"go flag var", "flag.StringVar(&secret, \"client-secret\", \"hunter2\", \"client secret\")",
       "flag.StringVar(&secret, \"client-secret\", \"***\", \"client secret\")"},
      {"go pflag shorthand", "fs.StringP(\"token\", \"t\", \"hunter2\", \"api token\")",
       "fs.StringP(\"token\", \"t\", \"***\", \"api token\")"},
      {"go flag clean", "mode = flag.String(\"mode\", \"strict\", \"run mode\")",
       "mode = flag.String(\"mode\", \"strict\", \"run mode\")"},
      {"kotlin placeholder", "@Value(\"\\${app.secret:hunter2}\")\n    lateinit var secret: String",
       "@Value(\"\\${app.secret:***}\")\n    lateinit var secret: String"},
      {"java placeholder", "@Value(\"${jwt.secret:hunter2}\") private String jwtSecret;",
       "@Value(\"${jwt.secret:***}\") private String jwtSecret;"},
      {"shell default", "\"${DB_PASSWORD:-hunter2}\"", "\"${DB_PASSWORD:-***}\""},
      {"placeholder clean", "@Value(\"\\${app.mode:dev}\")", "@Value(\"\\${app.mode:dev}\")"},
      {"placeholder without default", "@Value(\"${app.secret}\")", "@Value(\"${app.secret}\")"},
      {"scheme word in a message", "log(\"[Basic Information Service] id\")", "log(\"[Basic Information Service] id\")"},
      {"basic credential in code", "h = \"Basic dXNlcjpwYXNz\"", "h = \"Basic ***\""},
      // A secret-named key read by a helper of any name keeps its key and loses its default.
      {"go getEnv helper", "var apiKey = getEnv(\"API_KEY\", \"hunter2\")", "var apiKey = getEnv(\"API_KEY\", \"***\")"},
      {"go GetEnvOrDefault", "token := util.GetEnvOrDefault(\"AUTH_TOKEN\", \"hunter2\")",
       "token := util.GetEnvOrDefault(\"AUTH_TOKEN\", \"***\")"},
      {"go env.Get", "pw := env.Get(\"DB_PASSWORD\", \"hunter2\")", "pw := env.Get(\"DB_PASSWORD\", \"***\")"},
      {"go lookupEnv", "s := lookupEnv(\"CLIENT_SECRET\", \"hunter2\")", "s := lookupEnv(\"CLIENT_SECRET\", \"***\")"},
      {"scala getOrElse", "val k = sys.env.getOrElse(\"API_KEY\", \"hunter2\")",
       "val k = sys.env.getOrElse(\"API_KEY\", \"***\")"},
      {"helper clean key", "port := getEnv(\"PORT\", \"8080\")", "port := getEnv(\"PORT\", \"8080\")"},
      {"not a read helper", "label = t(\"password\", \"Password\")", "label = t(\"password\", \"Password\")"},
      {"go env tag", "APIKey string `env:\"API_KEY\" envDefault:\"hunter2\"`",
       "APIKey string `env:\"API_KEY\" envDefault:\"***\"`"},
      {"go envconfig tag", "Pass string `envconfig:\"DB_PASSWORD\" default:\"hunter2\"`",
       "Pass string `envconfig:\"DB_PASSWORD\" default:\"***\"`"},
      {"go secret field tag", "Token string `default:\"hunter2\"`", "Token string `default:\"***\"`"},
      {"go clean tag", "Mode string `env:\"MODE\" envDefault:\"dev\"`", "Mode string `env:\"MODE\" envDefault:\"dev\"`"},
      {"rust unwrap_or_else", "env::var(\"API_TOKEN\").unwrap_or_else(|_| \"hunter2\".into())",
       "env::var(\"API_TOKEN\").unwrap_or_else(|_| \"***\".into())"},
      {"rust String::from", "env::var(\"API_TOKEN\").unwrap_or_else(|_| String::from(\"hunter2\"))",
       "env::var(\"API_TOKEN\").unwrap_or_else(|_| String::from(\"***\"))"},
      // A last KEY after words that name no credential: a plain word is a property key.
      {"table accessor", "{ accessorKey: \"email\", header: \"Email\" }", "{ accessorKey: \"email\", header: \"Email\" }"},
      {"storage key", "storageKey: 'album-table-columns'", "storageKey: 'album-table-columns'"},
      {"sort key", "const sortKey = \"createdAt\"", "const sortKey = \"createdAt\""},
      {"by-value key with a credential", "SENDGRID_KEY = \"SG.x9Fq2Lw\"", "SENDGRID_KEY = \"***\""},
      {"by-value key in capitals", "licenseKey: \"ABCD-EFGH-IJKL\"", "licenseKey: \"***\""},
      {"named key plain word", "signingKey: \"changeme\"", "signingKey: \"***\""},
      {"api key plain word", "apiKey = 'changeme'", "apiKey = '***'"},
      // A secret name's literal that cannot be the secret is code; the secrets beside stay masked.
      {"token type", "token_type: str = \"bearer\"", "token_type: str = \"bearer\""},
      {"label in a ternary", "aria-label={showPassword ? \"Hide password\" : \"Show password\"}",
       "aria-label={showPassword ? \"Hide password\" : \"Show password\"}"},
      {"membership test", "const usernamePasswordInOptions = 'username' in options && 'password' in options",
       "const usernamePasswordInOptions = 'username' in options && 'password' in options"},
      {"equality test", "isDefaultPassword = \"admin\" == password", "isDefaultPassword = \"admin\" == password"},
      {"message", "throw ValidationException::withMessages(['token' => 'Invalid or expired token.']);",
       "throw ValidationException::withMessages(['token' => 'Invalid or expired token.']);"},
      {"tokenizer", "\"tokenizer\": \"standard\",", "\"tokenizer\": \"standard\","},
      {"switch word", "\"MYSQL_ALLOW_EMPTY_PASSWORD\": \"true\",", "\"MYSQL_ALLOW_EMPTY_PASSWORD\": \"true\","},
      {"expiry seconds", "'TOKEN_EXPIRY_SECONDS': '3600',", "'TOKEN_EXPIRY_SECONDS': '3600',"},
      {"service action", "actions = [\"secretsmanager:GetSecretValue\"]", "actions = [\"secretsmanager:GetSecretValue\"]"},
      {"root password", "\"MYSQL_ROOT_PASSWORD\": \"unittest123\",", "\"MYSQL_ROOT_PASSWORD\": \"***\","},
      {"password in a test body", "{\"password\": \"incorrect\"}", "{\"password\": \"***\"}"},
      {"computed template", "const password = `badpassword-${id}`", "const password = `badpassword-${id}`"},
      {"key inside a literal", "get('/rest/ping.view?apiKey=' . $user->subsonic_api_key . '&f=json')",
       "get('/rest/ping.view?apiKey=' . $user->subsonic_api_key . '&f=json')"},
      {"terraform reference", "  secret_id = aws_secretsmanager_secret.mq.id", "  secret_id = aws_secretsmanager_secret.mq.id"},
      {"token type that is a secret", "TOKEN_TYPE = \"x9Fq2Lw8\"", "TOKEN_TYPE = \"***\""},
      // Every way code gives a secret-named read its default.
      {"go cmp.Or", "var dbPassword = cmp.Or(os.Getenv(\"DB_PASSWORD\"), \"hunter2\")",
       "var dbPassword = cmp.Or(os.Getenv(\"DB_PASSWORD\"), \"***\")"},
      {"go cmp.Or as an argument", "db := open(cmp.Or(os.Getenv(\"DB_PASSWORD\"), \"hunter2\"))",
       "db := open(cmp.Or(os.Getenv(\"DB_PASSWORD\"), \"***\"))"},
      {"go cmp.Or clean", "port := cmp.Or(os.Getenv(\"PORT\"), \"8080\")", "port := cmp.Or(os.Getenv(\"PORT\"), \"8080\")"},
      {"go cmp.Or of a key", "k := cmp.Or(\"DB_PASSWORD\", name)", "k := cmp.Or(\"DB_PASSWORD\", name)"},
      {"viper default", "viper.SetDefault(\"db.password\", \"hunter2\")", "viper.SetDefault(\"db.password\", \"***\")"},
      {"viper default clean", "viper.SetDefault(\"log.level\", \"info\")", "viper.SetDefault(\"log.level\", \"info\")"},
      {"ruby fetch block", "API_TOKEN = ENV.fetch(\"API_TOKEN\") { \"hunter2\" }",
       "API_TOKEN = ENV.fetch(\"API_TOKEN\") { \"***\" }"},
      {"ruby fetch block with a parameter", "token = ENV.fetch('API_TOKEN') { |k| 'hunter2' }",
       "token = ENV.fetch('API_TOKEN') { |k| '***' }"},
      {"ruby fetch block clean", "port = ENV.fetch(\"PORT\") { \"3000\" }", "port = ENV.fetch(\"PORT\") { \"3000\" }"},
      {"java orElse", "String t = Optional.ofNullable(System.getenv(\"API_TOKEN\")).orElse(\"hunter2\");",
       "String t = Optional.ofNullable(System.getenv(\"API_TOKEN\")).orElse(\"***\");"},
      {"java orElseGet", "Optional.ofNullable(System.getenv(\"API_TOKEN\")).orElseGet(() -> \"hunter2\")",
       "Optional.ofNullable(System.getenv(\"API_TOKEN\")).orElseGet(() -> \"***\")"},
      {"java orElse clean", "Optional.ofNullable(System.getenv(\"PORT\")).orElse(\"8080\")",
       "Optional.ofNullable(System.getenv(\"PORT\")).orElse(\"8080\")"},
      {"clojure or", "(def api-token (or (System/getenv \"API_TOKEN\") \"hunter2\"))",
       "(def api-token (or (System/getenv \"API_TOKEN\") \"***\"))"},
      {"clojure environ keyword", "(def token (or (env :api-token) \"hunter2\"))", "(def token (or (env :api-token) \"***\"))"},
      {"clojure or clean", "(def port (or (System/getenv \"PORT\") \"8080\"))",
       "(def port (or (System/getenv \"PORT\") \"8080\"))"},
      // A function that returns a literal when the secret-named setting it reads is unset.
      {"go return after a read", "if v := os.Getenv(\"DB_PASSWORD\"); v != \"\" {\n\t\treturn v\n\t}\n\treturn \"hunter2\"",
       "if v := os.Getenv(\"DB_PASSWORD\"); v != \"\" {\n\t\treturn v\n\t}\n\treturn \"***\""},
      {"go return in the unset branch", "v, ok := os.LookupEnv(\"API_TOKEN\")\n\tif !ok {\n\t\treturn \"hunter2\", nil\n\t}",
       "v, ok := os.LookupEnv(\"API_TOKEN\")\n\tif !ok {\n\t\treturn \"***\", nil\n\t}"},
      {"python return after a read", "pw = os.getenv(\"DB_PASSWORD\")\n    if not pw:\n        return 'hunter2'",
       "pw = os.getenv(\"DB_PASSWORD\")\n    if not pw:\n        return '***'"},
      {"return after a read clean", "if v := os.Getenv(\"PORT\"); v != \"\" {\n\t\treturn v\n\t}\n\treturn \"8080\"",
       "if v := os.Getenv(\"PORT\"); v != \"\" {\n\t\treturn v\n\t}\n\treturn \"8080\""},
      {"a message returned after a read", "if os.Getenv(\"API_TOKEN\") == \"\" {\n\t\treturn \"API token is not set.\"\n\t}",
       "if os.Getenv(\"API_TOKEN\") == \"\" {\n\t\treturn \"API token is not set.\"\n\t}"},
      {"another function's return", "func dbPassword() string { return os.Getenv(\"DB_PASSWORD\") }\nfunc region() string { return \"us-east-1\" }",
       "func dbPassword() string { return os.Getenv(\"DB_PASSWORD\") }\nfunc region() string { return \"us-east-1\" }"},
      {"a return that computes", "pw := os.Getenv(\"DB_PASSWORD\")\n\treturn \"postgres://u:\" + pw",
       "pw := os.Getenv(\"DB_PASSWORD\")\n\treturn \"postgres://u:\" + pw"},
      // A boolean, a number, a placeholder, a header or claim name and a sentence are no secret.
      {"placeholder default", "token = fields.get(\"hf_token\", \"<not set>\")",
       "token = fields.get(\"hf_token\", \"<not set>\")"},
      {"placeholder value", "API_TOKEN = \"<none>\"", "API_TOKEN = \"<none>\""},
      {"header name", "const apiKeyHeader = 'X-API-Key'", "const apiKeyHeader = 'X-API-Key'"},
      {"header name with a digit", "apiKeyHeader = 'X9-API-Key'", "apiKeyHeader = '***'"},
      {"sentence with a placeholder", "PASSWORD_LEAST_CHAR_1 = \"Passwords must contain at least {0} characters.\"",
       "PASSWORD_LEAST_CHAR_1 = \"Passwords must contain at least {0} characters.\""},
      {"sentence with a number", "PASSWORD_HINT = \"Passwords need 8 characters.\"",
       "PASSWORD_HINT = \"Passwords need 8 characters.\""},
      {"passphrase with a number", "PASSWORD = \"Summer 2024 Rocks\"", "PASSWORD = \"***\""},
      {"claim name", "JWT_ACCOUNT_KEY = \"acct\"", "JWT_ACCOUNT_KEY = \"acct\""},
      {"claim name with a credential", "JWT_ACCOUNT_KEY = \"a9F3kd0\"", "JWT_ACCOUNT_KEY = \"***\""},
      {"jwt signing key", "JWT_SECRET_KEY = \"acct\"", "JWT_SECRET_KEY = \"***\""},
      {"jwt key", "JWT_KEY = \"acct\"", "JWT_KEY = \"***\""},
      {"lifetime", "\"TokenLifetimeMinutes\": 120,", "\"TokenLifetimeMinutes\": 120,"},
      {"a name spelt as its value", "private const string AccessToken = \"access_token\";",
       "private const string AccessToken = \"access_token\";"},
      {"a value beside its name", "private const string AccessTokenDefault = \"default_access_token\";",
       "private const string AccessTokenDefault = \"***\";"},
      // A literal a secret-named read falls back to, whatever call or operator gives it.
      {"lodash defaultTo", "const token = _.defaultTo(process.env.GITHUB_TOKEN, \"hunter2\")",
       "const token = _.defaultTo(process.env.GITHUB_TOKEN, \"***\")"},
      {"defaultTo of a secret member", "headers = { Authorization: _.defaultTo(process.env.GITHUB_TOKEN, \"hunter2\") }",
       "headers = { Authorization: _.defaultTo(process.env.GITHUB_TOKEN, \"***\") }"},
      {"defaultTo clean", "port = _.defaultTo(process.env.PORT, \"8080\")", "port = _.defaultTo(process.env.PORT, \"8080\")"},
      {"kotlin ifEmpty", "val pw = System.getenv(\"DB_PASSWORD\").orEmpty().ifEmpty { \"hunter2\" }",
       "val pw = System.getenv(\"DB_PASSWORD\").orEmpty().ifEmpty { \"***\" }"},
      {"kotlin ifBlank", "System.getenv(\"DB_PASSWORD\").trim().ifBlank { \"hunter2\" }",
       "System.getenv(\"DB_PASSWORD\").trim().ifBlank { \"***\" }"},
      {"kotlin ifEmpty clean", "System.getenv(\"PORT\").orEmpty().ifEmpty { \"8080\" }",
       "System.getenv(\"PORT\").orEmpty().ifEmpty { \"8080\" }"},
      {"a default helper keeps its key", "token := util.GetEnvOrDefault(\"AUTH_TOKEN\", \"hunter2\")",
       "token := util.GetEnvOrDefault(\"AUTH_TOKEN\", \"***\")"},
      // A read that takes no key is one read with the call chained to it: its key stays, its
      // default goes.
      {"key in the chained call", "static final String DB_PASSWORD = System.getenv().getOrDefault(\"DB_PASSWORD\", \"s3cretA1\");",
       "static final String DB_PASSWORD = System.getenv().getOrDefault(\"DB_PASSWORD\", \"***\");"},
      {"key in the chained call, typed", "val jwtSecret: String = System.getenv().getOrDefault(\"JWT_SECRET\", \"kt-Wm51QsYx2Lp8Vr\")",
       "val jwtSecret: String = System.getenv().getOrDefault(\"JWT_SECRET\", \"***\")"},
      {"properties read", "val jwtSecret = System.getProperties().getOrDefault(\"jwt.secret\", \"hunter2\")",
       "val jwtSecret = System.getProperties().getOrDefault(\"jwt.secret\", \"***\")"},
      {"key in the chained call, block", "val x = System.getenv().getOrElse(\"DB_PASSWORD\") { \"hunter2\" }",
       "val x = System.getenv().getOrElse(\"DB_PASSWORD\") { \"***\" }"},
      {"key in the chained call, clean", "String home = System.getenv().getOrDefault(\"HOME\", \"/root\");",
       "String home = System.getenv().getOrDefault(\"HOME\", \"/root\");"},
      {"a call that reads nothing", "string alloyDBPassword = result.Payload.Data.ToStringUtf8().TrimEnd('\\r', '\\n');",
       "string alloyDBPassword = result.Payload.Data.ToStringUtf8().TrimEnd('\\r', '\\n');"},
      // A fallback past any chain of calls, members, reads and operators after the read.
      {"ruby presence", "DB_PASSWORD = ENV[\"DB_PASSWORD\"].presence || \"hunter2\"",
       "DB_PASSWORD = ENV[\"DB_PASSWORD\"].presence || \"***\""},
      {"ruby presence clean", "port = ENV[\"PORT\"].presence || \"3000\"", "port = ENV[\"PORT\"].presence || \"3000\""},
      {"java Objects.toString", "String t = Objects.toString(System.getenv(\"DB_PASSWORD\"), \"hunter2\");",
       "String t = Objects.toString(System.getenv(\"DB_PASSWORD\"), \"***\");"},
      {"java requireNonNullElse", "String t = Objects.requireNonNullElse(System.getenv(\"TOKEN\"), \"hunter2\");",
       "String t = Objects.requireNonNullElse(System.getenv(\"TOKEN\"), \"***\");"},
      {"java firstNonNull", "MoreObjects.firstNonNull(System.getenv(\"DB_PASSWORD\"), \"hunter2\")",
       "MoreObjects.firstNonNull(System.getenv(\"DB_PASSWORD\"), \"***\")"},
      {"java Objects.toString clean", "String s = Objects.toString(System.getenv(\"PORT\"), \"8080\");",
       "String s = Objects.toString(System.getenv(\"PORT\"), \"8080\");"},
      {"kotlin takeIf", "val p = System.getenv(\"DB_PASSWORD\")?.takeIf { it.isNotBlank() } ?: \"hunter2\"",
       "val p = System.getenv(\"DB_PASSWORD\")?.takeIf { it.isNotBlank() } ?: \"***\""},
      {"optional member", "const p = process.env.DB_PASSWORD?.trim() || \"hunter2\"",
       "const p = process.env.DB_PASSWORD?.trim() || \"***\""},
      {"empty text first", "const p = (process.env.DB_PASSWORD ?? \"\").trim() || \"hunter2\"",
       "const p = (process.env.DB_PASSWORD ?? \"\").trim() || \"***\""},
      {"python strip", "p = os.environ.get(\"DB_PASSWORD\", \"\").strip() or \"hunter2\"",
       "p = os.environ.get(\"DB_PASSWORD\", \"\").strip() or \"***\""},
      {"reads tried in turn", "var x = Environment.GetEnvironmentVariable(\"DB_PASSWORD\") ?? Environment.GetEnvironmentVariable(\"B\") ?? \"hunter2\";",
       "var x = Environment.GetEnvironmentVariable(\"DB_PASSWORD\") ?? Environment.GetEnvironmentVariable(\"B\") ?? \"***\";"},
      {"reads tried in turn for a secret", "var pw = Environment.GetEnvironmentVariable(\"A\") ?? Environment.GetEnvironmentVariable(\"B\") ?? \"hunter2\";",
       "var pw = Environment.GetEnvironmentVariable(\"A\") ?? Environment.GetEnvironmentVariable(\"B\") ?? \"***\";"},
      {"reads tried in turn, clean", "var v = Environment.GetEnvironmentVariable(\"A\") ?? Environment.GetEnvironmentVariable(\"B\") ?? \"x9y\";",
       "var v = Environment.GetEnvironmentVariable(\"A\") ?? Environment.GetEnvironmentVariable(\"B\") ?? \"x9y\";"},
      {"setting path", "var k = builder.Configuration[\"Jwt:Key\"] ?? \"hunter2\";",
       "var k = builder.Configuration[\"Jwt:Key\"] ?? \"***\";"},
      {"setting path clean", "var c = config[\"Logging:LogLevel\"] ?? \"Warning\";",
       "var c = config[\"Logging:LogLevel\"] ?? \"Warning\";"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_code(c.in).text, c.want);
  }
}

// A secret-named key followed by '=' inside a literal of code is a setting, as in configuration
// (a connection string, a query); a value computed, missing or naming a file is not a secret.
TEST(Redact, SettingsInsideCodeLiterals) {
  const Case kCases[] = {
      {"connection string", "public const string Conn = \"Server=db;Database=shop;User Id=sa;Password=qz80Cc3j;\";",
       "public const string Conn = \"Server=db;Database=shop;User Id=sa;Password=***;\";", 1},
      {"jdbc query", "String url = \"jdbc:mysql://db/shop?user=root&password=qz80Cc3j\";",
       "String url = \"jdbc:mysql://db/shop?user=root&password=***\";", 1},
      {"libpq words", "dsn := \"host=db user=app password=qz80Cc3j dbname=app\"",
       "dsn := \"host=db user=app password=*** dbname=app\"", 1},
      {"short name", "x = \"Server=.;Uid=sa;Pwd=qz80Cc3j\"", "x = \"Server=.;Uid=sa;Pwd=***\"", 1},
      {"joined value", "String q = \"password=\" + pw;", "String q = \"password=\" + pw;", 0},
      {"interpolated", "q = f\"password={pw}\"", "q = f\"password={pw}\"", 0},
      {"format verb", "fmt.Sprintf(\"host=%s password=%s\", h, p)", "fmt.Sprintf(\"host=%s password=%s\", h, p)", 0},
      {"template", "val s = \"password=$pw\"", "val s = \"password=$pw\"", 0},
      {"count", "body = \"max_tokens=100\"", "body = \"max_tokens=100\"", 0},
      {"switch", "q = \"token=true\"", "q = \"token=true\"", 0},
      {"placeholder", "q = \"password=<your-password>\"", "q = \"password=<your-password>\"", 0},
      {"file", "\"grpc.server.security.privateKey=file:src/test/resources/certificates/server.key\",",
       "\"grpc.server.security.privateKey=file:src/test/resources/certificates/server.key\",", 0},
      {"page token", "get(\"/api/search?pageToken=foo\")", "get(\"/api/search?pageToken=foo\")", 0},
      {"comparison", "if (password == other) {}", "if (password == other) {}", 0},
      {"sql parameter", "sql = \"UPDATE users SET password = ? WHERE id = ?\"", "sql = \"UPDATE users SET password = ? WHERE id = ?\"", 0},
      {"placeholder name", "url = \"https://api.x.io/v1?apikey=YOUR_API_KEY\"", "url = \"https://api.x.io/v1?apikey=YOUR_API_KEY\"", 0},
      {"switch after a secret's action", "q = \"/account?password_reset=1\"", "q = \"/account?password_reset=1\"", 0},
      {"numeric key", "q = \"/v1?api_key=123456\"", "q = \"/v1?api_key=***\"", 1},
  };
  expect_cases(kCases, redact_code);
}

// A secret-named setting loses its value whatever syntax gives it: a conversion around the
// literal, a constant handed to a definer, a subscript, a conditional testing the read, a
// variable holding the read, a coalescing call, a text block, a credential by position.
TEST(Redact, ValuesGivenByAnySyntax) {
  const Case kCases[] = {
      {"go byte slice", "var jwtKey = []byte(\"Zm9vYmFyS2V5MTIz\")", "var jwtKey = []byte(\"***\")", 1},
      {"go byte slice, short form", "\tsecretKey := []byte(\"hunter2\")", "\tsecretKey := []byte(\"***\")", 1},
      {"go byte slice of a plain key", "var plainKey = []byte(\"email\")", "var plainKey = []byte(\"email\")", 0},
      {"dotnet bytes", "byte[] secretKey = Encoding.ASCII.GetBytes(\"hunter2\");",
       "byte[] secretKey = Encoding.ASCII.GetBytes(\"***\");", 1},
      {"python bytes literal", "JWT_SECRET = b\"hunter2\"", "JWT_SECRET = b\"***\"", 1},
      {"text encoder", "export const JWT_SECRET = new TextEncoder().encode(\"hunter2\")",
       "export const JWT_SECRET = new TextEncoder().encode(\"***\")", 1},
      {"php define", "define('DB_PASSWORD', 'wpPass-83hd7Q');", "define('DB_PASSWORD', '***');", 1},
      {"php define, spaced", "define( 'AUTH_KEY', 'k3y!Qz9' );", "define( 'AUTH_KEY', '***' );", 1},
      {"php define clean", "define('DB_HOST', 'localhost');", "define('DB_HOST', 'localhost');", 0},
      {"php define placeholder", "define( 'AUTH_KEY', 'put your unique phrase here' );",
       "define( 'AUTH_KEY', 'put your unique phrase here' );", 0},
      {"flask config subscript", "    app.config[\"SECRET_KEY\"] = \"flask-dev-8Qw2zL\"",
       "    app.config[\"SECRET_KEY\"] = \"***\"", 1},
      {"php subscript", "$config['db_password'] = 'hunter2';", "$config['db_password'] = '***';", 1},
      {"subscript clean", "app.config[\"SESSION_TYPE\"] = \"filesystem\"", "app.config[\"SESSION_TYPE\"] = \"filesystem\"", 0},
      // A literal a secret is compared with is that secret.
      {"subscript compared", "if cfg[\"password\"] == \"hunter2\":", "if cfg[\"password\"] == \"***\":", 1},
      {"subscript compared with nothing", "if cfg[\"password\"] == \"\":", "if cfg[\"password\"] == \"\":", 0},
      {"java ternary", "String s = System.getenv(\"JWT_SECRET\") != null ? System.getenv(\"JWT_SECRET\") : \"hunter2\";",
       "String s = System.getenv(\"JWT_SECRET\") != null ? System.getenv(\"JWT_SECRET\") : \"***\";", 1},
      {"ternary on an unset read", "$k = empty($_ENV['API_TOKEN']) ? 'hunter2' : $_ENV['API_TOKEN'];",
       "$k = empty($_ENV['API_TOKEN']) ? '***' : $_ENV['API_TOKEN'];", 1},
      {"php isset", "$k = isset($_ENV['DB_PASSWORD']) ? $_ENV['DB_PASSWORD'] : 'hunter2';",
       "$k = isset($_ENV['DB_PASSWORD']) ? $_ENV['DB_PASSWORD'] : '***';", 1},
      {"ruby ternary", "SECRET = ENV[\"API_TOKEN\"] ? ENV[\"API_TOKEN\"] : \"hunter2\"",
       "SECRET = ENV[\"API_TOKEN\"] ? ENV[\"API_TOKEN\"] : \"***\"", 1},
      {"python conditional", "TOKEN = os.environ[\"TOKEN\"] if \"TOKEN\" in os.environ else \"hunter2\"",
       "TOKEN = os.environ[\"TOKEN\"] if \"TOKEN\" in os.environ else \"***\"", 1},
      {"kotlin if expression", "val s = if (System.getenv(\"JWT_SECRET\") != null) System.getenv(\"JWT_SECRET\") else \"hunter2\"",
       "val s = if (System.getenv(\"JWT_SECRET\") != null) System.getenv(\"JWT_SECRET\") else \"***\"", 1},
      {"ternary on a switch", "<input type={showPassword ? \"text\" : \"password\"} />",
       "<input type={showPassword ? \"text\" : \"password\"} />", 0},
      {"ternary clean", "String p = System.getenv(\"PORT\") != null ? System.getenv(\"PORT\") : \"8080\";",
       "String p = System.getenv(\"PORT\") != null ? System.getenv(\"PORT\") : \"8080\";", 0},
      {"java supplier", "Objects.requireNonNullElseGet(System.getenv(\"JWT_SECRET\"), () -> \"hunter2\")",
       "Objects.requireNonNullElseGet(System.getenv(\"JWT_SECRET\"), () -> \"***\")", 1},
      {"go coalesce", "var dbPassword = lo.CoalesceOrEmpty(os.Getenv(\"DB_PASSWORD\"), \"hunter2\")",
       "var dbPassword = lo.CoalesceOrEmpty(os.Getenv(\"DB_PASSWORD\"), \"***\")", 1},
      {"go coalesce clean", "port := lo.CoalesceOrEmpty(os.Getenv(\"PORT\"), \"8080\")",
       "port := lo.CoalesceOrEmpty(os.Getenv(\"PORT\"), \"8080\")", 0},
      {"go variable holding the read", "\tp := os.Getenv(\"DB_PASSWORD\")\n\tif p == \"\" {\n\t\tp = \"hunter2\"\n\t}",
       "\tp := os.Getenv(\"DB_PASSWORD\")\n\tif p == \"\" {\n\t\tp = \"***\"\n\t}", 1},
      {"go variable tested by length", "\ts := os.Getenv(\"API_TOKEN\")\n\tif len(s) == 0 {\n\t\ts = \"hunter2\"\n\t}",
       "\ts := os.Getenv(\"API_TOKEN\")\n\tif len(s) == 0 {\n\t\ts = \"***\"\n\t}", 1},
      {"python variable holding the read", "    value = os.getenv(\"DB_PASSWORD\")\n    if not value:\n        value = \"hunter2\"",
       "    value = os.getenv(\"DB_PASSWORD\")\n    if not value:\n        value = \"***\"", 1},
      {"js variable holding an environment read", "  let t = process.env.API_TOKEN;\n  if (!t) t = \"hunter2\";",
       "  let t = process.env.API_TOKEN;\n  if (!t) t = \"***\";", 1},
      {"a return after an environment read", "  if (!process.env.API_TOKEN) {\n    return \"missing\";\n  }",
       "  if (!process.env.API_TOKEN) {\n    return \"missing\";\n  }", 0},
      {"variable holding a clean read", "\tv := os.Getenv(\"PORT\")\n\tif v == \"\" {\n\t\tv = \"8080\"\n\t}",
       "\tv := os.Getenv(\"PORT\")\n\tif v == \"\" {\n\t\tv = \"8080\"\n\t}", 0},
      {"another function's variable", "func a() string {\n\tp := os.Getenv(\"DB_PASSWORD\")\n\treturn p\n}\nfunc b() {\n\tp = \"us-east\"\n}",
       "func a() string {\n\tp := os.Getenv(\"DB_PASSWORD\")\n\treturn p\n}\nfunc b() {\n\tp = \"us-east\"\n}", 0},
      {"java text block", "String p = \"\"\"\n    spring.datasource.username=root\n    spring.datasource.password=hunter2\n    \"\"\";",
       "String p = \"\"\"\n    spring.datasource.username=root\n    spring.datasource.password=***\n    \"\"\";", 1},
      {"text block with a url", "String u = \"\"\"\n    jdbc:mysql://db/app?user=root&password=hunter2\n    \"\"\";",
       "String u = \"\"\"\n    jdbc:mysql://db/app?user=root&password=***\n    \"\"\";", 1},
      {"go raw string", "const dsn = `host=db\npassword=hunter2\ndbname=app`", "const dsn = `host=db\npassword=***\ndbname=app`", 1},
      {"ruby heredoc", "DSN = <<~EOS\n  password=hunter2\nEOS\nx = 1", "DSN = <<~EOS\n  password=***\nEOS\nx = 1", 1},
      {"outside a text block", "\"\"\"doc\"\"\"\nf(password=pw)", "\"\"\"doc\"\"\"\nf(password=pw)", 0},
      {"jdbc connection", "return DriverManager.getConnection(url, \"root\", \"hunter2\");",
       "return DriverManager.getConnection(url, \"root\", \"***\");", 1},
      {"jdbc connection clean", "return DriverManager.getConnection(url, user, password);",
       "return DriverManager.getConnection(url, user, password);", 0},
      {"php pdo", "$pdo = new PDO($dsn, \"root\", \"hunter2\");", "$pdo = new PDO($dsn, \"root\", \"***\");", 1},
      {"php mysqli", "mysqli_connect('localhost', 'root', 'hunter2', 'app');", "mysqli_connect('localhost', 'root', '***', 'app');", 1},
      {"jwt sign", "return jwt.sign(payload, \"hunter2\", { expiresIn: \"1h\" });",
       "return jwt.sign(payload, \"***\", { expiresIn: \"1h\" });", 1},
      {"jwt encode", "JWT::encode($payload, 'hunter2', 'HS256');", "JWT::encode($payload, '***', 'HS256');", 1},
      {"sign of another receiver", "signer.sign(data, \"base64\")", "signer.sign(data, \"base64\")", 0},
      {"hmac key", "Keys.hmacShaKeyFor(\"hunter2\".getBytes())", "Keys.hmacShaKeyFor(\"***\".getBytes())", 1},
      {"signed string", "token.SignedString([]byte(\"hunter2\"))", "token.SignedString([]byte(\"***\"))", 1},
      {"symmetric key", "new SymmetricSecurityKey(Encoding.UTF8.GetBytes(\"hunter2\"))",
       "new SymmetricSecurityKey(Encoding.UTF8.GetBytes(\"***\"))", 1},
      {"network credential", "new NetworkCredential(\"mailer\", \"hunter2\")", "new NetworkCredential(\"mailer\", \"***\")", 1},
      {"ruby call without brackets", "    JWT.encode payload, \"hunter2\", \"HS256\"", "    JWT.encode payload, \"***\", \"HS256\"", 1},
      {"ruby decode without brackets", "JWT.decode token, 'hunter2', true, algorithm: 'HS256'",
       "JWT.decode token, '***', true, algorithm: 'HS256'", 1},
      {"go driver source name", "db, err := sql.Open(\"mysql\", \"root:hunter2@tcp(127.0.0.1:3306)/app\")",
       "db, err := sql.Open(\"mysql\", \"root:***@tcp(127.0.0.1:3306)/app\")", 1},
      {"go driver source name formatted", "fmt.Sprintf(\"%s:%s@tcp(%s)/%s\", u, p, h, d)",
       "fmt.Sprintf(\"%s:%s@tcp(%s)/%s\", u, p, h, d)", 0},
      {"go composite of a secret", "SigningKey: jwtware.SigningKey{Key: []byte(\"hunter2\")},",
       "SigningKey: jwtware.SigningKey{Key: []byte(\"***\")},", 1},
      {"composite about a secret", "Token: TokenConfig{Type: \"bearer\"},", "Token: TokenConfig{Type: \"bearer\"},", 0},
      {"kotlin bytes", "val secretKey = \"hunter2\".encodeToByteArray()", "val secretKey = \"***\".encodeToByteArray()", 1},
      {"decoded key", "SIGNING_KEY = base64.b64decode(\"aHVudGVyMg==\")", "SIGNING_KEY = base64.b64decode(\"***\")", 1},
  };
  expect_cases(kCases, redact_code);
}

// A literal bound in its statement to a secret's name is masked whatever binds them; one whose
// shape reads as no secret stays beside the same names.
TEST(Redact, LiteralsBoundByTheirStatement) {
  const Case kCases[] = {
      {"setter", "dataSource.setPassword(\"x9Fq2Lw\");", "dataSource.setPassword(\"***\");", 1},
      {"setter over lines", "ds.setPassword(\n    \"x9Fq2Lw\");", "ds.setPassword(\n    \"***\");", 1},
      {"key call", "EncodingKey::from_secret(\"x9Fq2Lw\".as_ref())", "EncodingKey::from_secret(\"***\".as_ref())", 1},
      {"builder method", "opts.password(\"x9Fq2Lw\")", "opts.password(\"***\")", 1},
      {"fallback read", "getattr(settings, \"ADMIN_PASSWORD\", \"x9Fq2Lw\")", "getattr(settings, \"ADMIN_PASSWORD\", \"***\")", 1},
      {"pair", "mapOf(\"password\" to \"x9Fq2Lw\")", "mapOf(\"password\" to \"***\")", 1},
      {"triple quoted", "val token = \"\"\"x9Fq2Lw\"\"\".trimIndent()", "val token = \"\"\"***\"\"\".trimIndent()", 1},
      {"triple quoted over lines", "redis_password = \"\"\"\n  x9Fq2Lw\n\"\"\"", "redis_password = \"\"\"\n  ***\n\"\"\"", 1},
      {"raw", "let token = r#\"x9Fq2Lw\"#;", "let token = r#\"***\"#;", 1},
      {"bytes behind a type", "static SECRET: &[u8] = b\"x9Fq2Lw\";", "static SECRET: &[u8] = b\"***\";", 1},
      {"format", "AUTH_TOKEN = f\"x9Fq2Lw-{env}\"", "AUTH_TOKEN = f\"***\"", 1},
      {"or-assign", "ENV[\"STRIPE_SECRET\"] ||= \"x9Fq2Lw\"", "ENV[\"STRIPE_SECRET\"] ||= \"***\"", 1},
      {"symbol setting", "set :session_secret, \"x9Fq2Lw\"", "set :session_secret, \"***\"", 1},
      {"symbol subscript", "CONFIG[:secret_token] = \"x9Fq2Lw\"", "CONFIG[:secret_token] = \"***\"", 1},
      {"macro", "#define DB_PASSWORD \"x9Fq2Lw\"", "#define DB_PASSWORD \"***\"", 1},
      {"array", "const char password[] = \"x9Fq2Lw\";", "const char password[] = \"***\";", 1},
      {"comparison", "if request.POST[\"password\"] == \"x9Fq2Lw\":", "if request.POST[\"password\"] == \"***\":", 1},
      {"comparing call", "strcmp(password, \"x9Fq2Lw\")", "strcmp(password, \"***\")", 1},
      {"by position", "pymysql.connect(\"db\", \"root\", \"x9Fq2Lw\", \"shop\")", "pymysql.connect(\"db\", \"root\", \"***\", \"shop\")", 1},
      {"heredoc", "PRIVATE_KEY = <<~KEY\n    x9Fq2Lw\n  KEY\nx = 1", "PRIVATE_KEY = <<~KEY\n    ***\n  KEY\nx = 1", 1},
      {"heredoc with a method", "API_TOKEN = <<~EOS.strip\n  x9Fq2Lw\nEOS", "API_TOKEN = <<~EOS.strip\n  ***\nEOS", 1},
      {"php heredoc", "$password = <<<'EOT'\nx9Fq2Lw\nEOT;", "$password = <<<'EOT'\n***\nEOT;", 1},
      {"value before its key", "UserDefaults.standard.set(\"x9Fq2Lw\", forKey: \"password\")",
       "UserDefaults.standard.set(\"***\", forKey: \"password\")", 1},
      {"value before its key, escaped", "keychain.set(\"x9\\\"Fq2Lw\", forKey: \"apiToken\")",
       "keychain.set(\"***\", forKey: \"apiToken\")", 1},
      // Readable shapes beside the same names.
      {"label", "i18n.set('password', 'Password');", "i18n.set('password', 'Password');", 0},
      {"hint", "h[\"password_hint\"] = \"At least 8 characters\"", "h[\"password_hint\"] = \"At least 8 characters\"", 0},
      {"path", "h.set(\"secret_name\", \"prod/db/credentials\");", "h.set(\"secret_name\", \"prod/db/credentials\");", 0},
      {"key", "localStorage.setItem('token_key', 'auth_token');", "localStorage.setItem('token_key', 'auth_token');", 0},
      {"character table", "_tokenChars = r\"!#$%&'*+-.^_|~\"", "_tokenChars = r\"!#$%&'*+-.^_|~\"", 0},
      {"root path", "ENV[\"PWD\"] = \"/\"", "ENV[\"PWD\"] = \"/\"", 0},
      {"option slug", "define('X_TOKEN_OPTION', 'plugin_slug');", "define('X_TOKEN_OPTION', 'plugin_slug');", 0},
      {"a key's own name", "const TOKEN_KEY = \"auth_token\";", "const TOKEN_KEY = \"auth_token\";", 0},
      {"a type test", "typeof secret === 'string'", "typeof secret === 'string'", 0},
      {"a mode compared", "if d.RefreshTokenMethod == \"oauth2\" {", "if d.RefreshTokenMethod == \"oauth2\" {", 0},
      {"a word compared", "if (field === \"password\")", "if (field === \"password\")", 0},
      {"a location beside a key", "validate.Required(\"password\", \"body\", m.Password)", "validate.Required(\"password\", \"body\", m.Password)", 0},
      {"a public key", "publicKey = `-----BEGIN PUBLIC KEY-----\nMIIBIjANBg\n-----END PUBLIC KEY-----`",
       "publicKey = `-----BEGIN PUBLIC KEY-----\nMIIBIjANBg\n-----END PUBLIC KEY-----`", 0},
      {"a cleaner", "Token(\"a948904f2f0f\")", "Token(\"a948904f2f0f\")", 0},
      {"a heredoc of another name", "TOKEN_QUERY = <<~SQL\n  SELECT * FROM tokens\nSQL", "TOKEN_QUERY = <<~SQL\n  SELECT * FROM tokens\nSQL", 0},
      {"an unterminated heredoc", "PRIVATE_KEY = <<~KEY\n  x9Fq2Lw", "PRIVATE_KEY = <<~KEY\n  x9Fq2Lw", 0},
      {"a label before its key", "titles.set(\"Password\", forKey: \"password\")", "titles.set(\"Password\", forKey: \"password\")", 0},
      {"a value before another key", "defaults.set(\"x9Fq2Lw\", forKey: \"label\")", "defaults.set(\"x9Fq2Lw\", forKey: \"label\")", 0},
      {"a read by key", "keychain.get(\"x9Fq2Lw\", forKey: \"password\")", "keychain.get(\"x9Fq2Lw\", forKey: \"password\")", 0},
  };
  expect_cases(kCases, redact_code);
}

// Readable text beside secret names keeps its shape: a type, an identifier, a rule list, an
// enum-like token, a duration, a message, a conditional's branches; in a list of names assigned
// at once each value is judged by its own name.
TEST(Redact, ReadableShapesStayReadable) {
  const Case kCases[] = {
      {"an auth method", "token_endpoint_auth_method: \"client_secret_basic\"",
       "token_endpoint_auth_method: \"client_secret_basic\"", 0},
      {"an algorithm", "id_token_signing_alg = \"RS256\"", "id_token_signing_alg = \"RS256\"", 0},
      {"a validation message", "errors.add :password, \"Complexity requirement not met. Length should be 8-70 characters\"",
       "errors.add :password, \"Complexity requirement not met. Length should be 8-70 characters\"", 0},
      {"a conditional's branches", "autoComplete={isNew ? 'current-password' : 'new-password'}",
       "autoComplete={isNew ? 'current-password' : 'new-password'}", 0},
      {"a conditional's words", "type = visible ? \"password\" : \"text\"", "type = visible ? \"password\" : \"text\"", 0},
      {"a duration default", "TTL time.Duration `env:\"TOKEN_TTL\" envDefault:\"24h\"`",
       "TTL time.Duration `env:\"TOKEN_TTL\" envDefault:\"24h\"`", 0},
      {"a rule list", "'password' => 'required|min:6',", "'password' => 'required|min:6',", 0},
      {"an enum-like option", "fetch(url, { credentials: 'same-origin' })", "fetch(url, { credentials: 'same-origin' })", 0},
      {"a meta key", "const PROVIDER_USER_META_KEY = '_two_factor_provider';",
       "const PROVIDER_USER_META_KEY = '_two_factor_provider';", 0},
      {"names assigned at once", "email, username, password = \"test@test.com\", \"username\", \"password\"",
       "email, username, password = \"test@test.com\", \"username\", \"password\"", 0},
      // The same statements holding secrets still mask them, and only them.
      {"a secret assigned at once", "email, username, password = \"test@test.com\", \"username\", \"x9Fq2Lw\"",
       "email, username, password = \"test@test.com\", \"username\", \"***\"", 1},
      {"a secret first of several", "pass, user := \"x9Fq2Lw\", \"bob\"", "pass, user := \"***\", \"bob\"", 1},
      {"a secret's rule key", "'password' => 'x9Fq2Lw',", "'password' => '***',", 1},
      {"an algorithm's key", "jwt_secret = \"RS256x9Fq2Lw\"", "jwt_secret = \"***\"", 1},
      {"a sample secret named as one", "GlobalSecret: []byte(\"some-super-cool-secret\"),", "GlobalSecret: []byte(\"***\"),", 1},
      {"a secret's word as a password", "user.password = \"testpassword\"", "user.password = \"***\"", 1},
      {"a confirmation", "password_confirmation: '123456'", "password_confirmation: '***'", 1},
      {"a token's letters", "API_TOKEN = \"tok_live_abcdefghijklmnop\"", "API_TOKEN = \"***\"", 1},
  };
  expect_cases(kCases, redact_code);
}

// A dotted path of identifiers is a module or a class a setting names, in code and in a
// docstring's sample; a value one of whose parts reads as a token stays masked whole.
TEST(Redact, DottedPathsReadAsNames) {
  const Case kCases[] = {
      {"a class path", "\"CLIENT_SECRET_GENERATOR_CLASS\": \"oauth2_provider.generators.ClientSecretGenerator\",",
       "\"CLIENT_SECRET_GENERATOR_CLASS\": \"oauth2_provider.generators.ClientSecretGenerator\",", 0},
      {"a class path on the next line", "    \"CLIENT_SECRET_GENERATOR_CLASS\":\n        \"oauth2_provider.generators.ClientSecretGenerator\",",
       "    \"CLIENT_SECRET_GENERATOR_CLASS\":\n        \"oauth2_provider.generators.ClientSecretGenerator\",", 0},
      {"a package path", "AUTH_TOKEN_FILTER = \"com.example.auth.TokenFilter\"", "AUTH_TOKEN_FILTER = \"com.example.auth.TokenFilter\"", 0},
      {"a module and its class", "SECRET_BACKEND: \"vault.VaultBackend\"", "SECRET_BACKEND: \"vault.VaultBackend\"", 0},
      // Still masked: a token's run of letters, digits inside a word, two lower-case words.
      {"a token's letters in a part", "API_TOKEN = \"stripe.tok_live_abcdefghijklmnop.Key\"", "API_TOKEN = \"***\"", 1},
      {"digits inside a part", "SECRET = \"app.x9Fq2Lw.Secret\"", "SECRET = \"***\"", 1},
      {"two words", "password: \"correct.horse\"", "password: \"***\"", 1},
  };
  expect_cases(kCases);
  struct Masked {
    const char* name;
    std::string in, want;
  };
  const std::string jwt = "eyJhbGci" + std::string("OiJIUzI1NiJ9") + ".eyJzdWIiOiIx" + "MjM0NTY3ODkwIn0." + "dozjgNryP4J3jVmNHl0w5N";
  const std::string stripe = fake("sk_live_", 24, 'q') + ".Key";
  const Masked kMasked[] = {
      {"a JWT", "ID_TOKEN = \"" + jwt + "\"", "ID_TOKEN = \"***\""},
      {"a JWT in prose", "\"ID_TOKEN\": \"" + jwt + "\",", "\"ID_TOKEN\": \"***\","},
      {"a vendor key before a class", "STRIPE_SECRET = \"" + stripe + "\"", "STRIPE_SECRET = \"***\""},
  };
  for (const auto& c : kMasked) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact(c.in).text, c.want);
    EXPECT_EQ(redact_code(c.in).text, c.want);
  }
}

// The statement is the unit: a value on a later line than its name is the name's value.
TEST(Redact, StatementsOverLines) {
  const Case kCases[] = {
      {"java", "static final String API_SECRET =\n    \"x9Fq2Lw\";", "static final String API_SECRET =\n    \"***\";", 1},
      {"kotlin", "const val API_SECRET =\n    \"x9Fq2Lw\"", "const val API_SECRET =\n    \"***\"", 1},
      {"python backslash", "API_SECRET = \\\n    \"x9Fq2Lw\"", "API_SECRET = \\\n    \"***\"", 1},
      {"python bracket", "API_SECRET = (\n    \"x9Fq2Lw\"\n)", "API_SECRET = (\n    \"***\"\n)", 1},
      {"typescript", "export const API_SECRET =\n  'x9Fq2Lw';", "export const API_SECRET =\n  '***';", 1},
      {"swift", "let apiSecret =\n    \"x9Fq2Lw\"", "let apiSecret =\n    \"***\"", 1},
      {"object key", "const x = {\n  interactionToken:\n    \"x9Fq2Lw\",\n}", "const x = {\n  interactionToken:\n    \"***\",\n}", 1},
      {"carriage returns", "API_SECRET =\r\n    \"x9Fq2Lw\";", "API_SECRET =\r\n    \"***\";", 1},
      {"lone carriage return", "API_SECRET =\r    \"x9Fq2Lw\";", "API_SECRET =\r    \"***\";", 1},
      // A block's colon opens code, not a value.
      {"a class's docstring", "class Password:\n    \"\"\"Hashes a password.\"\"\"", "class Password:\n    \"\"\"Hashes a password.\"\"\"", 0},
      {"a branch", "if token:\n    \"x9Fq2Lw\"\n", "if token:\n    \"x9Fq2Lw\"\n", 0},
      {"a name alone on its line", "API_SECRET\n\"x9Fq2Lw\"", "API_SECRET\n\"x9Fq2Lw\"", 0},
  };
  expect_cases(kCases, redact_code);
}

// A call that takes a credential, by its name or its parameter, is given the secret's value.
TEST(Redact, CredentialCalls) {
  const Case kCases[] = {
      {"smtp login", "smtp.login(\"u@x.com\", \"x9Fq2Lw\")", "smtp.login(\"u@x.com\", \"***\")", 1},
      {"auth pair", "requests.get(url, auth=(\"admin\", \"x9Fq2Lw\"))", "requests.get(url, auth=(\"admin\", \"***\"))", 1},
      {"basic auth setter", "headers.setBasicAuth(\"user\", \"x9Fq2Lw\");", "headers.setBasicAuth(\"user\", \"***\");", 1},
      {"curl user and password", "curl_easy_setopt(c, CURLOPT_USERPWD, \"user:x9Fq2Lw\");",
       "curl_easy_setopt(c, CURLOPT_USERPWD, \"user:***\");", 1},
      {"reqwest", ".basic_auth(\"u\", Some(\"x9Fq2Lw\"))", ".basic_auth(\"u\", Some(\"***\"))", 1},
      {"bcrypt", "'password' => bcrypt('x9Fq2Lw'),", "'password' => bcrypt('***'),", 1},
      {"a hasher", "'password' => Hash::make('secret'),", "'password' => Hash::make('***'),", 1},
      {"rspec let", "let(:password) { \"x9Fq2Lw\" }", "let(:password) { \"***\" }", 1},
      {"utf-8 key", "new SymmetricSecurityKey(\"x9Fq2Lw\"u8.ToArray());", "new SymmetricSecurityKey(\"***\"u8.ToArray());", 1},
      {"vapor hmac", "app.jwt.keys.add(hmac: \"x9Fq2Lw\", digestAlgorithm: .sha256)",
       "app.jwt.keys.add(hmac: \"***\", digestAlgorithm: .sha256)", 1},
      {"joken signer", "Joken.Signer.create(\"HS256\", \"x9Fq2Lw\")", "Joken.Signer.create(\"HS256\", \"***\")", 1},
      {"scala pair", "Map(\"password\" -> \"x9Fq2Lw\")", "Map(\"password\" -> \"***\")", 1},
      {"elixir attribute", "@api_key \"x9Fq2Lw\"", "@api_key \"***\"", 1},
      {"configparser fallback", "config.get(\"db\", \"password\", fallback=\"x9Fq2Lw\")",
       "config.get(\"db\", \"password\", fallback=\"***\")", 1},
      // Code that passes names, not literals, and the option a read names, stay as written.
      {"login by names", "smtp.login(user, password)", "smtp.login(user, password)", 0},
      {"a hashed field", "'password' => Hash::make($request->password),", "'password' => Hash::make($request->password),", 0},
      {"auth by names", "requests.get(url, auth=(user, pw))", "requests.get(url, auth=(user, pw))", 0},
      {"curl by names", "curl_setopt($ch, CURLOPT_USERPWD, $user . \":\" . $pass);",
       "curl_setopt($ch, CURLOPT_USERPWD, $user . \":\" . $pass);", 0},
      {"a read's option", "pw = config.get(\"db\", \"password\")", "pw = config.get(\"db\", \"password\")", 0},
      {"a label", "let(:title) { \"x9Fq2Lw\" }", "let(:title) { \"x9Fq2Lw\" }", 0},
  };
  expect_cases(kCases, redact_code);
}

// A call, constructor or fill whose callee, type, label or target field names a credential has
// its secret masked by position and kind; the user beside it, an algorithm's name, a field's
// name and the arguments of calls that name no credential stay.
TEST(Redact, CredentialCallsByPositionAndKind) {
  const Case kCases[] = {
      {"okhttp basic", "Credentials.basic(\"svc\", \"x9Fq2Lw\")", "Credentials.basic(\"svc\", \"***\")", 1},
      {"aiohttp", "aiohttp.BasicAuth(\"u\", \"x9Fq2Lw\")", "aiohttp.BasicAuth(\"u\", \"***\")", 1},
      {"digest", "HTTPDigestAuth(\"u\", \"x9Fq2Lw\")", "HTTPDigestAuth(\"u\", \"***\")", 1},
      {"spring token", "new UsernamePasswordAuthenticationToken(\"u\", \"x9Fq2Lw\")",
       "new UsernamePasswordAuthenticationToken(\"u\", \"***\")", 1},
      {"http basic", "httpBasic(\"u\", \"x9Fq2Lw\")", "httpBasic(\"u\", \"***\")", 1},
      {"with basic auth", "withBasicAuth(\"u\", \"x9Fq2Lw\")", "withBasicAuth(\"u\", \"***\")", 1},
      {"ssh password", "ssh.Password(\"x9Fq2Lw\")", "ssh.Password(\"***\")", 1},
      {"smtp start", "Net::SMTP.start(host, 25, \"d\", \"u\", \"x9Fq2Lw\")", "Net::SMTP.start(host, 25, \"d\", \"u\", \"***\")", 1},
      {"faraday", "conn.request :authorization, :basic, \"u\", \"x9Fq2Lw\"",
       "conn.request :authorization, :basic, \"u\", \"***\"", 1},
      {"akka", "BasicHttpCredentials(\"u\", \"x9Fq2Lw\")", "BasicHttpCredentials(\"u\", \"***\")", 1},
      {"mailkit", "await client.AuthenticateAsync(\"u\", \"x9Fq2Lw\");", "await client.AuthenticateAsync(\"u\", \"***\");", 1},
      {"pika", "pika.PlainCredentials(\"u\", \"x9Fq2Lw\")", "pika.PlainCredentials(\"u\", \"***\")", 1},
      {"django user", "User.objects.create_user(\"alice\", \"a@x.com\", \"x9Fq2Lw\")",
       "User.objects.create_user(\"alice\", \"a@x.com\", \"***\")", 1},
      {"capybara fill", "fill_in \"Password\", with: \"x9Fq2Lw\"", "fill_in \"Password\", with: \"***\"", 1},
      {"a label's colon", "fill_in \"Password:\", with: \"x9Fq2Lw\"", "fill_in \"Password:\", with: \"***\"", 1},
      {"a pair beside a vendor token", "new Session(\"xoxp-\" + t,\n  \"u\", \"x9Fq2Lw\")", "new Session(\"xoxp-\" + t,\n  \"u\", \"x9Fq2Lw\")", 0},
      {"a publish is no scheme", "ch.basic_publish(exchange='', routing_key='orders', body=b'x9Fq2Lw')",
       "ch.basic_publish(exchange='', routing_key='orders', body=b'x9Fq2Lw')", 0},
      {"a session of many arguments", "new OAuthSession(true, \"a\", scopes, \"UX\", \"Group\", \"TX9q2Lw\")",
       "new OAuthSession(true, \"a\", scopes, \"UX\", \"Group\", \"TX9q2Lw\")", 0},
      {"a basic body part", "CreateBasic (\"IMAGE\", \"GIF\", \"x9Fq2Lw\")", "CreateBasic (\"IMAGE\", \"GIF\", \"x9Fq2Lw\")", 0},
      {"an imported basic", "val credential = basic(\"jesse\", \"x9Fq2Lw\")", "val credential = basic(\"jesse\", \"***\")", 1},
      {"a chained basic", "styles().basic(\"dark\", \"x9Fq2Lw\")", "styles().basic(\"dark\", \"x9Fq2Lw\")", 0},
      {"an option about auth", "SetAuthURLParam(\"access_type\", \"offline\")", "SetAuthURLParam(\"access_type\", \"offline\")", 0},
      {"supertest auth", ".auth('user', 'x9Fq2Lw')", ".auth('user', '***')", 1},
      {"a basic theme", "theme.basic(\"dark\", \"x9Fq2Lw\")", "theme.basic(\"dark\", \"x9Fq2Lw\")", 0},
      {"credentials listed", "CREDENTIALS = 'guest', 'guest'", "CREDENTIALS = '***', 'guest'", 1},
      {"playwright fill", "await page.fill(\"#password\", \"x9Fq2Lw\")", "await page.fill(\"#password\", \"***\")", 1},
      {"cypress type", "cy.get('#password').type(\"x9Fq2Lw\")", "cy.get('#password').type(\"***\")", 1},
      {"a basic header by hand", "auth = b64encode(b\"admin:x9Fq2Lw\")", "auth = b64encode(b\"admin:***\")", 1},
      {"a basic header joined", "h = \"Basic \" + base64(\"user:x9Fq2Lw\")", "h = \"Basic \" + base64(\"user:***\")", 1},
      {"go basic header", "base64.StdEncoding.EncodeToString([]byte(\"u:x9Fq2Lw\"))",
       "base64.StdEncoding.EncodeToString([]byte(\"u:***\"))", 1},
      {"paramiko", "c.connect(host, 22, \"root\", \"x9Fq2Lw\")", "c.connect(host, 22, \"root\", \"***\")", 1},
      {"hmac constructor", "var h = new HMACSHA256(Encoding.UTF8.GetBytes(\"x9Fq2Lw\"));",
       "var h = new HMACSHA256(Encoding.UTF8.GetBytes(\"***\"));", 1},
      {"swift key", "let key = SymmetricKey(data: Data(\"x9Fq2Lw\".utf8))", "let key = SymmetricKey(data: Data(\"***\".utf8))", 1},
      {"vapor signer", "app.jwt.signers.use(.hs256(key: \"x9Fq2Lw\"))", "app.jwt.signers.use(.hs256(key: \"***\"))", 1},
      {"a key's bytes", "byte[] key = \"x9Fq2Lw\".getBytes();", "byte[] key = \"***\".getBytes();", 1},
      {"a sample key's bytes", "key: []byte(\"plain-secret-value\")", "key: []byte(\"***\")", 1},
      {"a store's key as bytes", "key = b\"session\"", "key = b\"session\"", 0},
      // What stays readable.
      {"an algorithm beside a mac's data", "hash_hmac('sha256', $data, $key)", "hash_hmac('sha256', $data, $key)", 0},
      {"an algorithm given first", "crypto.createHmac('sha1', key)", "crypto.createHmac('sha1', key)", 0},
      {"a signing scheme", "new OAuth(a, b, KEY, SECRET, '1.0A', null, 'HMAC-SHA1')",
       "new OAuth(a, b, KEY, SECRET, '1.0A', null, 'HMAC-SHA1')", 0},
      {"a digest's algorithm", "ENCODE(DIGEST(password, 'sha256'), 'hex')", "ENCODE(DIGEST(password, 'sha256'), 'hex')", 0},
      {"a mac's message", "crypto.HmacSHA256('aws4_request', kService)", "crypto.HmacSHA256('aws4_request', kService)", 0},
      {"a user made by name", "s.db.NewUserWithName(4, \"nicories\")", "s.db.NewUserWithName(4, \"nicories\")", 0},
      {"a key's name field", "fill_in \"api_key[name]\", with: \"My Key\"", "fill_in \"api_key[name]\", with: \"My Key\"", 0},
      {"a hash checked", "verify_password(\"asdf\", \"$bcrypt-sha256$2b,12$I0CNXRkGD2Bi/lbC4v\")",
       "verify_password(\"asdf\", \"$bcrypt-sha256$2b,12$I0CNXRkGD2Bi/lbC4v\")", 0},
      {"a login's method", "login($user, 'oidc')", "login($user, 'oidc')", 0},
      {"a token read by name", "getToken(\"github\")", "getToken(\"github\")", 0},
      {"a pair of placeholders", "btoa('username:password')", "btoa('username:password')", 0},
      {"a field that is no secret", "cy.get('#email').type(\"a@b.co\")", "cy.get('#email').type(\"a@b.co\")", 0},
  };
  expect_cases(kCases, redact_code);
}

// A statement ends where its syntax ends, runs on over comment lines, operators and joined
// literals, and a literal is read whole, its interpolations and the literals nested in them
// included.
TEST(Redact, StatementsEndWhereTheirSyntaxEnds) {
  const Case kCases[] = {
      {"arguments on a continued line", "s = JWTStrategy(\n    RSA_PRIVATE_KEY, LIFETIME, algorithm=\"RS256\", public_key=K\n)",
       "s = JWTStrategy(\n    RSA_PRIVATE_KEY, LIFETIME, algorithm=\"RS256\", public_key=K\n)", 0},
      {"an interpolation's literals", "final linkerKey =\n    'cargo_target_${target.rust.replaceAll('-', '_')}_linker';",
       "final linkerKey =\n    'cargo_target_${target.rust.replaceAll('-', '_')}_linker';", 0},
      {"after an interpolation", "msg = \"Hi ${user.name(\"x\")} there\"; token = \"x9Fq2Lw\"",
       "msg = \"Hi ${user.name(\"x\")} there\"; token = \"***\"", 1},
      {"a fetch's credentials mode", "fetch(url, { method: 'POST', credentials: \"include\" })",
       "fetch(url, { method: 'POST', credentials: \"include\" })", 0},
      {"a comment line before the value", "DB_PASSWORD = (\n    # dev\n    \"x9Fq2Lw\"\n)",
       "DB_PASSWORD = (\n    # dev\n    \"***\"\n)", 1},
      {"a comment after the operator", "const API_SECRET =\n  // dev only\n  \"x9Fq2Lw\";",
       "const API_SECRET =\n  // dev only\n  \"***\";", 1},
      {"a constant over four lines", "val API_SECRET =\n    \"x9Fq\" +\n    \"2Lw7\" +\n    \"Mn4p\"",
       "val API_SECRET =\n    \"***\" +\n    \"***\" +\n    \"***\"", 3},
      {"literals a bracket joins", "SECRET_KEY = (\n    \"x9Fq2L\"\n    \"w7Mn4p\"\n)", "SECRET_KEY = (\n    \"***\"\n    \"***\"\n)", 2},
      {"a fallback after the operator's line", "const t = process.env.X_TOKEN ??\n  \"x9Fq2Lw\";",
       "const t = process.env.X_TOKEN ??\n  \"***\";", 1},
      {"a fallback on the next line", "const t = process.env.X_TOKEN\n  ?? \"x9Fq2Lw\";", "const t = process.env.X_TOKEN\n  ?? \"***\";", 1},
      {"a template fallback", "h = o.invalidToken?.header ||\n  `${prefix}error=\"invalid_token\"`",
       "h = o.invalidToken?.header ||\n  `${prefix}error=\"invalid_token\"`", 0},
      {"a labelled argument's value below it", "bot.respond(\n    interactionToken:\n        \"x9Fq2Lw\"\n)",
       "bot.respond(\n    interactionToken:\n        \"***\"\n)", 1},
      {"a clojure map", "{:user \"app\" :password \"x9Fq2Lw\"}", "{:user \"app\" :password \"***\"}", 1},
      {"a clojure var", "(def api-token \"x9Fq2Lw\")", "(def api-token \"***\")", 1},
      {"an elixir attribute", "@secret_key_base \"x9Fq2Lw\"", "@secret_key_base \"***\"", 1},
  };
  expect_cases(kCases, redact_code);
}

// The mask reads a program in its file's syntax family: what opens a comment, and the entries
// only one family writes.
TEST(Redact, ReadsEachSyntaxFamily) {
  struct SyntaxCase {
    const char* name;
    const char* path;
    const char* in;
    const char* want;
  };
  const SyntaxCase kCases[] = {
      {"a lisp comment", "src/app/config.clj", "(def db-password ;; dev\n  \"x9Fq2Lw\")", "(def db-password ;; dev\n  \"x9Fq2Lw\")"},
      {"a python comment", "app/settings.py", "DB_PASSWORD = (\n    # dev\n    \"x9Fq2Lw\"\n)", "DB_PASSWORD = (\n    # dev\n    \"***\"\n)"},
      {"floor division is no comment", "app/settings.py", "API_SECRET = (\n    // 2\n    \"x9Fq2Lw\"\n)",
       "API_SECRET = (\n    // 2\n    \"x9Fq2Lw\"\n)"},
      {"a c-like comment", "src/config.ts", "const API_SECRET =\n  // dev\n  \"x9Fq2Lw\";", "const API_SECRET =\n  // dev\n  \"***\";"},
      {"a hash in c-like code", "src/config.ts", "const API_SECRET = (\n  #x\n  \"x9Fq2Lw\");", "const API_SECRET = (\n  #x\n  \"x9Fq2Lw\");"},
      {"a keyword outside lisp", "lib/a.rb", "{:password \"x9Fq2Lw\"}", "{:password \"x9Fq2Lw\"}"},
      {"a keyword in lisp", "src/a.cljs", "{:password \"x9Fq2Lw\"}", "{:password \"***\"}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_code(c.in, code_syntax_of_path(c.path)).text, c.want);
  }
  EXPECT_EQ(code_syntax_of_language("c_cpp"), CodeSyntax::c_like);
  EXPECT_EQ(code_syntax_of_language("elixir"), CodeSyntax::hash_comments);
  EXPECT_EQ(code_syntax_of_language("yaml"), CodeSyntax::any);
  EXPECT_EQ(code_syntax_of_path("README"), CodeSyntax::any);
  // A Markdown fence is read in its info word's family.
  EXPECT_EQ(redact("```clojure\n{:password \"x9Fq2Lw\"}\n```\n").text, "```clojure\n{:password \"***\"}\n```\n");
  EXPECT_EQ(redact("```java\nbyte[] key = \"x9Fq2Lw\".getBytes();\n```\n").text,
            "```java\nbyte[] key = \"***\".getBytes();\n```\n");
}

// A README's sentence or table row naming a password, a login or a key masks the value it gives;
// fenced code is masked as code.
TEST(Redact, ReadmeCredentials) {
  const Case kCases[] = {
      {"a password column", "| Role | Email | Password |\n|------|-------|----------|\n| admin | a@b.c | x9Fq2Lw |\n| user | u@b.c | k2Lm9Pq |",
       "| Role | Email | Password |\n|------|-------|----------|\n| admin | a@b.c | *** |\n| user | u@b.c | *** |", 2},
      {"log in as", "Log in as `admin` / `x9Fq2Lw`.", "Log in as `admin` / `***`.", 1},
      {"default login", "The default login is admin:x9Fq2Lw", "The default login is admin:***", 1},
      {"credentials", "Credentials: `admin` / `x9Fq2Lw`", "Credentials: `admin` / `***`", 1},
      {"set the key", "Set the API key to `x9Fq2Lw` before running.", "Set the API key to `***` before running.", 1},
      {"html code", "password: <code>x9Fq2Lw</code>", "password: <code>***</code>", 1},
      {"go fence", "```go\nvar secret = []byte(\"my super secret signing password\")\n```",
       "```go\nvar secret = []byte(\"***\")\n```", 1},
      {"python fence", "Run:\n\n```python\nAPI_SECRET = \"x9Fq2Lw\"\n```\nThen go on.", "Run:\n\n```python\nAPI_SECRET = \"***\"\n```\nThen go on.", 1},
      // Readable tables, sentences and fences.
      {"another column", "| Role | Email | Notes |\n|---|---|---|\n| admin | a@b.c | x9Fq2Lw |",
       "| Role | Email | Notes |\n|---|---|---|\n| admin | a@b.c | x9Fq2Lw |", 0},
      {"a column of switches", "| Option | Secret |\n|---|---|\n| token | yes |", "| Option | Secret |\n|---|---|\n| token | yes |", 0},
      {"a table far below", "| Password |\n|---|\n\nText.\n\n| Name |\n| x9Fq2Lw |", "| Password |\n|---|\n\nText.\n\n| Name |\n| x9Fq2Lw |", 0},
      {"a pair in one code span", "Log into the admin with the credentials `admin / changeme`.",
       "Log into the admin with the credentials `admin / ***`.", 1},
      {"a pair joined by a colon in one span", "Default login: `admin:x9Fq2Lw`", "Default login: `admin:***`", 1},
      {"a port in one span", "Log in at `localhost:3000` to start.", "Log in at `localhost:3000` to start.", 0},
      {"a user and a port in one span", "Login with `admin:8000`", "Login with `admin:8000`", 0},
      {"log in at a host", "Log in at localhost:3000 to start.", "Log in at localhost:3000 to start.", 0},
      {"log in at a url", "Log in at http://localhost:3000/admin.", "Log in at http://localhost:3000/admin.", 0},
      {"a fence of readable code", "```js\nfetch(url, { credentials: 'same-origin' })\n```",
       "```js\nfetch(url, { credentials: 'same-origin' })\n```", 0},
  };
  expect_cases(kCases);
}

// A login pair a README writes in code spans or emphasis, after "as", with an e-mail, or after an
// account's word; an HTTP client's user option on a command line. Readable sentences stay: two
// words joined by '/' inside a sentence, the names of a form's fields, a search syntax's table.
TEST(Redact, ReadmePairsReadAsPairs) {
  const Case kCases[] = {
      {"bold pair", "Login with **admin** / **hunter2**", "Login with **admin** / *******", 1},
      {"bold code pair", "Login with **admin** / **`hunter2`**", "Login with **admin** / **`***`**", 1},
      {"sign in as with", "Sign in as `alice` with `hunter2`.", "Sign in as `alice` with `***`.", 1},
      {"an e-mail and", "Sign in with `demo@example.com` and `demo1234`.", "Sign in with `demo@example.com` and `***`.", 1},
      {"an account's pair", "The admin account is `root` / `toor`.", "The admin account is `root` / `***`.", 1},
      {"a bare pair ending its clause", "Log in as admin/admin to see the dashboard.", "Log in as admin/*** to see the dashboard.", 1},
      {"curl in a bash fence", "```bash\ncurl -u admin:x9Fq2Lw http://localhost:8080/api\n```",
       "```bash\ncurl -u admin:*** http://localhost:8080/api\n```", 1},
      {"curl's long option quoted", "$ curl --user \"admin:s3cr3tpw\" https://localhost/api",
       "$ curl --user \"admin:***\" https://localhost/api", 1},
      {"an http client's auth option", "http -a admin:hunter22 POST :8000/api", "http -a admin:*** POST :8000/api", 1},
      // Readable.
      {"two verbs joined", "Handles login and storing/retrieving JWT tokens.", "Handles login and storing/retrieving JWT tokens.", 0},
      {"two words of a route", "Sign in via the dev/test auto_sign_in route.", "Sign in via the dev/test auto_sign_in route.", 0},
      {"a form's fields", "Log in with email/password or with Google.", "Log in with email/password or with Google.", 0},
      {"a path after a login word", "Login: see the docs/setup guide.", "Login: see the docs/setup guide.", 0},
      {"two providers", "Sign in with `google` and `github` providers.", "Sign in with `google` and `github` providers.", 0},
      {"an account's words", "Manage your account settings/preferences.", "Manage your account settings/preferences.", 0},
      {"a container's user and group", "docker run -u 1000:1000 image", "docker run -u 1000:1000 image", 0},
      {"a push's upstream", "git push -u origin main", "git push -u origin main", 0},
      {"curl given variables", "curl -u $USER:$TOKEN https://api.example.com", "curl -u $USER:$TOKEN https://api.example.com", 0},
      {"curl given a user alone", "curl -u admin https://api.example.com", "curl -u admin https://api.example.com", 0},
      {"a search syntax's token column",
       "| Token | Match type | Description |\n| --- | --- | --- |\n| `sbtrkt` | fuzzy-match | Items that match `sbtrkt` |\n"
       "| `!^music` | inverse-prefix-exact-match | Items that do not start with `music` |",
       "| Token | Match type | Description |\n| --- | --- | --- |\n| `sbtrkt` | fuzzy-match | Items that match `sbtrkt` |\n"
       "| `!^music` | inverse-prefix-exact-match | Items that do not start with `music` |", 0},
      {"a lexer's token column", "| Name | Token |\n|---|---|\n| if | `kw_if2` |", "| Name | Token |\n|---|---|\n| if | `kw_if2` |", 0},
      // A token column of accounts, or one named for an account's token, is a credential's.
      {"an account's token column", "| User | Token |\n|---|---|\n| alice | tok3nAbc9 |", "| User | Token |\n|---|---|\n| alice | *** |", 1},
      {"an access token column", "| Service | Access token |\n|---|---|\n| ci | abcdefghijk |",
       "| Service | Access token |\n|---|---|\n| ci | *** |", 1},
  };
  expect_cases(kCases);
}

// A commit subject naming a secret and its new value: the value is masked in the stored line.
TEST(Redact, CommitSubjects) {
  const Case kCases[] = {
      {"rotated to", "rotate api key to x9Fq2LwQ", "rotate api key to ***", 1},
      {"quoted in tests", "use password 'hunter2' in tests", "use password '***' in tests", 1},
      {"set to", "set password to \"hunter2\" in fixtures", "set password to \"***\" in fixtures", 1},
      {"a version", "Bump token library to v2.3.1", "Bump token library to v2.3.1", 0},
      {"an algorithm", "Change the secret key to sha256 hashing.", "Change the secret key to sha256 hashing.", 0},
      {"words", "use password hashing in tests", "use password hashing in tests", 0},
  };
  expect_cases(kCases);
  EXPECT_EQ(summary_line("rotate api key to x9Fq2LwQ\n\nbody"), "rotate api key to ***");
}

// A literal given beside a secret's name that holds a secret's word in any case is a sample
// secret in code as in prose; a key's or a secret's own name stays.
TEST(Redact, SecretWordInAnyCase) {
  const Case kCases[] = {
      {"viper default", "viper.SetDefault(\"auth.jwt_secret\", \"odGoViperSecret\")",
       "viper.SetDefault(\"auth.jwt_secret\", \"***\")", 1},
      {"capitals", "config.put(\"db.password\", \"MYPASSWORD\")", "config.put(\"db.password\", \"***\")", 1},
      {"another spelling", "opts.set(\"secret\", \"app_passwd_x\")", "opts.set(\"secret\", \"***\")", 1},
      {"a key's name", "setItem('token_key', 'auth_token')", "setItem('token_key', 'auth_token')", 0},
      {"the name spelt", "put(\"password\", \"password\")", "put(\"password\", \"password\")", 0},
      {"a label", "t(\"password\", \"Password\")", "t(\"password\", \"Password\")", 0},
  };
  expect_cases(kCases, redact_code);
  EXPECT_EQ(redact(kCases[0].in).text, kCases[0].want);
}

// A Markdown table describing parameters keeps its type column.
TEST(Redact, ParameterTablesStayReadable) {
  const Case kCases[] = {
      {"an interface type", "| `token` | `IToken` | The token to verify |", "| `token` | `IToken` | The token to verify |", 0},
      {"a typed array", "| `secret` | `Uint8Array` | The secret |", "| `secret` | `Uint8Array` | The secret |", 0},
      {"a secret in a row", "| `secret` | `x9Fq2Lw` | The secret |", "| `secret` | `***` | The secret |", 1},
  };
  expect_cases(kCases);
}

// Looks back for a line or a block stay within reach: a rule after a long minified line or a
// long heredoc still sees its own short line and block.
TEST(Redact, LooksBackWithinReach) {
  const std::string filler = std::string(1 << 20, ';') + "\n";
  const std::string lines = [] {
    std::string t = "x = <<~EOS\n";
    for (int k = 0; k < 1 << 14; ++k) t += "  user=app\n";
    return t + "EOS\n";
  }();
  struct Long {
    const char* name;
    std::string in, want;
  };
  const Long kCases[] = {
      {"tag after a long line", filler + "Token string `default:\"hunter2\"`", filler + "Token string `default:\"***\"`"},
      {"setting after a long line", filler + "x = \"Password=hunter2;\"", filler + "x = \"Password=***;\""},
      {"heredoc after a long heredoc", lines + "DSN = <<~EOS\n  password=hunter2\nEOS\n",
       lines + "DSN = <<~EOS\n  password=***\nEOS\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_code(c.in).text, c.want);
  }
}

// Prose: a credential given by a sentence, a table row or a command line.
TEST(Redact, ProseCredentials) {
  const Case kCases[] = {
      {"after a name", "Log in with user `admin` and password `x9Fq2Lw`.", "Log in with user `admin` and password `***`.", 1},
      {"linked bare", "The API token is x9Fq2Lw for the staging stack.", "The API token is *** for the staging stack.", 1},
      {"table row", "| DB_PASSWORD | x9Fq2Lw |", "| DB_PASSWORD | *** |", 1},
      {"glued flag", "mysql -u root -px9Fq2Lw shop", "mysql -u root -p*** shop", 1},
      {"a linked word", "The token is valid for one hour.", "The token is valid for one hour.", 0},
      {"a table's description", "| DB_PASSWORD | the database password |", "| DB_PASSWORD | the database password |", 0},
      {"flags named", "Pass the password with `--password` or `$DB_PASSWORD`.",
       "Pass the password with `--password` or `$DB_PASSWORD`.", 0},
  };
  expect_cases(kCases);
}

// Prose and docstrings: a switch word or a number about a secret is no secret; a password is.
TEST(Redact, ProseValues) {
  const Case kCases[] = {
      {"doctest switch", ">>> build_hf_headers(token=True) # cached", ">>> build_hf_headers(token=True) # cached", 0},
      {"switch before a stop", "To never send one, set token=False.", "To never send one, set token=False.", 0},
      {"lifetime", "TokenLifetimeMinutes: 120", "TokenLifetimeMinutes: 120", 0},
      {"numeric password", "password=123456", "password=***", 1},
      {"basic scheme in prose", "Use to require HTTP Basic username/password credentials.",
       "Use to require HTTP Basic username/password credentials.", 0},
      {"basic credential in prose", "send Basic dXNlcjpwYXNz/x", "send Basic ***", 1},
      {"password word", "set password=hunter2.", "set password=***", 1},
      {"password is a code span", "The admin password is `x9Fq2Lw`.", "The admin password is `***`.", 1},
      {"token is quoted", "The default token is \"x9Fq2Lw\".", "The default token is \"***\".", 1},
      {"api key is a code span", "The API key is `x9Fq2Lw`.", "The API key is `***`.", 1},
      {"a field's name", "The password field is required.", "The password field is required.", 0},
      {"a setting's name", "The token is `GITHUB_TOKEN`.", "The token is `GITHUB_TOKEN`.", 0},
      {"a placeholder", "The API key is `<your key>`.", "The API key is `<your key>`.", 0},
  };
  expect_cases(kCases);
}

TEST(Redact, ReadDefaultHoldsAVendorToken) {
  std::string gh = fake("ghp_", 24);
  EXPECT_EQ(redact("TOKEN = get(\"" + gh + "\")").text, "TOKEN = get(\"***\")");
  EXPECT_EQ(redact("x = os.getenv(\"API_TOKEN\", \"" + gh + "\")").count, 1u);
}

TEST(Redact, UrlUserinfo) {
  EXPECT_EQ(redact_url_userinfo("https://a:b@h/p"), "https://***@h/p");
  EXPECT_FALSE(redact_url_userinfo("https://a@h/p"));
  EXPECT_FALSE(redact_url_userinfo("https://h/p@x:y"));  // '@' past the authority
  EXPECT_TRUE(is_secret_key_name("client-secret"));
  EXPECT_FALSE(is_secret_key_name("username"));
  // Credential names by their parts, not only by the secret words inside them.
  struct NameCase {
    const char* key;
    bool secret;
  } const kNames[] = {
      {"SMTP_PW", true},         {"S3_CREDS", true},       {"ADMIN_PASSPHRASE", true},
      {"API_CRED", true},        {"DB_CREDENTIALS", true}, {"SESSION_SECRETS", true},
      {"auth-tokens", true},     {"SENDGRID_KEY", true},   {"apiPw", true},
      {"dbPass", true},          {"S3Creds", true},        {"APIKey", true},
      {"db.pwd", true},          {"pw", true},             {"Stripe:api-key", true},
      {"key", false},            {"keys", false},          {"KEY_ID", false},
      {"pass_through", false},   {"password_hint", true},  {"keyboard", false},
      {"monkey", false},         {"compass", false},       {"bypass_cache", false},
      {"PWA_MODE", false},       {"credit", false},        {"LOG_LEVEL", false},
      {"tokenizer", false},      {"secretsmanager", false}, {"passwordless", false},
      {"TOKEN_TYPE", true},
  };
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_secret_key_name(c.key), c.secret);
  }
  struct StrengthCase {
    const char* key;
    KeyStrength strength;
  } const kStrengths[] = {
      {"API_KEY", KeyStrength::named},       {"signingKey", KeyStrength::named},
      {"MASTER_KEY", KeyStrength::named},    {"privateKey", KeyStrength::named},
      {"storageKey", KeyStrength::by_value}, {"accessorKey", KeyStrength::by_value},
      {"SENDGRID_KEY", KeyStrength::by_value}, {"DB_PASSWORD", KeyStrength::named},
      {"key", KeyStrength::none},            {"LOG_LEVEL", KeyStrength::none},
      {"token_type", KeyStrength::by_value}, {"TOKEN_EXPIRY_SECONDS", KeyStrength::by_value},
      {"PASSWORD_MIN_LENGTH", KeyStrength::by_value}, {"MYSQL_ROOT_PASSWORD", KeyStrength::named},
  };
  for (const StrengthCase& c : kStrengths) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(secret_key_strength(c.key), c.strength);
  }
  // A secret word glued into a tool's name names no credential in free text either.
  EXPECT_EQ(redact("\"secretsmanager:GetSecretValue\"").count, 0u);
  EXPECT_EQ(redact("secret:hunter2").text, "secret:***");
  // The assignment rule of free text uses the same names.
  EXPECT_EQ(redact("export SMTP_PW=hunter2 LOG_LEVEL=debug").text, "export SMTP_PW=*** LOG_LEVEL=debug");
}

TEST(Redact, SummaryLine) {
  EXPECT_EQ(summary_line("fix: a thing\nsecond line"), "fix: a thing");
  // The 120-character cut lands inside the "***" after password=.
  std::string head(109, 'x');
  std::string s = head + " password=hunter2 more";
  std::string got = summary_line(s);
  EXPECT_EQ(got, head + " password=");
  EXPECT_EQ(redact(got).count, 0u);
  EXPECT_EQ(summary_line(std::string(200, 'y')), std::string(120, 'y'));
  EXPECT_EQ(truncate_chars("ééé", 2), "éé");
}

TEST(Redact, TestCaseRecords) {
  TestCaseRecord rec;
  rec.name = "t";
  rec.message = "password=" + std::string(20, 'z') + " " + std::string(470, 'm');
  EXPECT_EQ(redact_test_case(rec), 1u);
  EXPECT_TRUE(rec.redacted);
  EXPECT_EQ(rec.message->size(), 300u);
  EXPECT_TRUE(rec.message->starts_with("password=*** "));

  TestCaseRecord clean;
  clean.name = "ok";
  clean.trace = std::string(5000, 't');
  EXPECT_EQ(redact_test_case(clean), 0u);
  EXPECT_FALSE(clean.redacted);
  EXPECT_EQ(clean.trace->size(), 4096u);

  TestCaseRecord a, b;
  a.name = b.name = "n";
  b.suite = "s";  // absent before present
  EXPECT_TRUE(compare_test_cases(a, b) < 0);
  a.seq = 1;  // seq comes first
  EXPECT_TRUE(compare_test_cases(a, b) > 0);
  b.seq = 1;
  b.suite.reset();
  b.redacted = true;
  EXPECT_TRUE(compare_test_cases(a, b) < 0);
  EXPECT_TRUE(compare_test_cases(a, a) == 0);
}

}  // namespace
}  // namespace vesk::code_domain

namespace vesk::code_domain {
namespace redact_test {

TEST(RedactRequestUrl, MasksAnyUserInfoAndSecretQueryValues) {
  struct Case {
    const char* url;
    const char* want;
    uint64_t count;
  };
  constexpr Case kCases[] = {
      {"https://admin:pw@host/a", "https://***@host/a", 1},
      {"https://TOKEN@host/a", "https://***@host/a", 1},
      {"https://host/a?api_key=abc123&x=1", "https://host/a?api_key=***&x=1", 1},
      {"https://u@host/a?token=zzz", "https://***@host/a?token=***", 2},
      {"https://host/a/${id}", "https://host/a/${id}", 0},
      {"/api/orders", "/api/orders", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    Redacted r = redact_request_url(c.url);
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.count, c.count);
  }
}

}  // namespace
}  // namespace vesk::code_domain
