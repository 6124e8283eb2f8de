// Data-source clients: one node per client name in table order; a client counts only where the
// file names it as a whole identifier in code or imports it, in every language.
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/data_sources.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::data_sources {
namespace data_sources_test {

TEST(DataSources, Clients) {
  struct Case {
    std::string_view path, text;
    // Qualified names of the expected nodes, in the order the extractor emits them. A client that
    // is named several times appears once.
    std::vector<std::string> want;
    // The guard's report, expected only when mentions were dropped. It can accompany a found
    // client: in page.php the heading is dropped while the code after the PHP tag still yields
    // resend.
    std::vector<std::string> lines;
  };
  // Two kinds of "no client" are kept apart. A whole word in a comment, string or template text is
  // a candidate that gets dropped and reported, so "# Redis" gives dropped=1. A word that merely
  // contains the name, such as Redistribution or resendDelay, is no candidate and leaves no line.
  // The count is of mentions rather than clients: sqlalchemy in a comment and again in a string
  // gives dropped=2. The path matters as much as the text, since the same resource block yields
  // redis in a .tf file and nothing in a .txt file.
  const Case cases[] = {
      {"a.py", "import psycopg\nconn = psycopg.connect()", {"data_source:postgres"}, {}},
      {"a.ts", "import redis from 'redis';\nconst c = redis.createClient()", {"data_source:redis"}, {}},
      {"a.ts", "import Redis from 'ioredis'; redis.get()", {"data_source:redis"}, {}},
      {"a.py", "# uses sqlalchemy\nx = 'sqlalchemy'\n", {}, {"[code-guard] data_sources lang=python dropped=2 path=a.py"}},
      {"a.js", "// uses sqlalchemy\n", {}, {"[code-guard] data_sources lang=javascript dropped=1 path=a.js"}},
      // A module's member access counts where the file imports the module.
      {"a.js", "const u = img.pg.src", {}, {}},
      {"a.py", "assert pg.subs(g, f) == pf", {}, {}},
      {"a.js", "const pg = require('pg');\npg.connect()", {"data_source:postgres"}, {}},
      {"a.py", "import redis\nr = redis.Redis()", {"data_source:redis"}, {}},
      {"a.java", "import org.springframework.data.redis.core.RedisTemplate;", {"data_source:redis"}, {}},
      {"a.go", "import (\n\t\"github.com/go-sql-driver/mysql\"\n)\nfunc f() { m := Mailgun(); db := mysql.Open() }",
       {"data_source:mysql", "data_source:mailgun"}, {}},
      {"a.go", "", {}, {}},
      // Prose, fields and longer names are no clients.
      {"a.go", "// Redistribution and use in source and binary forms\npackage a\n", {}, {}},
      {"a.go", "n := Notifier{ResendDelay: cfg.resendDelay}", {}, {}},
      {"a.py", "class PrismaticJoint(Joint):\n    pass\n", {}, {}},
      {"a.go", "// https://dev.mysql.com/doc/refman/8.0/en/\nvar x = 1\n", {},
       {"[code-guard] data_sources lang=go dropped=1 path=a.go"}},
      {"a.go", "log.Print(\"Redis is down\")", {}, {"[code-guard] data_sources lang=go dropped=1 path=a.go"}},
      {"a.cs", "/* Elasticsearch */ var s = \"SendGrid\";", {},
       {"[code-guard] data_sources lang=csharp dropped=2 path=a.cs"}},
      {"a.rb", "# Redis\nx = 1", {}, {"[code-guard] data_sources lang=ruby dropped=1 path=a.rb"}},
      // Whole identifiers, versions and client classes, in code.
      {"a.py", "import psycopg2\nimport sqlite3\n", {"data_source:postgres", "data_source:sqlite"}, {}},
      {"a.ts", "import { PrismaClient } from '@prisma/client'", {"data_source:prisma"}, {}},
      {"a.ts", "const r = new Resend(key)", {"data_source:resend"}, {}},
      {"a.php", "<?php\nreturn new MailgunTransport($client);", {"data_source:mailgun"}, {}},
      {"a.php", "<?php\n$t = $this->getResendTime();\nclass OpenSearchTemplate {}", {}, {}},
      {"a.cs", "using StackExchange.Redis;", {"data_source:redis"}, {}},
      // Import paths are strings that name the client.
      {"a.go", "import (\n\t\"context\"\n\t// driver\n\tsq \"database/sql\"\n)\n", {"data_source:database_sql"}, {}},
      {"a.go", "import \"database/sql\"\n", {"data_source:database_sql"}, {}},
      {"a.go", "import (\n\t_ \"github.com/mattn/go-sqlite3\"\n)\n", {"data_source:sqlite"}, {}},
      {"a.ts", "import { SESClient } from \"@aws-sdk/client-ses\";", {"data_source:ses"}, {}},
      {"a.js", "const s = require('@google-cloud/storage')", {"data_source:gcs"}, {}},
      {"a.go", "var p = []string{\n\t\"database/sql\",\n}\n", {},
       {"[code-guard] data_sources lang=go dropped=1 path=a.go"}},
      // A namespace's last word on an import line, and a registration call ending in a client word.
      {"a.cs", "using Microsoft.Extensions.Caching.StackExchangeRedis;", {"data_source:redis"}, {}},
      {"a.cs", "class S { void F(IServiceCollection s) { s.AddStackExchangeRedisCache(o => {}); } }",
       {"data_source:redis"}, {}},
      {"a.java", "import co.elastic.clients.elasticsearch.ElasticsearchClient;", {"data_source:elasticsearch"}, {}},
      {"a.cs", "var cache = builder.AddRedis(\"cache\");", {"data_source:redis"}, {}},
      // A '_' separates words as a hump does: the client named inside a module path.
      {"a.py", "from flask_sqlalchemy import SQLAlchemy\ndb = SQLAlchemy()\n", {"data_source:sqlalchemy"}, {}},
      {"a.py", "import flask_sqlalchemy\n", {"data_source:sqlalchemy"}, {}},
      {"a.py", "c = make_sqlite_store()\n", {"data_source:sqlite"}, {}},
      {"a.py", "x = use_postmark\ny = postmark_delay\n", {}, {}},
      // The last word of a compound name elsewhere is another name.
      {"a.cs", "var on = settings.UseRedis;\nvar r = GetRedis();", {}, {}},
      {"a.ts", "if (canResend) { resendCode(); }", {}, {}},
      {"a.cs", "var r = new RedisCartStore(cache);", {}, {}},
      {"a.go", "// see StackExchangeRedis\npackage a\n", {}, {}},
      // Terraform provisions a store by its resource type; a comment or a string names none.
      {"m.tf", "# Memorystore (redis)\nresource \"google_redis_instance\" \"cart\" {\n  name = \"x\"\n}\n",
       {"data_source:redis"}, {}},
      {"m.tf", "resource \"aws_db_instance\" \"db\" {}\nresource \"azurerm_postgresql_server\" \"p\" {}\n"
               "resource \"aws_opensearch_domain\" \"s\" {}\n",
       {"data_source:postgres", "data_source:opensearch"}, {}},
      {"m.tf", "# resource \"google_redis_instance\" \"x\"\napis = [\"redis.googleapis.com\"]\n", {},
       {"[code-guard] data_sources lang=terraform dropped=1 path=m.tf"}},
      {"m.txt", "resource \"google_redis_instance\" \"cart\" {}\n", {}, {}},
      // A template's text names no client: Blade, PHP outside its tags, Vue templates, JSX.
      {"views/profile.blade.php", "<button type=\"submit\">\n    Resend verification email.\n</button>\n", {},
       {"[code-guard] data_sources lang=php dropped=1 path=views/profile.blade.php"}},
      {"views/base.blade.php", "<head>\n    <!-- OpenSearch -->\n    @if ($x)\n</head>\n", {},
       {"[code-guard] data_sources lang=php dropped=1 path=views/base.blade.php"}},
      {"views/a.blade.php", "<p>x</p>\n@php\n  $r = new Resend($key);\n@endphp\n", {"data_source:resend"}, {}},
      {"views/b.blade.php", "<p>{{ Redis::get('k') }}</p>\n", {"data_source:redis"}, {}},
      {"page.php", "<h1>Resend</h1>\n<?php $r = new Resend($key); ?>\n", {"data_source:resend"},
       {"[code-guard] data_sources lang=php dropped=1 path=page.php"}},
      {"Resend.vue", "<template>\n  <button>Resend email</button>\n</template>\n<script setup>\nconst a = 1\n</script>\n",
       {}, {"[code-guard] data_sources lang=vue dropped=1 path=Resend.vue"}},
      {"Mail.vue", "<template><p/></template>\n<script>\nimport { Resend } from 'resend'\n</script>\n",
       {"data_source:resend"}, {}},
      {"Form.jsx", "export const F = () => (\n  <button className=\"b\">\n    Resend code\n  </button>\n);\n", {},
       {"[code-guard] data_sources lang=javascript dropped=1 path=Form.jsx"}},
      {"Form.tsx", "export const F = () => <p>Resend</p>;\nconst r = new Resend(key);\n", {"data_source:resend"},
       {"[code-guard] data_sources lang=typescript dropped=1 path=Form.tsx"}},
      {"a.js", "const ok = a > Redis.MAX;\nconst f = (x) => Redis.get(x);\n", {"data_source:redis"}, {}},
  };
  for (const auto& c : cases) {
    // Paths such as a.py repeat across many rows, so the text is what identifies a failing one.
    SCOPED_TRACE(c.text);
    // Computed once from the same text that is later passed to extract. Needles found in another
    // text would make the second pass look for the wrong clients.
    auto presence = find_needles(c.text);
    // Each case runs without precomputed needles and then with them. Both passes must meet the
    // same expectations, so the precomputed set may save work but must not change a result; a
    // client missing from it would fail only in the second pass.
    const NeedlePresence* passes[] = {nullptr, &presence};
    for (const NeedlePresence* p : passes) {
      // Built afresh inside the loop, so nothing the first pass might leave in the guard, such as
      // counts of dropped mentions, can reach the second. Moving it out of the loop would tie the
      // two results together.
      auto g = code_guard::make_file_guard(c.text, c.path);
      auto x = extract(c.text, c.path, 1, 7, g, p);
      std::vector<std::string> got;
      // Nodes hold only an id, and the readable name is looked up in nav.qnames. A node that was
      // never registered there makes at throw and fails the case.
      for (const auto& n : x.nodes) got.push_back(x.nav.qnames.at(n.id));
      // Compared as an ordered list: the Go row expects mysql before mailgun, although the body
      // calls Mailgun() ahead of mysql.Open().
      EXPECT_EQ(got, c.want);
      // Checked for rows with an empty list as well, so a needless report about a harmless word is
      // a failure just like a missing one.
      EXPECT_EQ(x.lines, c.lines);
      // Every client node needs its edge, and a rejected client must leave neither behind, so for
      // rows without clients both counts are zero.
      EXPECT_EQ(x.edges.size(), x.nodes.size());
    }
  }
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::data_sources
