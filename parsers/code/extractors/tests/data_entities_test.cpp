// The data-entity extractor over texts: SQL in literals, the SQL readers behind it, literal
// gathering and joining, declarations, Mongo collections, migrations in code and Cypher.
#include <gtest/gtest.h>

#include <algorithm>

#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/migrations.hpp"

namespace vesk::parsers::code::extractors::data_entities {
namespace data_entities_test {

// "store:name@mode" of every access site, in order; mode r, w or -.
std::vector<std::string> sites(const DataEntityExtraction& x) {
  std::vector<std::string> out;
  for (const auto& a : x.accesses) {
    // Twelve is the length of "data_entity:", so "data_entity:sql:users" becomes "sql:users".
    // Looking the name up with at means an access whose entity was never registered fails the test
    // instead of yielding an empty name.
    std::string q = x.nav.qnames.at(a.entity).substr(12);
    // The enum value is used directly as an index into the string, so this relies on read, write
    // and none being 0, 1 and 2. Reordering the enumerators would swap the letters without a
    // compile error.
    out.push_back(q + "@" + "rw-"[static_cast<size_t>(a.mode)]);
  }
  return out;
}

// Cuts the same twelve-character prefix and keeps the extractor's own order, neither sorting nor
// removing repeats. An entity listed twice in x.declared would therefore show up twice and fail
// the "declared once" cases.
std::vector<std::string> declared(const DataEntityExtraction& x) {
  std::vector<std::string> out;
  for (auto id : x.declared) out.push_back(x.nav.qnames.at(id).substr(12));
  return out;
}

using Names = std::vector<std::string>;

// Both lists are compared whole, so an empty one asserts that nothing was found. Sites carry a
// mode suffix such as "sql:users@r", while declarations carry only store and name, as in
// "sql:users".
struct Case {
  const char* name;
  std::string_view text;
  Names sites;
  Names declared;
};

// Many rows come in pairs that differ in one detail and mark a boundary: "from lists." with a full
// stop is prose, without it a read of lists; %v and %+v discard the literal, %s does not;
// lower-case "truncate users" is ignored, upper-case is a declaration. In the CTE row, recent is
// defined by the WITH clause and so is no table, but payments inside its body and refunds after it
// both count. DDL fills the declared list and leaves the sites empty.
const Case kCases[] = {
    {"select read", R"~(q = "SELECT id FROM users WHERE x = ?")~", {"sql:users@r"}, {}},
    {"split by plus", R"~(q = "SELECT id FROM " + "users WHERE x = ?")~", {"sql:users@r"}, {}},
    {"delete insert update", R"~(a("DELETE FROM orders"); b("INSERT INTO logs (a) VALUES (1)"); c("UPDATE accts SET x = 1"))~",
     {"sql:orders@w", "sql:logs@w", "sql:accts@w"}, {}},
    {"join", R"~(q = 'SELECT * FROM orders JOIN users ON 1')~", {"sql:orders@r", "sql:users@r"}, {}},
    {"no whole-word from", R"~(q = "select_all selection")~", {}, {}},
    {"sentence dropped", R"~(m = "Select a file from lists.")~", {}, {}},
    {"sentence kept", R"~(m = "Select a file from lists")~", {"sql:lists@r"}, {}},
    {"format placeholder", R"~(q = fmt.Sprintf("SELECT * FROM t WHERE id = %v", id))~", {}, {}},
    {"plus placeholder", R"~(q = "SELECT * FROM t WHERE id = %+v")~", {}, {}},
    {"s placeholder kept", R"~(q = "SELECT * FROM pets WHERE id = %s")~", {"sql:pets@r"}, {}},
    {"sub-select", R"~(w = "id IN (SELECT user_id FROM orders)")~", {"sql:orders@r"}, {}},
    {"cte left out", R"~(q = """WITH recent AS (SELECT * FROM payments) SELECT * FROM recent JOIN refunds ON 1""")~",
     {"sql:payments@r", "sql:refunds@r"}, {}},
    {"ddl declared once", R"~(a = "CREATE TABLE accounts (id int)"; b = "CREATE TABLE accounts (id int)")~",
     {}, {"sql:accounts"}},
    {"lower truncate needs table", R"~(a = "truncate users")~", {}, {}},
    {"upper truncate", R"~(a = "TRUNCATE users")~", {}, {"sql:users"}},
    {"appended builder", "sb.Append(\"SELECT a \");\nsb.Append(\"FROM invoices\");", {"sql:invoices@r"}, {}},
    {"tablename attribute", "class U:\n    __tablename__ = 'public.users'\n", {}, {"sql:users"}},
    {"tablename annotated", "class U:\n    __tablename__: str = \"members\"\n", {}, {"sql:members"}},
    {"tablename call", "__tablename__ = get_name()", {}, {}},
    {"db_table twice", "db_table = 'x1'\ndb_table = 'x1'\n", {}, {"sql:x1"}},
    {"mongoose model", "mongoose.model(\n  'Order', schema)", {}, {"nosql:Order"}},
    {"table name key", "new DynamoDBClient(); TableName: 'orders-prod', MyTableName: 'no'", {}, {"nosql:orders-prod"}},
    {"table name of an unknown store is not guessed", "public string TableName = \"CartItems\";", {}, {}},
    {"dynamodb table", "t = dynamodb.Table('Carts')", {}, {"nosql:Carts"}},
    {"settings block", "class Doc(Document):\n    class Settings:\n        # c\n        name = \"items\"\n", {}, {"nosql:items"}},
    {"mongo modes", "db.collection('users').find({}); db.collection('orders').insertOne(x); db.collection('logs').watch()",
     {"nosql:users@r", "nosql:orders@w", "nosql:logs@-"}, {}},
    {"sql and mongo apart", "q = 'SELECT * FROM orders'; db.collection('orders').find()", {"sql:orders@r", "nosql:orders@r"}, {}},
    {"cypher", R"~(s.run("MATCH (u:User)-[:OWNS]->(a:Account) RETURN u"); s.run("MERGE (c:Customer {id: $id})"))~",
     {"graph:User@r", "graph:Account@r", "graph:Customer@w"}, {}},
    {"cypher optional", R"~(x = "OPTIONAL MATCH (p:Product)"; y = "OPTIONAL (p:Q)")~", {"graph:Product@r"}, {}},
    {"cypher double colon", R"~(x = "MATCH (n:Person::Extra) (m::Nope)")~", {"graph:Person@r"}, {}},
    {"cypher create table is sql", R"~(x = "CREATE TABLE users (id int)")~", {}, {"sql:users"}},
    {"filler words", R"~(q = "SELECT * FROM undefined JOIN Each ON 1")~", {}, {}},
    {"mysql modifiers", R"~(a("INSERT LOW_PRIORITY IGNORE INTO logs (a) VALUES (1)"); b("DELETE QUICK FROM sessions"); c("UPDATE LOW_PRIORITY stories SET x = 1"))~",
     {"sql:logs@w", "sql:sessions@w", "sql:stories@w"}, {}},
    {"upsert list is columns", R"~(q = "INSERT INTO hits_log (url, hits) VALUES (?, 1) ON DUPLICATE KEY UPDATE hits = hits + 1")~",
     {"sql:hits_log@w"}, {}},
};

TEST(DataEntities, FindsSitesAndDeclarations) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto x = extract(c.text, 1, 7);
    EXPECT_EQ(sites(x), c.sites);
    EXPECT_EQ(declared(x), c.declared);
    // Holds for the empty cases too: a node without its edge, or an edge left over from a rejected
    // name, breaks the equality.
    EXPECT_EQ(x.nodes.size(), x.edges.size());
  }
}

// The SQL is recognised only after the two literals are joined, where users starts at 15, yet the
// reported offset must refer to the file. There the name starts at 27, past the closing quote, the
// plus sign, the line break and the second opening quote.
TEST(DataEntities, SitePointsAtTheNameInTheFile) {
  std::string_view text = "q = \"SELECT id FROM \" +\n  \"users WHERE x = ?\"";
  auto x = extract(text, 1, 7);
  // Stops the test here if the count is wrong, because the next line indexes the first element.
  ASSERT_EQ(x.accesses.size(), 1u);
  EXPECT_EQ(text.substr(x.accesses[0].offset, 5), "users");
}

// The same table is read in one literal and deleted from in another. Both sites must survive as
// accesses, while the node is shared, since its identity is the store plus the name and not the
// mode.
TEST(DataEntities, OneNodePerStoreAndName) {
  auto x = extract("a = 'SELECT * FROM t1'; b = 'DELETE FROM t1'", 1, 7);
  EXPECT_EQ(x.nodes.size(), 1u);
  EXPECT_EQ(x.accesses.size(), 2u);
  EXPECT_EQ(x.nav.qnames.at(x.nodes[0].id), "data_entity:sql:t1");
}

TEST(DataEntities, ImplausibleNames) {
  // Digits may lead a name but not make up all of it, so "1st_orders" passes and "12345" fails.
  // Filler and reserved words are matched whole, which is why "eachs" is accepted here.
  for (std::string_view ok : {"Users", "user_accounts", "app.users", "dbo/Users-2", "1st_orders", "_", "eachs",
                              "Ünïcode"})
    EXPECT_FALSE(is_implausible_name(ok)) << ok;
  // Word matching ignores case, as "THE" and "Undefined" show. A leading '-' or '.' and an inner
  // space or ';' are also enough to reject a name, and so is the empty string.
  for (std::string_view bad : {"", "-x", ".env", "12345", "THE", "Undefined", "user accounts", "users;", "RETURN"})
    EXPECT_TRUE(is_implausible_name(bad)) << bad;
  // The length limit is inclusive: 128 characters pass and 129 fail.
  EXPECT_FALSE(is_implausible_name(std::string(128, 'a')));
  EXPECT_TRUE(is_implausible_name(std::string(129, 'a')));
}

TEST(SqlReaders, DdlStatements) {
  struct Ddl {
    std::string_view sql;
    // Pairs of verb and table in statement order. For an index the table is the one it is built
    // on, not the index name, so idx ON ONLY sales.orders gives {"index", "orders"}.
    std::vector<std::pair<std::string_view, std::string_view>> want;
  };
  // What follows the name decides whether a statement is believed: "CREATE TABLE t1" at the end of
  // the text counts, "CREATE TABLE t1 more" does not. Schema and quotes are stripped, including
  // quotes still escaped with a backslash as they appear inside a host-language literal. Lists
  // give one entry per table, so DROP TABLE a, b, c yields three, but a truncate list is accepted
  // only in upper case. DROP INDEX yields nothing, as it names no table.
  const Ddl cases[] = {
      {R"~(CREATE TABLE IF NOT EXISTS "public"."Users" (id int);)~", {{"create", "Users"}}},
      {"create or replace table t as select 1", {{"create", "t"}}},
      {"CREATE OR TABLE t", {}},
      {"CREATE TABLE t1", {{"create", "t1"}}},
      {"CREATE TABLE t1 more", {}},
      {"CREATE TABLE t\r\n(id int)", {{"create", "t"}}},
      {"CREATE\rTABLE t (id int)", {}},
      {"DROP TABLE IF EXISTS a, b, c CASCADE", {{"drop", "a"}, {"drop", "b"}, {"drop", "c"}}},
      {"truncate users;", {{"truncate", "users"}}},
      {"truncate users now", {}},
      {"TRUNCATE users RESTART IDENTITY", {{"truncate", "users"}}},
      {"truncate users, orders", {}},
      {"TRUNCATE users, orders", {{"truncate", "users"}, {"truncate", "orders"}}},
      {"CREATE UNIQUE INDEX CONCURRENTLY IF NOT EXISTS idx ON ONLY sales.orders USING btree (id)",
       {{"index", "orders"}}},
      {"CREATE INDEX ON t (a)", {{"index", "t"}}},
      {"DROP INDEX idx", {}},
      {"ALTER TABLE ONLY public.accounts ADD COLUMN x int", {{"alter", "accounts"}}},
      {"recreate TABLE t (a int)", {}},
      {"CREATE TABLE \"select\" (a int)", {}},
      {"CREATE TABLE \\\"users\\\" (a int)", {{"create", "users"}}},
      {"CREATE INDEX i ON b (x); CREATE TABLE a (id int)", {{"index", "b"}, {"create", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::pair<std::string_view, std::string_view>> got;
    // The pairs in got are only views, so the statements stay in a named variable that outlives
    // the comparison.
    auto stmts = scan_ddl_statements(c.sql);
    for (const auto& s : stmts) got.emplace_back(s.verb, s.table);
    EXPECT_EQ(got, c.want);
  }
}

TEST(SqlReaders, MaskingAndReferences) {
  // Masking replaces strings and comments with spaces of equal length and keeps line breaks, so an
  // offset in the masked text is valid in the original. The E prefix stays, the escaped quote does
  // not end the string (seven characters from quote to quote become seven spaces), and an unclosed
  // block comment is blanked up to the end.
  std::string masked = mask_sql_text("a 'x;\ny' -- FROM t\nE'it\\'s' b /* c");
  EXPECT_EQ(masked, "a    \n            \nE        b     ");
  struct Refs {
    std::string_view sql;
    std::vector<std::string_view> names;
    // skipped counts places where a keyword is followed by something that is not a table, such as
    // a function call or an alias path. A FROM with nothing after it, or with a sub-select, adds
    // nothing.
    size_t ctes, skipped;
  };
  // CTE names are compared without regard to case, so FROM RECENT is recognised as the recent
  // defined above it and drops out of the names without raising skipped. In EXTRACT(YEAR FROM
  // created) the first FROM belongs to the function and is skipped, while the second one gives
  // events. An unquoted dotted name depends on what its first part is: o.lines follows the alias o
  // and is skipped, but sales.order_items has no such alias and gives order_items.
  const Refs cases[] = {
      {"WITH recent AS (SELECT 1 FROM orders) SELECT * FROM RECENT JOIN users ON 1", {"orders", "users"}, 1, 0},
      {"WITH a (x, y) AS MATERIALIZED (SELECT 1), b AS NOT MATERIALIZED (SELECT 2) SELECT 1", {}, 2, 0},
      {"SELECT EXTRACT(YEAR FROM created) FROM events", {"events"}, 0, 1},
      {"SELECT * FROM (SELECT 1 FROM t) s", {"t"}, 0, 0},
      {"SELECT * FROM generate_series(1, 3)", {}, 0, 1},
      {"INSERT INTO t(a) VALUES (1)", {"t"}, 0, 0},
      {"a IS DISTINCT FROM b", {}, 0, 1},
      {"SELECT * FROM ONLY parent", {"parent"}, 0, 0},
      {"SELECT * FROM a JOIN LATERAL f(x) ON true", {"a"}, 0, 1},
      {"SELECT 1 FROM", {}, 0, 0},
      {"SELECT 1 FROM\fx", {}, 0, 0},
      // JPQL joins follow an alias's association path; a schema-qualified SQL join is a table.
      {"select o from Order o left join fetch o.lines where o.id = :id", {"Order"}, 0, 1},
      {"select c from Customer as c join c.customerProfile p join p.address", {"Customer"}, 0, 2},
      {"SELECT * FROM orders o JOIN sales.order_items i ON i.order_id = o.id", {"orders", "order_items"}, 0, 0},
      // A modifier is no table, and UPDATE after a clause word names none: its list is columns.
      {"INSERT INTO stats (id, hits) VALUES (1, 1) ON DUPLICATE KEY UPDATE hits = hits + 1", {"stats"}, 0, 0},
      {"UPDATE LOW_PRIORITY stories SET hotness = 1", {"stories"}, 0, 0},
      {"update low_priority ignore `stories` set x = 1", {"stories"}, 0, 0},
      {"UPDATE OR REPLACE users SET a = 1", {"users"}, 0, 0},
      {"UPDATE ONLY parent SET a = 1", {"parent"}, 0, 0},
      {"SELECT * FROM jobs WHERE id = 1 FOR UPDATE SKIP LOCKED", {"jobs"}, 0, 0},
      {"SELECT * FROM jobs FOR NO KEY UPDATE", {"jobs"}, 0, 0},
      {"INSERT INTO t (a) VALUES (1) ON CONFLICT (a) DO UPDATE SET a = 2", {"t"}, 0, 0},
      {"CREATE TABLE t (b timestamp ON UPDATE CURRENT_TIMESTAMP, c int REFERENCES u ON UPDATE CASCADE)", {}, 0, 0},
      {"CREATE TRIGGER tr BEFORE UPDATE ON accounts FOR EACH ROW BEGIN UPDATE audit SET n = 1; END", {"audit"}, 0, 0},
      {"WITH x AS (SELECT 1) UPDATE wallets SET a = 1", {"wallets"}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = table_references(c.sql);
    std::vector<std::string_view> names;
    for (const auto& ref : r.references) names.push_back(ref.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(r.cte_count, c.ctes);
    EXPECT_EQ(r.skipped, c.skipped);
  }
  auto r = table_references(R"~(SELECT * FROM "public"."Users" u)~");
  ASSERT_EQ(r.references.size(), 1u);
  // The offset points at the table name itself, past the schema and the opening quote: FROM starts
  // at 9, "public" with its quotes fills 14 to 21, the dot is 22 and the quote 23, so Users begins
  // at 24.
  EXPECT_EQ(r.references[0].offset, 24u);
}

TEST(Literals, GatheringAndJoins) {
  struct Lit {
    std::string_view text;
    std::vector<std::string_view> bodies;
    // One entry per literal, telling how it attaches to the one before: 0 starts a new run, 1
    // continues it directly, 2 continues it as a separate append. The first entry is therefore 0.
    std::vector<uint8_t> joins;
  };
  // The hard rows are those where a quote is not a string. An apostrophe in a comment or in
  // "don't" must not open a literal, or it would swallow the real one after it; the same goes for
  // quotes inside a regular expression, which has to be told apart from a division. Heredoc bodies
  // keep their last line break and exclude the closing tag, and a lower-case tag is not taken as a
  // heredoc. Prefixed literals such as f'one' and b'two' are gathered but not joined by a plus.
  const Lit cases[] = {
      {R"~("a" "b" + "c", "d")~", {"a", "b", "c", "d"}, {0, 1, 1, 0}},
      {"sql = \"a\";\nsql += \"b\"", {"a", "b"}, {0, 2}},
      {"$sql = 'a';\n$sql .= 'b';", {"a", "b"}, {0, 2}},
      {"\"a\" + + \"b\"", {"a", "b"}, {0, 0}},
      {"sb.Append(\"a\").Append(\"b\")", {"a", "b"}, {0, 2}},
      {"foo(\"a\")\nbar(\"b\")", {"a", "b"}, {0, 0}},
      {"sb.AppendFormat(\"a\"); sb.AppendFormat(\"b\")", {"a", "b"}, {0, 0}},
      {"x = f'one' + b'two'", {"one", "two"}, {0, 0}},
      {"\"a\" \"open\n'y'", {"a", "y"}, {0, 0}},
      {"don't 'x'", {"x"}, {0}},
      {"// it's\n'y'", {"y"}, {0}},
      {"x = 1 # it's\n#include 'z'", {"z"}, {0}},
      {"a // b 'no'\n", {}, {}},
      {"r = /[\"']/g; s = 'q'", {"q"}, {0}},
      {"a / b + 'k'", {"k"}, {0}},
      {"a =/[x =/y/ 'q'", {"q"}, {0}},
      {"a =/[x =/[y\n=/z/ 'q'", {"q"}, {0}},
      {"x = <<SQL\nSELECT 1\n  SQL\n", {"SELECT 1\n"}, {0}},
      {"x = <<sql\nSELECT 1\nsql\n", {}, {}},
      {"x = <<~SQL\n  a\n  SQL\n", {"  a\n"}, {0}},
      {"$x = <<<SQL\nb\nSQL;\n", {"b\n"}, {0}},
      {"r#\"a \"q\" b\"#", {"a \"q\" b"}, {0}},
      {"br\"raw\"", {"raw"}, {0}},
      {"@\"a \"\"q\"\" b\"", {"a \"\"q\"\" b"}, {0}},
      {"$\"x{y}\"", {"x{y}"}, {0}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto scan = gather_string_literals(c.text);
    std::vector<std::string_view> bodies;
    // body_end is exclusive, and the body leaves out prefixes and delimiters. Doubled quotes
    // inside it stay as written.
    for (const auto& s : scan.spans) bodies.push_back(c.text.substr(s.body_start, s.body_end - s.body_start));
    EXPECT_EQ(bodies, c.bodies);
    EXPECT_EQ(scan.joins, c.joins);
  }
  // The distance bridged between neighbouring literals has a limit: with 160 blanks between them
  // they still join, and the one extra blank in the second check separates them.
  std::string gap(160, ' ');
  EXPECT_EQ(gather_string_literals("'a'" + gap + "'b'").joins, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(gather_string_literals("'a'" + gap + " 'b'").joins, (std::vector<uint8_t>{0, 0}));
}

TEST(Literals, JoinedTextAndPieces) {
  std::string_view text = "\"ab\" \"cd\"; s += \"ef\"";
  auto scan = gather_string_literals(text);
  RunState st;
  auto run = next_literal_run(st, scan);
  ASSERT_TRUE(run);
  auto [joined, pieces] = join_run(text, scan, *run);
  // Adjacent literals are glued together with nothing between them, whereas an append puts in a
  // line break. Words from two appended fragments thus cannot merge into one.
  EXPECT_EQ(joined, "abcd\nef");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[2].text, 5u);
  // Maps joined text back to the file: the pieces start at 0, 2 and 5, so joined offset 6 is one
  // character into the third piece. Its body begins at 17 in the file, which gives 18, the letter
  // f.
  EXPECT_EQ(source_offset(pieces, 6), 18u);
  // An escaped line break turns into two spaces, so the length and later offsets stay the same. In
  // the second half the backslash is itself escaped, so the n after it is an ordinary letter and
  // is left alone.
  EXPECT_EQ(blank_escapes("a\\nb\\\\n"), "a  b\\\\n");
}

// None of the 10,000 openers has a closing line, so searching to the end of the text for each
// would make the work grow with the square of the input. Only the empty result is asserted; a lost
// shortcut would show as a slow run.
TEST(Literals, ManyUnterminatedHeredocsStayCheap) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "x = <<EOT\n";
  EXPECT_TRUE(gather_string_literals(text).spans.empty());
}

TEST(Migrations, DslScan) {
  using migrations::MigrationDslEntry;
  struct Dsl {
    std::string_view text;
    std::vector<MigrationDslEntry> want;
  };
  // A call counts only with its framework in evidence: op.create_table needs the alembic import,
  // and the same call alone gives nothing. For EF Core the argument must belong to the call
  // itself, so a table: nested inside new { } is ignored, and "name ==" is a comparison rather
  // than a named argument. Django's model_name='user' is reported as User because CreateModel
  // introduced that spelling.
  const Dsl cases[] = {
      {"import alembic\nop.create_table('users', sa.Column())", {{"users", "alembic"}}},
      {"op.create_table('users')", {}},
      {"class M < ActiveRecord::Migration\n create_table :users do\n create_table('orders')\n"
       " create_table 'items'\n t.create_table_x :a\n $create_table :b\n create_table :1x\n",
       {{"users", "rails"}, {"orders", "rails"}, {"items", "rails"}}},
      {"knex.schema.createTable('users', t => {})", {{"users", "knex"}}},
      {"queryRunner.createTable(new Table({name: 'x'}))", {}},
      {"queryInterface.createTable('users', {})", {{"users", "sequelize"}}},
      {"migrations.CreateModel(name='User', fields=[])\nmigrations.AddField(model_name='user', name='email')",
       {{"User", "django"}, {"User", "django"}}},
      {"migrationBuilder.CreateTable(name: \"Users\", columns: table => new {})", {{"Users", "efcore"}}},
      {"migrationBuilder.AddColumn<string>(name: \"Email\", table: \"Users\")", {{"Users", "efcore"}}},
      {"migrationBuilder.CreateIndex(name: \"IX\", x: new { table: \"Inner\" })", {}},
      {"migrationBuilder.DropTable(name == \"X\")", {}},
      {"Schema::create('users', function ($t) {}); Schema::table($name, function () {});", {{"users", "laravel"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(migrations::scan_migration_dsls(c.text), c.want);
  }
  EXPECT_EQ(migrations::django_model_names(
                "migrations.CreateModel(\n name='Book', fields=[])\nmigrations.DeleteModel(name=\"Old\")"),
            (std::vector<std::string>{"Book", "Old"}));
  // The 4100 blanks push the name argument beyond the distance the scanner looks ahead, so the
  // call yields no entry.
  std::string far = "migrationBuilder.CreateTable(" + std::string(4100, ' ') + "name: \"Far\")";
  EXPECT_TRUE(migrations::scan_migration_dsls(far).empty());
  // A string argument is refused when it is 129 characters long, and in the next check when it
  // runs over a line break.
  EXPECT_FALSE(migrations::find_string_arg(" '" + std::string(129, 'a') + "'", 0));
  EXPECT_FALSE(migrations::find_string_arg(" 'a\nb'", 0));
  // The table a appears twice under knex but counts once, so tables is the number of distinct
  // names per framework, not the number of entries.
  std::vector<MigrationDslEntry> mixed = {{"a", "knex"}, {"b", "knex"}, {"c", "typeorm"}, {"a", "knex"}};
  EXPECT_EQ(migrations::report_dsl_lines(mixed),
            (std::vector<std::string>{"[migrations] dsl framework=knex tables=2",
                                      "[migrations] dsl framework=typeorm tables=1"}));
}

// The two spellings Order and order must meet in a single entity that keeps the capitalised form.
// The summary line confirms it with tables=1, although two calls were scanned.
TEST(Migrations, DjangoMigrationGivesOneEntity) {
  auto x = extract("from django.db import migrations\nmigrations.CreateModel(name='Order', fields=[])\n"
                   "migrations.AddField(model_name='order', name='total')\n", 1, 7);
  EXPECT_EQ(declared(x), (Names{"sql:Order"}));
  EXPECT_EQ(x.lines, (std::vector<std::string>{"[migrations] dsl framework=django tables=1"}));
}

TEST(Migrations, FilePaths) {
  struct P {
    std::string_view path;
    // An empty optional means the path is not taken for a migration at all, which differs from
    // "raw", a migration without a known tool.
    std::optional<std::string_view> fw;
  };
  // Flyway names are case-sensitive and need both a version and a description, so v1__init.sql and
  // V1__.sql fail. Directory names ignore case and accept backslashes. A changelog directory wins
  // over a migrations directory below it, and schema.sql counts only directly under db.
  const P cases[] = {
      {"V1__init.sql", "flyway"}, {"V2.1__add_users.sql", "flyway"}, {"U3__undo.sql", "flyway"},
      {"R__views.sql", "flyway"}, {"v1__init.sql", std::nullopt}, {"V1__.sql", std::nullopt},
      {"V__x.sql", std::nullopt}, {"Vx1__y.sql", std::nullopt}, {"001_init.up.sql", "golang-migrate"},
      {"001_init.DOWN.SQL", "golang-migrate"}, {"db/migrate/001_create_users.sql", "raw"},
      {"app/db/sql/x.sql", "raw"}, {"DB/Migrations/x.sql", "raw"}, {"db/changelog/001.sql", "liquibase"},
      {"db/changelog/migrations/x.sql", "liquibase"}, {"src/migrations/x.sql", "raw"},
      {"db/schema.sql", "raw"}, {"db/structure.sql", "raw"}, {"schema.sql", std::nullopt},
      {"sql/schema.sql", std::nullopt}, {"db\\migrate\\x.sql", "raw"}, {"db/migrate/x.rb", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(migrations::sql_migration_framework(c.path), c.fw);
  }
}

TEST(Migrations, SqlFile) {
  // Four traps in one file: the commented-out ghost table, users both created and read, system
  // catalogs in information_schema and pg_catalog, and a semicolon inside a string. Only users and
  // orders remain, hence two nodes.
  auto x = extract_sql_file("-- CREATE TABLE ghost (a int);\nCREATE TABLE users (id int);\n"
                            "SELECT * FROM users; SELECT * FROM information_schema.tables;\n"
                            "SELECT * FROM pg_catalog.pg_class; SELECT ';' FROM orders",
                            "db/migrations/001_init.sql", 1, 7);
  EXPECT_EQ(x.nodes.size(), 2u);
  EXPECT_EQ(migrations::report_file(x, "db/migrations/001_init.sql"),
            "[migrations] file=db/migrations/001_init.sql framework=raw tables=2 ddl=create");
  // The framework comes from the file name, so it is reported even when the content holds nothing
  // but a comment and a string. The empty DDL list is printed as a dash.
  auto empty = extract_sql_file("-- nothing\n'x'", "V1__a.sql", 1, 7);
  EXPECT_EQ(migrations::report_file(empty, "V1__a.sql"),
            "[migrations] file=V1__a.sql framework=flyway tables=0 ddl=-");
}

TEST(Mongo, Accesses) {
  struct M {
    std::string_view text;
    std::vector<std::pair<std::string_view, AccessMode>> want;
  };
  // The mode comes from the method chained onto the collection call. In the row that stores the
  // collection in a variable, the later users.find() is not traced back, so the mode is none. A
  // name must be a fixed literal or a nameof, whose last member is used; an interpolated template
  // or a bare constant gives no access. A call without a receiver is ignored too.
  const M cases[] = {
      {"client.db().collection('logs').findOneAndUpdate(a, b)", {{"logs", AccessMode::write}}},
      {"database.GetCollection<User>(\"users\").Find(x)", {{"users", AccessMode::read}}},
      {"database.GetCollection<Dictionary<string, int>>(\"users\")", {}},
      {"db.GetCollection<User>(nameof(Collections.Users))", {{"Users", AccessMode::none}}},
      {"db.collection(`logs_${day}`)", {}},
      {"users = db.collection('users'); users.find()", {{"users", AccessMode::none}}},
      {"db.collection('users', opts).countDocuments()", {{"users", AccessMode::read}}},
      {" .collection('x').find()", {}},
      {"db.collection(USERS)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<std::string_view, AccessMode>> got;
    // The call sites are offsets into this same text, so both functions have to be given the
    // identical string.
    auto found = mongo_collection_accesses(c.text, collection_call_sites(c.text));
    for (const auto& m : found) got.emplace_back(m.name, m.mode);
    EXPECT_EQ(got, c.want);
  }
  // The limit is tighter here than for table names: 128 characters are already too many. The text
  // is kept in a variable because both calls have to read it.
  std::string long_name = "db.collection('" + std::string(128, 'a') + "')";
  EXPECT_TRUE(mongo_collection_accesses(long_name, collection_call_sites(long_name)).empty());
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::data_entities
