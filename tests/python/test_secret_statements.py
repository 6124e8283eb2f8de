"""A literal that stands in one statement with a secret's name is masked in every answer and every
stored file, whatever syntax binds them (a setter, a key beside it, a comparison, a macro, a
multi-line or prefixed literal, a credential by position, a sentence or a table row of a
document); a literal whose shape reads as no secret (a label, a sentence, a path, a key, a
character table) stays as written beside the same names."""
import glob
import json
import os
import re
import shutil
import tempfile
import unittest
import zlib

import vesk_py

# Each row: the file it is planted in, and its text; "{v}" is where a secret stands.
WRAP = {
    "py": "def f():\n    {row}\n    return None\n",
    "java": "class A {\n  void f() {\n    {row}\n  }\n}\n",
    "kt": "object A {\n  fun f() {\n    {row}\n  }\n}\n",
    "rs": "fn f() {\n    {row}\n}\n",
    "go": "package p\n\nfunc f() {\n\t{row}\n}\n",
    "js": "function f() {\n  {row}\n}\n",
    "ts": "export function f() {\n  {row}\n}\n",
    "rb": "def f\n  {row}\nend\n",
    "php": "<?php\nfunction f() {\n  {row}\n}\n",
    "cs": "class A {\n  void F() {\n    {row}\n  }\n}\n",
    "swift": "func f() {\n  {row}\n}\n",
    "c": "{row}\nint f(void) { return 0; }\n",
    "cpp": "void f() {\n  {row}\n}\n",
    "dart": "void f() {\n  {row}\n}\n",
    "scala": "object A {\n  def f() = {\n    {row}\n  }\n}\n",
    "vue": "<script>\n{row}\nexport default {}\n</script>\n",
    "md": "# Notes\n\n{row}\n",
}

MASKED = [
    # Java
    ("java", 'dataSource.setPassword("{v}");'),
    ("java", 'hikariConfig.setPassword("{v}");'),
    ("java", 'mailSender.setPassword("{v}");'),
    ("java", 'props.setProperty("mail.smtp.password", "{v}");'),
    ("java", 'transport.connect("smtp.example.com", "mailer", "{v}");'),
    ("java", 'config.setApiKey("{v}");'),
    ("java", 'builder.withClientSecret("{v}");'),
    ("java", 'if (password.equals("{v}")) { return; }'),
    ("java", 'String token = "{v}";'),
    ("java", 'Map<String, String> m = Map.of("password", "{v}");'),
    ("java", 'credentials.put("apiKey", "{v}");'),
    ("java", 'System.setProperty("db.password", "{v}");'),
    ("java", 'String pw = System.getProperty("db.password", "{v}");'),
    ("java", 'String JWT_SECRET = """\n        {v}\n        """;'),
    ("java", 'DataSourceBuilder.create().username("sa").password("{v}").build();'),
    ("java", 'if (password == "{v}") { return; }'),
    ("java", 'headers.set("X-Api-Key", "{v}");'),
    ("java", 'cfg.setSigningKey("{v}");'),
    ("java", 'oauth.setClientSecret("{v}".toCharArray());'),
    ("java", 'ds.setPassword(\n        "{v}");'),
    # Kotlin
    ("kt", 'val m = mapOf("password" to "{v}")'),
    ("kt", 'val token = """{v}""".trimIndent()'),
    ("kt", 'val token = """\n        {v}\n    """.trimIndent()'),
    ("kt", 'dataSource.password = "{v}"'),
    ("kt", 'ds.setPassword("{v}")'),
    ("kt", 'val h = hashMapOf("apiKey" to "{v}")'),
    ("kt", 'if (password == "{v}") return'),
    ("kt", 'val secret = "{v}".toByteArray()'),
    ("kt", 'val props = mapOf("jwt.secret" to "{v}")'),
    ("kt", 'val creds = listOf("user" to "admin", "password" to "{v}")'),
    # Rust
    ("rs", 'let key = EncodingKey::from_secret("{v}".as_ref());'),
    ("rs", 'let key = DecodingKey::from_secret(b"{v}");'),
    ("rs", 'static SECRET: &[u8] = b"{v}";'),
    ("rs", 'let token = r#"{v}"#;'),
    ("rs", 'const API_KEY: &str = "{v}";'),
    ("rs", 'let opts = PgConnectOptions::new().password("{v}");'),
    ("rs", 'let secret = String::from("{v}");'),
    ("rs", 'let api_token = r"{v}";'),
    ("rs", 'if password == "{v}" { return; }'),
    ("rs", 'let client_secret = "{v}".to_string();'),
    ("rs", 'let hmac_secret = br##"{v}"##;'),
    # Python
    ("py", 'x = getattr(settings, "ADMIN_PASSWORD", "{v}")'),
    ("py", 'redis_password = """{v}"""'),
    ("py", 'redis_password = """\n{v}\n"""'),
    ("py", 'AUTH_TOKEN = f"{v}-{env}"'),
    ("py", 'if request.POST["password"] == "{v}":\n        pass'),
    ("py", 'conn = pymysql.connect("db", "root", "{v}", "shop")'),
    ("py", 'conn = MySQLdb.connect(host="db", user="root", passwd="{v}")'),
    ("py", 'conn = psycopg2.connect(host="db", password="{v}")'),
    ("py", 'os.environ.setdefault("DJANGO_SECRET_KEY", "{v}")'),
    ("py", 'self.password = "{v}"'),
    ("py", 'api_key: str = "{v}"'),
    ("py", 'password = r"{v}"'),
    ("py", 'token = rb"{v}"'),
    ("py", 'SECRET = b"{v}"'),
    ("py", 'settings.SECRET_KEY = "{v}"'),
    ("py", 'if token == "{v}":\n        pass'),
    ("py", 'creds = {"password": "{v}"}'),
    ("py", 'client = Client(api_key="{v}")'),
    ("py", 'app.config.update(SECRET_KEY="{v}")'),
    ("py", 'ok = hmac.compare_digest(token, "{v}")'),
    ("py", 'assert password == "{v}"'),
    ("py", 'os.environ["API_TOKEN"] = "{v}"'),
    ("py", 'JWT_SECRET = f"{v}"'),
    ("py", "redis_password = '''{v}'''"),
    # Ruby
    ("rb", 'ENV["STRIPE_SECRET"] ||= "{v}"'),
    ("rb", 'set :session_secret, "{v}"'),
    ("rb", 'CONFIG[:secret_token] = "{v}"'),
    ("rb", 'config.secret_key_base = "{v}"'),
    ("rb", 'Rails.application.credentials.fetch(:api_key, "{v}")'),
    ("rb", 'opts = { password: "{v}" }'),
    ("rb", 'opts = { :password => "{v}" }'),
    ("rb", 'token = ENV.fetch("API_TOKEN", "{v}")'),
    ("rb", '@password = "{v}"'),
    ("rb", 'return if params[:password] == "{v}"'),
    ("rb", 'Stripe.api_key = "{v}"'),
    ("rb", 'set :api_token, "{v}"'),
    ("rb", 'redis = Redis.new(password: "{v}")'),
    ("rb", "ENV['GITHUB_TOKEN'] ||= '{v}'"),
    ("rb", "PRIVATE_KEY = <<~KEY\n    {v}\n  KEY"),
    ("rb", "API_TOKEN = <<~EOS.strip\n    {v}\n  EOS"),
    ("rb", "db_password = <<-PW\n    {v}\n  PW"),
    # C
    ("c", '#define DB_PASSWORD "{v}"'),
    ("c", '#define API_KEY "{v}"'),
    ("c", 'static const char *api_token = "{v}";'),
    ("c", 'const char password[] = "{v}";'),
    ("c", 'int ok(const char *password) { return strcmp(password, "{v}") == 0; }'),
    ("c", 'void c(MYSQL *conn) { mysql_real_connect(conn, "localhost", "root", "{v}", "db", 0, NULL, 0); }'),
    ("c", 'char secret_key[] = "{v}";'),
    ("c", '#define AUTH_TOKEN "{v}"'),
    ("c", '#  define SMTP_PASSWORD "{v}"'),
    # C++
    ("cpp", 'std::string secret{"{v}"};'),
    ("cpp", 'const std::string api_key = "{v}";'),
    ("cpp", 'if (token == "{v}") return;'),
    ("cpp", 'client.setPassword("{v}");'),
    ("cpp", 'auto password = std::string("{v}");'),
    ("cpp", 'constexpr auto kApiToken = R"({v})";'),
    # Go
    ("go", 'db.SetPassword("{v}")'),
    ("go", 'jwtSecret := "{v}"'),
    ("go", 'cfg := mysql.Config{User: "root", Passwd: "{v}"}'),
    ("go", 'os.Setenv("API_TOKEN", "{v}")'),
    ("go", 'rdb := redis.NewClient(&redis.Options{Addr: "localhost:6379", Password: "{v}"})'),
    ("go", 'var token = `{v}`'),
    ("go", 'if password == "{v}" {\n\t\treturn\n\t}'),
    ("go", 'const apiKey = "{v}"'),
    ("go", 'signingKey := []byte("{v}")'),
    ("go", 'req.Header.Set("X-Api-Key", "{v}")'),
    ("go", 'client.SetToken("{v}")'),
    ("go", 'auth := smtp.PlainAuth("", "user@example.com", "{v}", "smtp.example.com")'),
    ("go", 's, _ := token.SignedString([]byte("{v}"))'),
    ("go", 'var secret = `\n{v}\n`'),
    # JavaScript
    ("js", 'const secretKey = new TextEncoder().encode("{v}");'),
    ("js", 'const secretKey = new TextEncoder().encode(\n    "{v}"\n  );'),
    ("js", 'localStorage.setItem("token", "{v}");'),
    ("js", 'if (req.body.password === "{v}") { return; }'),
    ("js", 'const headers = { "X-Api-Key": "{v}" };'),
    ("js", 'const client = axios.create({ auth: { username: "admin", password: "{v}" } });'),
    ("js", 'process.env.JWT_SECRET ||= "{v}";'),
    ("js", 'client.setToken("{v}");'),
    ("js", 'const m = new Map([["password", "{v}"]]);'),
    ("js", 'const creds = { user: "admin", pass: "{v}" };'),
    ("js", 'app.set("jwtSecret", "{v}");'),
    ("js", 'const apiKey = `{v}`;'),
    ("js", 'const token = `\n{v}\n`;'),
    ("js", 'this.apiKey = "{v}";'),
    ("js", 'return jwt.sign(payload, "{v}");'),
    ("js", "config.apiKey = '{v}';"),
    ("js", "const opts = { clientSecret: '{v}' };"),
    ("js", 'if (token !== "{v}") throw new Error("bad");'),
    ("js", 'process.env.API_TOKEN ??= "{v}";'),
    # TypeScript
    ("ts", 'const secretKey: string = "{v}";'),
    ("ts", 'const apiToken = "{v}" as const;'),
    ("ts", 'headers.set("X-Auth-Token", "{v}");'),
    ("ts", 'const jwtKey = new TextEncoder().encode(process.env.JWT_SECRET ?? "{v}");'),
    ("ts", 'client.setApiKey("{v}");'),
    ("ts", 'const body = new URLSearchParams({ client_secret: "{v}" });'),
    # Vue script blocks
    ("vue", 'const apiKey = "{v}";'),
    ("vue", 'const store = { token: "{v}" };'),
    ("vue", 'localStorage.setItem("access_token", "{v}");'),
    # PHP
    ("php", "$mail->Password = '{v}';"),
    ("php", 'define("API_SECRET", "{v}");'),
    ("php", "$this->setPassword('{v}');"),
    ("php", "if ($_POST['password'] == '{v}') { return; }"),
    ("php", '$db = new mysqli("localhost", "root", "{v}", "shop");'),
    ("php", "$config['api_key'] = '{v}';"),
    ("php", '$apiKey = "{v}";'),
    ("php", "$a = ['password' => '{v}'];"),
    ("php", 'putenv("API_TOKEN={v}");'),
    ("php", "$password = <<<EOT\n{v}\nEOT;"),
    ("php", "$apiKey = <<<'EOT'\n    {v}\n    EOT;"),
    # C#
    ("cs", 'options.Password = "{v}";'),
    ("cs", 'builder.Password = @"{v}";'),
    ("cs", 'const string ApiKey = """{v}""";'),
    ("cs", 'if (password == "{v}") return;'),
    ("cs", 'client.DefaultRequestHeaders.Add("X-Api-Token", "{v}");'),
    ("cs", 'var cred = new NetworkCredential("mailer", "{v}");'),
    ("cs", 'string secret = $"{v}";'),
    ("cs", 'config["Jwt:Secret"] = "{v}";'),
    # Swift
    ("swift", 'let token = """\n  {v}\n  """'),
    ("swift", 'let apiKey = "{v}"'),
    ("swift", 'let clientSecret = "{v}"'),
    ("swift", 'if password == "{v}" { return }'),
    ("swift", 'UserDefaults.standard.set("{v}", forKey: "password")'),
    ("swift", 'keychain.set("{v}", forKey: "apiToken")'),
    ("swift", 'KeychainWrapper.standard.set("{v}", forKey: "accessToken")'),
    ("swift", 'UserDefaults.standard.setValue("{v}", forKey: "authToken")'),
    # Dart
    ("dart", "const apiKey = '{v}';"),
    ("dart", 'final token = "{v}";'),
    ("dart", "prefs.setString('token', '{v}');"),
    ("dart", "if (password == '{v}') { return; }"),
    ("dart", "final secret = r'{v}';"),
    ("dart", "final secret = '''\n{v}\n''';"),
    # Scala
    ("scala", 'val apiKey = "{v}"'),
    ("scala", 'val dbPassword = """{v}"""'),
    ("scala", 'config.setPassword("{v}")'),
    # Markdown
    ("md", "Log in with user `admin` and password `{v}`."),
    ("md", "The API token is {v} for the staging stack."),
    ("md", "| Name | Value |\n|---|---|\n| DB_PASSWORD | {v} |"),
    ("md", "```sh\nmysql -u root -p{v} shop\n```"),
    ("md", "The admin password is `{v}`."),
    ("md", "Use the token `{v}` to sign in."),
    ("md", "| Setting | Value |\n|---|---|\n| API_TOKEN | `{v}` |"),
    ("md", "```sh\nexport API_TOKEN={v}\n```"),
    ("md", 'The secret key is "{v}".'),
    ("md", "The password was {v} until the rotation."),
]

# Readable code and prose beside secret names: each stays as written.
KEPT = [
    ("js", "i18n.set('password', 'Password');"),
    ("py", 'form.set_label("password", "Password")'),
    ("java", 'msgs.put("password", "Password");'),
    ("rb", 'h["password_hint"] = "At least 8 characters"'),
    ("js", 'h.set("secret_name", "prod/db/credentials");'),
    ("js", "localStorage.setItem('token_key', 'auth_token');"),
    ("dart", "final _tokenChars = r\"!#$%&'*+-.^_|~\";"),
    ("kt", 'val field = inputType{"password"}'),
    ("rb", 'ENV["PWD"] = "/"'),
    ("php", "define('X_TOKEN_OPTION', 'plugin_slug');"),
    ("js", 'el.setAttribute("type", "password");'),
    ("js", 'if (field === "password") { return; }'),
    ("java", 'if (type.equals("password")) { return; }'),
    ("py", 'raise ValueError("Invalid token")'),
    ("py", 'logger.info("Refreshing token for %s", user)'),
    ("java", 'setPasswordLabel("Password");'),
    ("js", 'setTokenHeader("X-Auth-Token");'),
    ("py", 'password = getpass.getpass("Password: ")'),
    ("py", 'if request.POST["password"] == "":\n        pass'),
    ("rb", 'set :session_secret, ENV["SESSION_SECRET"]'),
    ("c", '#define TOKEN_HEADER "X-Token"'),
    ("kt", 'val m = mapOf("password" to "Password")'),
    ("swift", 'let passwordPlaceholder = "Enter your password"'),
    ("py", 'token_type = "bearer"'),
    ("js", 'const TOKEN_KEY = "auth_token";'),
    ("ts", 'headers.set("Authorization", `Bearer ${token}`);'),
    ("go", 'os.Setenv("TOKEN_PATH", "/var/run/secrets/token")'),
    ("py", 'secret_path = "/etc/app/secret"'),
    ("java", 'props.setProperty("mail.smtp.password.file", "/etc/mail/password");'),
    ("js", 'const tokenUrl = "https://auth.example.com/oauth/token";'),
    ("rb", 'set :session_secret_name, "rack.session"'),
    ("py", 'assert password == "Password"'),
    ("cs", 'if (token == null) return;'),
    ("js", 'const passwordInput = document.querySelector("#password");'),
    ("md", "The password field is required. Reset it from the account page."),
    ("md", "| Setting | Meaning |\n|---|---|\n| DB_PASSWORD | the database password |"),
    ("md", "The token is valid for one hour."),
    ("md", "Pass the password with `--password` or `$DB_PASSWORD`."),
    ("php", "update_option('api_token_field', 'api_token');"),
    ("go", 'const passwordMinLength = "8"'),
    ("java", 'headers.set("Token-Type", "Bearer");'),
    ("swift", 'titles.set("Password", forKey: "password")'),
    ("swift", 'defaults.set("Password", forKey: "label")'),
    ("swift", 'defaults.set("Enter your password", forKey: "passwordHint")'),
    ("swift", 'defaults.set("auth_token", forKey: "tokenKey")'),
    ("rb", "TOKEN_QUERY = <<~SQL\n    SELECT * FROM tokens WHERE id = ?\n  SQL"),
    ("rb", "PASSWORD_HELP = <<~TEXT\n    Use at least 8 characters.\n  TEXT"),
    ("rb", "PUBLIC_KEY = <<~PEM\n    -----BEGIN PUBLIC KEY-----\n    MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA\n    -----END PUBLIC KEY-----\n  PEM"),
    ("php", "$passwordHelp = <<<EOT\nUse at least 8 characters.\nEOT;"),
]

CELL = dict((name, code) for code, name in vesk_py.cell_type_names())
KIND = dict((name, code) for code, name in vesk_py.kind_names())
VALUE_KINDS = {KIND["STATE_VAR"], KIND["ATTRIBUTE"]}
SECRET = re.compile(r"Tk[0-9]{3}zQ9v")
EXT = {"kt": "kt", "rs": "rs", "c": "c", "cpp": "cpp", "md": "md"}


def planted():
    """The files of both tables: one row per file, so each row is in the quoted head of its file."""
    files = {}
    def path(mark, n, lang):
        # Documents are read from the documentation folder, each under a base of its own.
        return f"docs/{mark}{n:03d}.md" if lang == "md" else f"{mark}{n:03d}/s.{EXT.get(lang, lang)}"
    for n, (lang, row) in enumerate(MASKED):
        files[path("m", n, lang)] = WRAP[lang].replace("{row}", row.replace("{v}", f"Tk{n:03d}zQ9v"))
    for n, (lang, row) in enumerate(KEPT):
        files[path("k", n, lang)] = WRAP[lang].replace("{row}", row)
    return files


def answers_and_files(d, files):
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
        with open(os.path.join(d, rel), "w") as fh:
            fh.write(text)
    g = vesk_py.generate(d, overlay=False)
    layout_dir = tempfile.mkdtemp()
    try:
        g.save_to(layout_dir)
        loaded = vesk_py.load_from_gmap(layout_dir, d)
        texts = {"proposed": json.dumps(vesk_py.overlay_propose([d]))}
        for name, graph in (("built", g), ("loaded", loaded)):
            rows = json.loads(graph.nodes_json())
            ids = [r["id"] for r in rows]
            # A program's own CODE cells keep the source as written; answers mask what they quote.
            texts[name + " cells"] = "\n".join(p for r in rows for k, p in graph.node_cells(r["id"])
                                               if k != CELL["CODE"] or r["kind"] in VALUE_KINDS)
            texts[name + " dense_text"] = graph.dense_text()
            texts[name + " dense_text_full"] = graph.dense_text_full()
            texts[name + " prose"] = graph.prose(ids)
            texts[name + " pack_ids"] = graph.pack_ids(ids, budget=400000)["text"]
            for q in ("password", "token", "secret", "key"):
                texts[f"{name} pack {q}"] = graph.pack(q, budget=200000)["text"]
        for path in glob.glob(os.path.join(layout_dir, "**", "*"), recursive=True):
            if os.path.isfile(path):
                with open(path, "rb") as fh:
                    raw = fh.read()
                texts["layout " + os.path.basename(path)] = raw.decode("latin-1")
                try:
                    texts["layout inflated " + os.path.basename(path)] = zlib.decompress(raw).decode("latin-1")
                except zlib.error:
                    pass
        return g, texts
    finally:
        shutil.rmtree(layout_dir, True)


class SecretsBoundByTheirStatement(unittest.TestCase):
    def test_bound_secrets_are_masked_and_readable_values_kept(self):
        self.assertGreaterEqual(len(MASKED), 150)
        with tempfile.TemporaryDirectory() as d:
            g, texts = answers_and_files(d, planted())
            shown = {}
            for where, text in texts.items():
                for m in SECRET.findall(text):
                    shown.setdefault(MASKED[int(m[2:5])][1], set()).add(where.split(" ")[0] + " " + where.split(" ")[1]
                                                                         if " " in where else where)
            self.assertEqual(shown, {})
            # Every planted row is quoted, masked.
            quoted = "\n".join(texts.values())
            self.assertGreaterEqual(quoted.count("***"), len(MASKED))
            prose = texts["built prose"] + texts["built cells"] + texts["built pack_ids"]
            for lang, row in KEPT:
                for line in row.splitlines():
                    with self.subTest(row=line):
                        self.assertIn(line.strip(), prose)


if __name__ == "__main__":
    unittest.main()
