// The write engines on a repository without a layout: the rewritten files, CONV ids, the lock
// and its stale takeover, refusals that touch nothing, unreadable lines, links out of the
// repository, and redaction at any depth.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "sidecar/store.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/engine/cells.hpp"

namespace fs = std::filesystem;
using namespace vesk;
using namespace vesk::engine::sidecar;

namespace {

struct TempRepo {
  fs::path root;
  explicit TempRepo(const std::string& name) {
    root = fs::temp_directory_path() / ("vesk_writes_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~TempRepo() { fs::remove_all(root); }
  fs::path vesk() const { return root / ".vesk"; }
  fs::path layout() const { return root / ".vesk" / "graph"; }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

code_domain::CellRequest entry_request(std::string qname, graph::CellType type, std::string json) {
  code_domain::CellRequest r;
  r.qname = std::move(qname);
  r.cell_type = type;
  r.payload = {graph::PayloadKind::Json, std::move(json)};
  return r;
}

std::string write_error(const TempRepo& repo, const code_domain::CellRequest& r) {
  auto out = write_cell(repo.root, repo.layout(), std::nullopt, r);
  return out ? std::string("ok") : store::display(out.error());
}

void set_mtime(const fs::path& p, std::chrono::seconds offset_from_now) {
  auto now = std::chrono::system_clock::now().time_since_epoch() + offset_from_now;
  timespec ts[2];
  for (auto& t : ts) {
    t.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    t.tv_nsec = 0;
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

TEST(SidecarWrites, RowsAreSortedBytewiseAndWrittenCompact) {
  TempRepo repo("sorted");
  for (auto [q, src, id] : {std::tuple{"a", "api", "2"}, {"B", "api", "1"}, {"a", "adr", "9"},
                            {"a", "api", "10"}})
    ASSERT_TRUE(write_cell(repo.root, repo.layout(), std::nullopt,
                           entry_request(q, graph::CellType::DECISION,
                                         fmt::format(R"({{"text":"t","id":"{}","source":"{}"}})", id, src))));
  // Rows of new keys are appended in write order...
  EXPECT_EQ(slurp(repo.vesk() / "cells.jsonl"),
            R"({"cell":"DECISION","entry":{"id":"2","source":"api","text":"t"},"qname":"a"})" "\n"
            R"({"cell":"DECISION","entry":{"id":"1","source":"api","text":"t"},"qname":"B"})" "\n"
            R"({"cell":"DECISION","entry":{"id":"9","source":"adr","text":"t"},"qname":"a"})" "\n"
            R"({"cell":"DECISION","entry":{"id":"10","source":"api","text":"t"},"qname":"a"})" "\n");
  // ...and the same key again replaces its row and sorts the file; removing every row leaves
  // an empty file.
  auto again = write_cell(repo.root, repo.layout(), std::nullopt,
                          entry_request("B", graph::CellType::DECISION, R"({"text":"t","id":"1"})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(slurp(repo.vesk() / "cells.jsonl"),
            R"({"cell":"DECISION","entry":{"id":"1","source":"api","text":"t"},"qname":"B"})" "\n"
            R"({"cell":"DECISION","entry":{"id":"9","source":"adr","text":"t"},"qname":"a"})" "\n"
            R"({"cell":"DECISION","entry":{"id":"10","source":"api","text":"t"},"qname":"a"})" "\n"
            R"({"cell":"DECISION","entry":{"id":"2","source":"api","text":"t"},"qname":"a"})" "\n");
  EXPECT_EQ(again->rows, 4u);
  EXPECT_EQ(again->write_through, WriteThrough::no_gmap);
  EXPECT_EQ(again->target, "pending");
  for (auto [q, src, id] : {std::tuple{"a", "api", "2"}, {"B", "api", "1"}, {"a", "adr", "9"},
                            {"a", "api", "10"}}) {
    CellRemoval rm{q, src, id, std::nullopt, std::nullopt, graph::CellType::DECISION};
    auto gone = remove_cell(repo.root, repo.layout(), std::nullopt, rm);
    ASSERT_TRUE(gone && *gone) << q << id;
  }
  EXPECT_EQ(slurp(repo.vesk() / "cells.jsonl"), "");
  EXPECT_FALSE(fs::exists(repo.vesk() / "cells.lock"));
}

TEST(SidecarWrites, AppendedRowsAreSortedOnceTooManyStandOutOfOrder) {
  TempRepo repo("append");
  auto write = [&](const std::string& q) {
    return write_cell(repo.root, repo.layout(), std::nullopt,
                      entry_request(q, graph::CellType::DECISION, R"({"text":"t","id":"1"})"));
  };
  auto qnames_in_file = [&] {
    std::vector<std::string> out;
    std::istringstream in(slurp(repo.vesk() / "cells.jsonl"));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line)["qname"]);
    return out;
  };
  // Written in descending order, each row stands out of order until 65 do: then the file is
  // rewritten sorted.
  std::vector<std::string> want;
  for (int i = 65; i >= 0; --i) {
    want.push_back(fmt::format("q{:03}", i));
    ASSERT_TRUE(write(want.back()));
    if (i == 1) {
      EXPECT_EQ(qnames_in_file(), want);
    }
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(qnames_in_file(), want);
  // A last line cut inside its row (a writer killed in its append) is dropped by the next
  // write, which goes on; a whole row before it stays.
  spit(repo.vesk() / "cells.jsonl",
       R"({"cell":"DECISION","entry":{"id":"1","source":"api","text":"t"},"qname":"z"})" "\n"
       R"({"cell":"DECISION","entry":{"id":"1","sou)");
  ASSERT_TRUE(write("y"));
  EXPECT_EQ(qnames_in_file(), (std::vector<std::string>{"y", "z"}));
  // A file whose last row has no line feed (edited by hand) is rewritten, never glued onto.
  spit(repo.vesk() / "cells.jsonl", R"({"cell":"DECISION","entry":{"id":"1","source":"api","text":"t"},"qname":"z"})");
  ASSERT_TRUE(write("y"));
  EXPECT_EQ(qnames_in_file(), (std::vector<std::string>{"y", "z"}));
}

TEST(SidecarWrites, ConvIdsCountPerQnameAndSource) {
  auto row = [](std::string q, std::string src, nlohmann::json id) {
    CellRow r;
    r.qname = std::move(q);
    r.cell = "CONV";
    r.entry = {{"source", src}, {"id", id}};
    return r;
  };
  struct Case {
    const char* name;
    std::vector<CellRow> rows;
    const char* want;
  };
  const Case cases[] = {
      {"none", {}, "000001"},
      {"digits only", {row("q", "api", "000001"), row("q", "api", "7"), row("q", "api", "x12")}, "000008"},
      {"other source and qname", {row("q", "adr", "50"), row("p", "api", "60"), row("q", "api", 90)}, "000001"},
      {"overflow skipped", {row("q", "api", "99999999999999999999999"), row("q", "api", "1234566")}, "1234567"},
      {"saturates", {row("q", "api", "18446744073709551615")}, "18446744073709551615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_conv_id(c.rows, "q", "api"), c.want);
  }
}

TEST(SidecarWrites, RefusalsBeforeTheLockTouchNothing) {
  TempRepo repo("refusals");
  auto vector = [](std::string bytes, std::optional<uint32_t> dims) {
    code_domain::CellRequest r;
    r.qname = "q";
    r.cell_type = graph::CellType::VECTOR;
    r.payload = {graph::PayloadKind::Bytes, std::move(bytes)};
    r.dims = dims;
    return r;
  };
  auto with_kind = entry_request("q", graph::CellType::CONV, R"({"text":"x"})");
  with_kind.kind = "function";
  struct Case {
    const char* name;
    code_domain::CellRequest req;
    const char* want;
  };
  const Case cases[] = {
      {"not writable", entry_request("q", graph::CellType::DOC, "{}"),
       "invalid cell write: cell type DOC is not writable (WRITABLE: CONSTRAINT | DECISION | CONV | "
       "VECTOR); every other type is owned by an extractor or a build pass"},
      {"unknown kind", with_kind, "invalid cell write: unknown node kind function"},
      {"entry for a vector", entry_request("q", graph::CellType::VECTOR, "{}"),
       "invalid cell write: cell type VECTOR does not take this payload: VECTOR takes bytes, "
       "CONSTRAINT / DECISION / CONV a JSON entry"},
      {"array entry", entry_request("q", graph::CellType::DECISION, "[]"),
       "invalid cell write: a DECISION entry must be a JSON object"},
      {"dims mismatch", vector(std::string(16, 'x'), 3),
       "invalid cell write: vector is 16 bytes but dims=3 needs 12 (f32)"},
      {"empty vector", vector("", std::nullopt), "invalid cell write: vector is 0 bytes; must be 1..=65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_error(repo, c.req), c.want);
  }
  EXPECT_FALSE(fs::exists(repo.vesk()));
  // After the lock: an entry rule refuses, and the lock is gone again.
  EXPECT_EQ(write_error(repo, entry_request("q", graph::CellType::CONV, R"({"text":"   "})")),
            "invalid cell write: `text` must be 1..=4096 chars (got 3)");
  EXPECT_FALSE(fs::exists(repo.vesk() / "cells.lock"));
  EXPECT_FALSE(fs::exists(repo.vesk() / "cells.jsonl"));
}

TEST(SidecarWrites, AnUnreadableLineRefusesWritesAndRemovals) {
  TempRepo repo("unreadable");
  const std::string before =
      R"({"cell":"CONV","entry":{"id":"1","source":"api","text":"a"},"qname":"q"})" "\n{oops\n";
  spit(repo.vesk() / "cells.jsonl", before);
  const std::string path = (repo.vesk() / "cells.jsonl").string();
  std::string want = "invalid cell write: " + path + " has 1 unreadable line(s) (first: " + path +
                     ":2: key must be a string at line 1 column 2); fix or remove them before writing";
  EXPECT_EQ(write_error(repo, entry_request("q", graph::CellType::CONV, R"({"text":"b"})")), want);
  CellRemoval rm{"q", "api", "1", std::nullopt, std::nullopt, graph::CellType::CONV};
  auto removed = remove_cell(repo.root, repo.layout(), std::nullopt, rm);
  ASSERT_FALSE(removed);
  EXPECT_EQ(store::display(removed.error()), want);
  EXPECT_EQ(slurp(repo.vesk() / "cells.jsonl"), before);
  // The vectors file is another file: it is still writable.
  code_domain::CellRequest v;
  v.qname = "q";
  v.cell_type = graph::CellType::VECTOR;
  v.payload = {graph::PayloadKind::Bytes, std::string("abcd")};
  EXPECT_TRUE(write_cell(repo.root, repo.layout(), std::nullopt, v));
}

TEST(SidecarWrites, RemovalOfNothingLeavesTheFileAlone) {
  TempRepo repo("nothing");
  ASSERT_TRUE(write_cell(repo.root, repo.layout(), std::nullopt,
                         entry_request("q", graph::CellType::CONV, R"({"text":"a"})")));
  const fs::path file = repo.vesk() / "cells.jsonl";
  set_mtime(file, std::chrono::seconds(-100));
  auto stamp = fs::last_write_time(file);
  CellRemoval rm{"q", "api", "000002", std::nullopt, std::nullopt, graph::CellType::CONV};
  auto out = remove_cell(repo.root, repo.layout(), std::nullopt, rm);
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);
  EXPECT_EQ(fs::last_write_time(file), stamp);
}

TEST(SidecarWrites, VectorsAreOnePerQnameWhateverTheKind) {
  TempRepo repo("vectors");
  for (auto kind : {"FUNCTION", "METHOD"}) {
    code_domain::CellRequest v;
    v.qname = "q";
    v.kind = kind;
    v.cell_type = graph::CellType::VECTOR;
    v.payload = {graph::PayloadKind::Bytes, std::string("abcdefgh")};
    v.dims = 2;
    v.model = "m";
    ASSERT_TRUE(write_cell(repo.root, repo.layout(), std::nullopt, v));
  }
  EXPECT_EQ(slurp(repo.vesk() / "vectors.jsonl"),
            R"({"b64":"YWJjZGVmZ2g=","dims":2,"kind":"METHOD","model":"m","qname":"q"})" "\n");
  CellRemoval rm{"q", "", "", std::nullopt, std::nullopt, graph::CellType::VECTOR};
  auto first = remove_cell(repo.root, repo.layout(), std::nullopt, rm);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->kind, "METHOD");
  auto second = remove_cell(repo.root, repo.layout(), std::nullopt, rm);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
}

TEST(SidecarWrites, EveryStringOfAnEntryIsRedactedButItsNames) {
  TempRepo repo("redact");
  auto out = write_cell(
      repo.root, repo.layout(), std::nullopt,
      entry_request("q", graph::CellType::CONSTRAINT,
                    R"({"kind":"invariant","id":"i1","text":"see https://u:pw@h.io/x",)"
                    R"("by":"https://a:b@h.io","extra":{"deep":["https://c:d@h.io"]},"n":7})"));
  ASSERT_TRUE(out) << store::display(out.error());
  EXPECT_EQ(out->redacted, 3u);
  EXPECT_EQ(out->entry_id, "i1");
  const std::string line = slurp(repo.vesk() / "cells.jsonl");
  EXPECT_EQ(line.find("pw@"), std::string::npos);
  EXPECT_EQ(line.find("a:b@"), std::string::npos);
  EXPECT_EQ(line.find("c:d@"), std::string::npos);
  EXPECT_NE(line.find(R"("kind":"invariant")"), std::string::npos);
  EXPECT_NE(line.find(R"("source":"api")"), std::string::npos);
  EXPECT_EQ(outcome_summary("write", *out, "t"),
            "[cells] write qname=q cell=CONSTRAINT id=i1 rows=1 target=pending write_through=no_gmap "
            "surface=t\n redacted=3\n");
}

TEST(SidecarWrites, LinksOutOfTheRepositoryAreRefused) {
  TempRepo repo("links");
  TempRepo outside("links_outside");
  auto conv = entry_request("q", graph::CellType::CONV, R"({"text":"a"})");
  // The .vesk folder itself.
  fs::create_directory_symlink(outside.root, repo.vesk());
  std::string err = write_error(repo, conv);
  EXPECT_TRUE(err.starts_with("io: refused: ")) << err;
  EXPECT_TRUE(fs::is_empty(outside.root));
  fs::remove(repo.vesk());
  // The temporary file and the sidecar file, each pointing outside.
  for (const char* name : {"cells.jsonl.tmp", "cells.jsonl", "cells.lock"}) {
    SCOPED_TRACE(name);
    fs::create_directories(repo.vesk());
    fs::create_symlink(outside.root / "target", repo.vesk() / name);
    err = write_error(repo, conv);
    EXPECT_TRUE(err.starts_with("io: refused: ")) << err;
    EXPECT_FALSE(fs::exists(outside.root / "target"));
    fs::remove(repo.vesk() / name);
  }
  // A link that stays inside the repository is followed as a plain file would be.
  spit(repo.root / "kept.jsonl", "");
  fs::create_symlink(repo.root / "kept.jsonl", repo.vesk() / "cells.jsonl");
  EXPECT_EQ(write_error(repo, conv), "ok");
}

constexpr auto kShortWait = std::chrono::milliseconds(100);

TEST(SidecarLock, HeldLocksWaitStaleOnesAreTakenOver) {
  TempRepo repo("lock");
  {
    auto lock = acquire_lock(repo.root);
    ASSERT_TRUE(lock);
    EXPECT_EQ(slurp(repo.vesk() / "cells.lock"), std::to_string(::getpid()) + "\n");
    // A second writer waits the whole budget, then gives up with the lock's path and holder.
    auto second = acquire_lock(repo.root, kShortWait);
    ASSERT_FALSE(second);
    EXPECT_EQ(store::display(second.error()),
              "io: " + (repo.vesk() / "cells.lock").string() + " is held by another writer (pid " +
                  std::to_string(::getpid()) + "; retry, or remove it if no writer is running)");
  }
  EXPECT_FALSE(fs::exists(repo.vesk() / "cells.lock"));

  // A writer that is gone leaves a lock taken over at once, whatever its age; so does one
  // killed before it wrote its pid, 5 s on; a live holder (pid 1) or a fresh empty lock
  // is waited for; 31 s without a refresh is stale whoever holds it; a lock in the future
  // never is.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  struct Case {
    const char* name;
    std::string content;
    int age_s;
    bool taken;
  } const kCases[] = {
      {"dead holder", std::to_string(gone) + "\n", 0, true},
      {"dead holder, no line feed", std::to_string(gone), 0, true},
      {"empty, 10 s old", "", -10, true},
      {"empty, fresh", "", 0, false},
      {"live holder", "1\n", 0, false},
      {"live holder, 31 s old", "1\n", -31, true},
      {"not a pid, 31 s old", "other\n", -31, true},
      {"dead holder in the future", std::to_string(gone) + "\n", 3600, true},
      {"live holder in the future", "1\n", 3600, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    spit(repo.vesk() / "cells.lock", c.content);
    set_mtime(repo.vesk() / "cells.lock", std::chrono::seconds(c.age_s));
    auto got = acquire_lock(repo.root, kShortWait);
    EXPECT_EQ(bool(got), c.taken);
    if (got) {
      EXPECT_EQ(slurp(repo.vesk() / "cells.lock"), std::to_string(::getpid()) + "\n");
    } else {
      const std::string said = store::display(got.error());
      EXPECT_NE(said.find(c.content.empty() ? "writer (retry" : "(pid 1; "), std::string::npos) << said;
    }
    fs::remove(repo.vesk() / "cells.lock");
  }

  // A writer whose lock was taken away (and replaced by another writer's) releases nothing.
  {
    auto lock = acquire_lock(repo.root);
    ASSERT_TRUE(lock);
    fs::remove(repo.vesk() / "cells.lock");
    spit(repo.vesk() / "cells.lock", "other\n");
  }
  EXPECT_EQ(slurp(repo.vesk() / "cells.lock"), "other\n");
  // No aside file is left after a takeover.
  fs::remove(repo.vesk() / "cells.lock");
  spit(repo.vesk() / "cells.lock", "1\n");
  set_mtime(repo.vesk() / "cells.lock", std::chrono::seconds(-40));
  { EXPECT_TRUE(acquire_lock(repo.root)); }
  EXPECT_TRUE(fs::is_empty(repo.vesk()));
}

}  // namespace

namespace {

TEST(SidecarWrites, BatchedEntryWritesEqualWritesOneByOne) {
  auto built = engine::generate((fs::path(VESK_SOURCE_DIR) / "tests/fixtures/sidecar/basic").string(), false, true);
  ASSERT_TRUE(built) << built.error().message;
  graph::Graph one = built->graph;
  for (auto& r : one.repos)
    for (auto& n : r.nodes)
      if (auto q = r.nav.qnames.find(n.id); q != r.nav.qnames.end() && q->second == "billing::charge")
        n.cells.push_back(graph::Cell{graph::CellType::CONSTRAINT, {graph::PayloadKind::Text, std::string("plain")}});
  graph::Graph batched = one;
  code_domain::CellRequest vector;
  vector.qname = "billing::Invoice::total";
  vector.cell_type = graph::CellType::VECTOR;
  vector.payload = {graph::PayloadKind::Bytes, std::string("abcd")};
  const std::vector<code_domain::CellRequest> requests = {
      entry_request("billing::charge", graph::CellType::DECISION, R"({"source":"api","id":"a","title":"x","status":"Accepted"})"),
      entry_request("billing::charge", graph::CellType::DECISION, R"({"source":"adr","id":"b","text":"y"})"),
      entry_request("billing::charge", graph::CellType::DECISION, R"({"source":"api","id":"a","title":"again"})"),
      vector,
      entry_request("billing::Invoice::total", graph::CellType::CONV, R"({"source":"api","id":"n","text":"z"})"),
      entry_request("billing::charge", graph::CellType::CONSTRAINT, R"({"source":"api","id":"c","kind":"no_cycle"})"),
      entry_request("billing::charge", graph::CellType::CONSTRAINT, R"({"source":"api","id":"d","kind":"no_cycle"})"),
  };
  auto ix_one = build_qname_index(one, std::nullopt, false);
  auto ix_batched = build_qname_index(batched, std::nullopt, false);
  EntryBatch batch;
  for (const auto& r : requests) {
    auto a = set_graph_cell(one, ix_one, r);
    auto b = set_graph_cell(batched, ix_batched, r, &batch);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b) << r.qname << " " << r.payload.data.view();
  }
  flush_entry_batch(batched, batch);
  ASSERT_EQ(one.repos.size(), batched.repos.size());
  for (size_t r = 0; r < one.repos.size(); ++r) {
    ASSERT_EQ(one.repos[r].nodes.size(), batched.repos[r].nodes.size());
    for (size_t i = 0; i < one.repos[r].nodes.size(); ++i)
      EXPECT_EQ(one.repos[r].nodes[i].cells, batched.repos[r].nodes[i].cells) << one.repos[r].nodes[i].id;
  }
}

}  // namespace

// Writes that probe the order state give what writes reading the whole file give: the same
// CONV ids, the same row counts, the same rows. One repository keeps its state; the other
// loses it before every write, so each of its writes reads and rewrites the file whole.
TEST(SidecarWrites, ProbedWritesEqualWholeReads) {
  TempRepo probed("probed"), whole("whole");
  auto order_of = [](const TempRepo& r, const char* file) { return r.vesk() / (std::string(file) + ".order"); };
  auto request = [](int i) {
    const std::string q = fmt::format("m{:02}::f", (i * 7) % 23);
    if (i % 5 == 4) {
      code_domain::CellRequest v;
      v.qname = q;
      v.cell_type = graph::CellType::VECTOR;
      v.payload = {graph::PayloadKind::Bytes, fmt::format("{:08}", i)};
      return v;
    }
    // Notes without id on a qname with notes, decisions whose ids repeat (a replaced key),
    // and a source other than the default.
    if (i % 3 == 0) return entry_request(q, graph::CellType::CONV, R"({"text":"n"})");
    if (i % 3 == 1)
      return entry_request(q, graph::CellType::DECISION, fmt::format(R"({{"text":"d{}","id":"{}"}})", i, i % 4));
    return entry_request(q, graph::CellType::CONV, R"({"text":"n","source":"adr"})");
  };
  auto sorted_lines = [](const fs::path& p) {
    std::vector<std::string> out;
    std::istringstream in(slurp(p));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
  };
  uint64_t most_appended = 0;
  // Enough writes that the appended rows reach their budget of 64 and the file is sorted again.
  for (int i = 0; i < 160; ++i) {
    SCOPED_TRACE(i);
    fs::remove(order_of(whole, "cells.jsonl"));
    fs::remove(order_of(whole, "vectors.jsonl"));
    auto a = write_cell(probed.root, probed.layout(), std::nullopt, request(i));
    auto b = write_cell(whole.root, whole.layout(), std::nullopt, request(i));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->entry_id, b->entry_id);
    EXPECT_EQ(a->rows, b->rows);
    auto state = parse_sidecar_order(slurp(order_of(probed, "cells.jsonl")));
    ASSERT_TRUE(state);
    most_appended = std::max(most_appended, state->tail_rows);
  }
  EXPECT_EQ(most_appended, 64u);
  for (const char* file : {"cells.jsonl", "vectors.jsonl"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(sorted_lines(probed.vesk() / file), sorted_lines(whole.vesk() / file));
    EXPECT_TRUE(fs::exists(order_of(probed, file)));
  }
  // The probed file was appended to, not rewritten each time: it holds rows out of order.
  const auto lines = sorted_lines(probed.vesk() / "cells.jsonl");
  std::vector<std::string> in_file;
  std::istringstream in(slurp(probed.vesk() / "cells.jsonl"));
  for (std::string line; std::getline(in, line);) in_file.push_back(line);
  EXPECT_NE(in_file, lines);
}

// A state that no longer names the file as it is (an edit by hand, a forged or cut state) is
// not trusted: the write reads the file whole, so a line that does not read still refuses it
// and a row the edit added is replaced, never duplicated.
TEST(SidecarWrites, AnOrderStateOfAnotherFileIsIgnored) {
  TempRepo repo("order");
  auto write = [&](const std::string& q, const std::string& id) {
    return write_cell(repo.root, repo.layout(), std::nullopt,
                      entry_request(q, graph::CellType::DECISION, fmt::format(R"({{"text":"t","id":"{}"}})", id)));
  };
  const fs::path file = repo.vesk() / "cells.jsonl", order = repo.vesk() / "cells.jsonl.order";
  ASSERT_TRUE(write("b", "1"));
  ASSERT_TRUE(write("c", "1"));
  const std::string state = slurp(order);
  const std::string row_a = R"({"cell":"DECISION","entry":{"id":"1","source":"api","text":"t"},"qname":"a"})" "\n";
  struct Case {
    const char* name;
    std::string state;  // written over the state after the edit; empty: left as the edit leaves it
  };
  const Case kCases[] = {
      {"edited after the state", ""},
      {"state of the old file put back", state},
      {"state cut", state.substr(0, state.size() / 2)},
      {"state of another magic", "x" + state.substr(1)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The edit adds row "a" by hand, then a row that does not read.
    spit(file, slurp(file) + row_a);
    if (!c.state.empty()) spit(order, c.state);
    auto same = write("a", "1");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->rows, 3u);
    EXPECT_EQ(slurp(file).find(row_a), 0u);  // rewritten sorted, once
    EXPECT_EQ(slurp(file).rfind(row_a), 0u);
    spit(file, slurp(file) + "{oops\n");
    if (!c.state.empty()) spit(order, c.state);
    EXPECT_NE(write_error(repo, entry_request("d", graph::CellType::DECISION, R"({"text":"t","id":"1"})"))
                  .find("unreadable line(s)"),
              std::string::npos);
    spit(file, slurp(file).substr(0, slurp(file).size() - 6));
    ASSERT_TRUE(write("b", "1"));  // a replace: rewritten whole, state recorded anew
    ASSERT_TRUE(remove_cell(repo.root, repo.layout(), std::nullopt,
                            CellRemoval{"a", "api", "1", std::nullopt, std::nullopt, graph::CellType::DECISION}));
  }
}
