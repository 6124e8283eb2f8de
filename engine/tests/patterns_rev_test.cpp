// Pattern conformance against a git revision on a small Flask repository: the whole working
// tree judged, only what the change touched listed, no revision tree left behind and no parse
// cache written when persisting is off.
#include <optional>

#include "git_fixture.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/patterns.hpp"

namespace vesk::engine::patterns {
namespace patterns_rev_test {

using test_git::commit_all;
using test_git::init_repo;
using test_git::ScopedEnv;
using test_git::TempDir;
using test_git::write_file;
namespace fs = std::filesystem;

// Shared by shop/app.py and main.py. It ends in a newline, and handler() opens with two blank
// lines, so handlers can be appended to it directly.
constexpr const char* kHead =
    "from flask import Flask, request\n\nfrom shop import orders_repo\nfrom shop.models import Order\n\n"
    "app = Flask(__name__)\n";

// The name serves as both route path and function name, so it must be a valid Python identifier
// and unique within its file.
std::string handler(const std::string& name, const std::string& body) {
  return "\n\n@app.route(\"/" + name + "\", methods=[\"POST\"])\ndef " + name + "():\n    return " + body + "\n";
}

// Six handlers through orders_repo, one straight through the ORM, one blind at the root.
struct Shop {
  TempDir dir;
  std::string path;
  Shop() : path((dir.path / "repo").string()) {
    fs::create_directories(path);
    init_repo(path);
    std::string app = kHead;
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    // a, c and e update, b, d and f create. Both functions live in orders_repo, so the six
    // handlers share one signature.
    for (int i = 0; i < 6; ++i)
      app += handler(names[i], i % 2 ? "orders_repo.create(request.json)" : "orders_repo.update(1, request.json)");
    app += handler("direct", "Order.objects.create(total=1)");
    write_file(fs::path(path) / "shop/models.py",
               "from django.db import models\n\n\nclass Order(models.Model):\n    total = models.IntegerField()\n");
    write_file(fs::path(path) / "shop/orders_repo.py",
               "from shop.models import Order\n\n\ndef create(data):\n    return Order.objects.create(**data)\n\n\n"
               "def update(pk, data):\n    return Order.objects.filter(pk=pk).update(**data)\n");
    write_file(fs::path(path) / "shop/app.py", app);
    write_file(fs::path(path) / "main.py", std::string(kHead) + handler("health", "1"));
    // Committed after the last file is written, so HEAD is the unedited shop and whatever edit()
    // does later is the uncommitted change.
    commit_all(path, "one");
  }
  void edit(const std::string& file, const std::string& from, const std::string& to) const {
    test_git::replace_in_file(fs::path(path) / file, from, to);
  }
};

// With other set, the test is reversed and the first row of a different service is returned; this
// finds the root population without naming its service. The pointer leads into the report and is
// valid only as long as that lives unchanged. Null if no row fits.
const PopulationRow* population(const PatternsReport& r, std::string_view service, bool other = false) {
  for (const auto& p : r.populations)
    if ((p.service == service) != other) return &p;
  return nullptr;
}

// Keeps the order of the rows, so comparing the result checks the order too.
std::vector<std::string> handlers_of(const std::vector<DivergenceRow>& rows) {
  std::vector<std::string> out;
  for (const auto& d : rows) out.push_back(d.handler);
  return out;
}

TEST(PatternsVsRev, ListsOnlyWhatTheChangeTouched) {
  struct Case {
    const char* name;
    const char* file;
    const char* from;
    const char* to;
    std::vector<std::string> divergences;
    uint64_t blind;
  };
  const Case cases[] = {
      {"the off-convention handler edited", "shop/app.py", "total=1", "total=2", {"shop::app::direct"}, 0},
      {"a handler on the convention edited", "shop/app.py", "update(1, request.json)", "update(2, request.json)", {},
       0},
      {"the repository the convention goes through edited", "shop/orders_repo.py", "create(**data)",
       "create(**dict(data))", {}, 0},
      {"the blind handler edited", "main.py", "return 1", "return 2", {}, 1},
      {"nothing edited", "main.py", "", "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, so that edits do not add up.
    Shop s;
    s.edit(c.file, c.from, c.to);
    auto r = patterns_vs_rev(s.path, "HEAD", {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->delta_mode);
    // Compare with the exceptions further down: shop::app::direct remains an exception of its
    // population in each case, but is listed as a divergence only when it was edited itself.
    EXPECT_EQ(handlers_of(r->divergences), c.divergences);
    EXPECT_EQ(r->blind, c.blind);
    // Judged over the whole working tree, whatever the change touched.
    const PopulationRow* shop = population(*r, "shop");
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->status, "judged");
    EXPECT_EQ(shop->convention, "handler>repository>db");
    // Six of the seven handlers in shop/app.py follow the convention; direct is the seventh.
    EXPECT_EQ(shop->verdict, "6/7");
    EXPECT_EQ(handlers_of(shop->exceptions), std::vector<std::string>{"shop::app::direct"});
    if (!c.divergences.empty()) {
      EXPECT_EQ(r->divergences[0], shop->exceptions[0]);
    }
    const PopulationRow* root = population(*r, "shop", true);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->status, "too_small");
    // Unlike the exceptions, the blind list of a population is cut to what the change touched:
    // health shows up in the case that edits main.py and in no other.
    EXPECT_EQ(root->blind.size(), c.blind);
  }
}

TEST(PatternsVsRev, LeavesNoRevisionTreeAndHonoursNoPersist) {
  Shop s;
  s.edit("shop/app.py", "total=1", "total=2");
  // Next to the repository, not inside it, so the folder does not count as a change of the work
  // tree. It starts empty, so anything found in it later was left by the call.
  const fs::path tmp = s.dir.path / "tmp";
  fs::create_directories(tmp);
  ScopedEnv tmpdir("TMPDIR", tmp.string());
  const fs::path cache = fs::path(s.path) / ".vesk/graph/parse_cache.bin";
  {
    ScopedEnv off("VESK_NO_PERSIST", "1");
    auto r = patterns_vs_rev(s.path, "HEAD", {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->divergences.size(), 1u);
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(fs::is_empty(tmp));
    auto bad = patterns_vs_rev(s.path, "no-such-rev", {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not a git work tree or unknown rev no-such-rev: " + s.path);
    // Holds after both calls of this block: neither the successful run nor the one with the
    // unknown revision may create the folder.
    EXPECT_FALSE(fs::exists(fs::path(s.path) / ".vesk"));
  }
  // Any other value persists, as a build does.
  ScopedEnv on("VESK_NO_PERSIST", "true");
  ASSERT_TRUE(patterns_vs_rev(s.path, "HEAD", {}));
  EXPECT_TRUE(fs::exists(cache));
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(PatternsVsRev, TouchedSetsTakeTheWorkingTreeIdOfAMove) {
  delta::GraphDelta d;
  // Node 2 is both added and modified and must appear once. Of the move 10 -> 11 only the new id
  // counts, as the old one does not exist in the working tree. The removed node 9 and the ends of
  // the removed edge, 7 and 8, stay out.
  d.raw.added = {1, 2};
  d.raw.modified = {2, 3};
  d.raw.moved = {{10, 11}};
  d.raw.edges_added = {{1, 3, 5}, {1, 3, 5}};
  d.raw.edges_removed = {{7, 8, 5}};
  d.raw.removed = {9};
  const TouchedSets t = touched_sets(d);
  EXPECT_EQ(t.nodes, (std::unordered_set<graph::NodeId>{1, 2, 3, 11}));
  EXPECT_EQ(t.added_edges, (std::set<EdgeKey>{{1, 3, 5}}));
}

}  // namespace
}  // namespace vesk::engine::patterns
