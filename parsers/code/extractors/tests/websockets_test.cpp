/*
 * Runs the WebSocket client and handler extractors over small source snippets and compares what
 * they find with expected values. A shared helper builds the file guard and needle presence for a
 * text, calls one extractor, checks node ids and parents on the way, and flattens the result into
 * plain vectors that the table-driven tests compare. One test repeats its snippets with and
 * without the presence data and wants equal results. The last test calls the text helpers
 * directly.
 */
#include "vesk/parsers/code/extractors/websockets.hpp"

#include <gtest/gtest.h>

#include "vesk/graph/ids.hpp"

namespace vesk::parsers::code::extractors::services {
namespace websockets_test {

// The defaulted equality lets gtest compare whole vectors of these, so the order of nodes and of
// cells within a node is part of what a test checks.
struct Fact {
  std::string qname;
  std::vector<std::string> cells;  // ENDPOINT_HIT payloads
  bool operator==(const Fact&) const = default;
};

struct Scan {
  std::vector<Fact> facts;
  std::vector<uint32_t> lines;
  std::vector<std::string> report;
};

// The 7 and 3 given to the extractor come back in the checks below: each node must have parent 7
// and an id that node_id derives from 3, the kind and the qualified name.
Scan scan(std::string_view text, std::string_view path, bool client, bool presence = false) {
  auto guard = code_guard::make_file_guard(text, path);
  const NeedlePresence needles = find_needles(text);
  // A null pointer is the run without precomputed presence. The pointer refers to the local
  // needles, which therefore has to live until the extractor returns.
  const NeedlePresence* p = presence ? &needles : nullptr;
  auto out = client ? ws_clients(text, path, 7, 3, guard, p)
                    : ws_handlers(text, path, 7, 3, guard, p);
  Scan s;
  for (const auto& n : out.nodes) {
    Fact f{*graph::qname_of(out.nav, n.id), {}};
    for (const auto& c : n.cells) f.cells.push_back(c.payload.data);
    EXPECT_EQ(n.id, graph::node_id(3, client ? graph::NodeKind::WS_CLIENT : graph::NodeKind::WS_HANDLER, f.qname));
    EXPECT_EQ(graph::parent_of(out.nav, n.id), 7u);
    s.facts.push_back(std::move(f));
  }
  for (const auto& a : out.anchors) s.lines.push_back(a.line);
  s.report = out.lines;
  return s;
}

TEST(Websockets, ClientNames) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Fact> want;
  };
  const Case cases[] = {
      {"variable url", "const s = new WebSocket(url);", {{"ws_client:ws", {R"({"via":"ws"})"}}}},
      {"absolute wss", "new WebSocket(\"wss://live.example.com/live?x=1\")",
       {{"ws_client:/live", {R"({"via":"ws","host":"live.example.com"})"}}}},
      {"template path", "new WebSocket(`${base}/chat/${id}`)", {{"ws_client:ws", {R"({"via":"ws"})"}}}},
      {"concatenated path", "new WebSocket(host + '/feed')", {{"ws_client:/feed", {R"({"via":"ws"})"}}}},
      {"credentials never in host", "new WebSocket('wss://tok@h.io/s')",
       {{"ws_client:/s", {R"({"via":"ws","host":"h.io"})"}}}},
      {"channel class", "App.cable.subscriptions.create('ChatChannel', {})",
       {{"ws_client:ChatChannel", {R"({"via":"ws"})"}}}},
      {"channel not a class", "App.cable.subscriptions.create({ channel: 'chat' })", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(c.text, "a.ts", true).facts, c.want);
  }
}

// The path's extension selects the rules, so the same commented-out ws.handleUpgrade gives nothing
// in a.py but ws:ws in a.js. A gateway with only a port is named default, and a credential inside
// a name is masked as ***.
TEST(Websockets, HandlerNames) {
  struct Case {
    const char* name;
    const char* path;
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"ws connection", "s.js", "wss.ws.on(\"connection\", (c) => {})", {"ws:ws"}},
      {"server path", "s.js", "new WebSocketServer({ port: 1, path: '/socket' })", {"ws:/socket"}},
      {"gateway", "g.ts", "@WebSocketGateway(80)\nexport class G {}", {"ws:default"}},
      {"fastapi", "a.py", "from fastapi import X\n@app.websocket(\"/ws/feed\")\nasync def f(): pass",
       {"ws:/ws/feed"}},
      {"cable base", "c.rb", "class ApplicationCable::Channel < ActionCable::Channel::Base\nend", {}},
      {"cable channel", "c.rb", "class ChatChannel < ApplicationCable::Channel\nend", {"ws:ChatChannel"}},
      {"signalr", "P.cs", "// SignalR\napp.MapHub<ChatHub>(\"/hubs/chat\");", {"ws:/hubs/chat"}},
      {"python comment dropped", "a.py", "# ws.handleUpgrade\n", {}},
      {"js comment kept", "a.js", "// ws.handleUpgrade\n", {"ws:ws"}},
      {"credential never in a qname", "a.py", "import fastapi\n@app.websocket(\"wss://tok@h.io/x\")",
       {"ws:wss://***@h.io/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const auto& f : scan(c.text, c.path, false).facts) got.push_back(f.qname);
    EXPECT_EQ(got, c.want);
  }
}

TEST(Websockets, DecoratorLineAndReport) {
  auto s = scan("import fastapi\n@app.websocket('/a')\n\nasync def f(ws):\n  pass\n", "m.py", false);
  // Counted from zero, the decorator is row 1, the blank line row 2 and the def row 3, so the
  // expected anchor is not the decorator's own row.
  EXPECT_EQ(s.lines, std::vector<uint32_t>{3});
  EXPECT_EQ(s.report, std::vector<std::string>{"[ws] handlers framework=fastapi n=1 in m.py"});
}

// The first hit sits in a comment and the second in a string. The guard drops both and reports
// dropped=2, and they take no place under the cap: of the 40 hits that follow, 32 become nodes.
TEST(Websockets, GuardLineAndHitCap) {
  std::string text = "# new WebSocket(a)\nx = 'new WebSocket(b)'\n";
  // Each line gets its own path, so the names differ and equal names cannot be what lowers the
  // count.
  for (int i = 0; i < 40; ++i) text += "new WebSocket('/s" + std::to_string(i) + "')\n";
  auto s = scan(text, "c.py", true);
  EXPECT_EQ(s.facts.size(), 32u);
  EXPECT_EQ(s.report, (std::vector<std::string>{"[ws] clients framework=browser n=32 in c.py",
                                                "[code-guard] ws_client lang=python dropped=2 path=c.py"}));
}

TEST(Websockets, PresencePassGivesTheSameScan) {
  std::string capped;
  for (int i = 0; i < 40; ++i) capped += "new WebSocket('/s" + std::to_string(i) + "')\n";
  const struct {
    const char* path;
    std::string text;
  } cases[] = {
      {"a.ts", "new WebSocket(\"wss://live.example.com/live?x=1\")"},
      {"a.ts", "App.cable.subscriptions.create('ChatChannel', {})"},
      {"s.js", "wss.ws.on(\"connection\", (c) => {}); ws.handleUpgrade(r)"},
      {"a.py", "from fastapi import X\n@app.websocket(\"/ws/feed\")\nasync def f(): pass"},
      {"P.cs", "// SignalR\napp.MapHub<ChatHub>(\"/hubs/chat\");"},
      {"P.cs", "app.MapHub<ChatHub>(\"/hubs/chat\");"},  // hint absent
      {"c.rb", "class ChatChannel < ApplicationCable::Channel\nend"},
      {"m.go", "import \"github.com/gorilla/websocket\"\nc, _ := u.Upgrade(w, r, nil)"},
      {"c.py", "# new WebSocket(a)\nx = 'new WebSocket(b)'\n" + capped},
      {"n.txt", "no needle here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every text goes through both extractors, so the pair also has to agree where an extractor
    // finds nothing, as with n.txt.
    for (bool client : {false, true}) {
      Scan plain = scan(c.text, c.path, client), read = scan(c.text, c.path, client, true);
      EXPECT_EQ(read.facts, plain.facts);
      EXPECT_EQ(read.lines, plain.lines);
      EXPECT_EQ(read.report, plain.report);
    }
  }
}

// arg_list_span starts just past an opening parenthesis and ends at its partner; neither the (b)
// pair nor the bracket inside 'x)' ends it. string_literal_arg accepts a leading url: label but
// refuses a template hole or a concatenation. url_template puts the byte \x01 in place of each
// hole.
TEST(Websockets, TextOperations) {
  EXPECT_EQ(arg_list_span("a, (b), 'x)') tail", 0), "a, (b), 'x)'");
  EXPECT_EQ(split_top_level("a, 'b,c', f(d, e)", ','),
            (std::vector<std::string_view>{"a", " 'b,c'", " f(d, e)"}));
  EXPECT_EQ(string_literal_arg(" url: \"/x\" "), "/x");
  EXPECT_EQ(string_literal_arg("`a${b}`"), std::nullopt);
  EXPECT_EQ(string_literal_arg("'a' + b"), std::nullopt);
  EXPECT_EQ(url_template("`${h}/x/${y}`"), "\x01/x/\x01");
  EXPECT_EQ(url_template(" "), std::nullopt);
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::services
