// Overlay accept: the only writer of `.vesk/overlay.toml`. Merges chosen candidate stanzas,
// removes the stanzas behind orphaned_rule / redundant_rule gap ids by their identity, proves
// the new text loads with the expected counts, diffs it and replaces the file atomically.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <variant>

#include "cache/parse_cache.hpp"
#include "held_answers.hpp"
#include "log.hpp"
#include "toml_layout.hpp"
#include "vesk/code_domain/process.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/code_domain/writer_lock.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/gaps.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/engine/overlay_loop.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::overlay_loop {
namespace {

namespace fs = std::filesystem;
namespace toml = overlay::toml;
using namespace layout;

// 2 << 20 is 2,097,152 bytes. The same cap bounds the first read in accept and the re-read in
// write_atomic, so a file small enough to load is judged by the same limit again before it is
// replaced.
constexpr uint64_t kOverlayCap = 2u << 20;

// Identity of an edge stanza. Only these three fields count, so edges that differ solely in some
// other field share one key and are removed together.
struct EdgeKey {
  std::string from, to, category;
  bool operator==(const EdgeKey&) const = default;
};
// Identity of a stanza that carries an id. The section is part of the key because a constraint and
// a decision may use the same id.
struct IdKey {
  std::string section, id;
  bool operator==(const IdKey&) const = default;
};
// Identity of a note without an id; a note that has one is named by IdKey instead, so the two keys
// never match the same note.
struct NoteKey {
  std::string anchor, text;
  bool operator==(const NoteKey&) const = default;
};
// Names one string inside the `qnames` array of [entrypoints], not a whole stanza, which is why
// removal handles it apart from the others.
struct PatternKey {
  std::string pattern;
  bool operator==(const PatternKey&) const = default;
};
using StanzaKey = std::variant<EdgeKey, IdKey, NoteKey, PatternKey>;

// Label for error messages. A note shows its anchor alone, so two notes on one anchor look alike
// here although their keys differ.
std::string display(const StanzaKey& k) {
  if (auto* e = std::get_if<EdgeKey>(&k)) return fmt::format("[[edge]] {} -> {} category={}", e->from, e->to, e->category);
  if (auto* i = std::get_if<IdKey>(&k)) return fmt::format("[[{}]] id={}", i->section, i->id);
  if (auto* n = std::get_if<NoteKey>(&k)) return fmt::format("[[note]] anchor={}", n->anchor);
  return fmt::format("[entrypoints] qname {}", std::get<PatternKey>(k).pattern);
}

// The name does two jobs: it is the root key looked up in the TOML text, and the key of
// removal_counts, which accept compares with the loader's section names.
std::string section_of(const StanzaKey& k) {
  if (std::holds_alternative<EdgeKey>(k)) return "edge";
  if (auto* i = std::get_if<IdKey>(&k)) return i->section;
  if (std::holds_alternative<NoteKey>(k)) return "note";
  return "entrypoints";
}

// Null when the key is absent. The pointer leads into the parsed tree, so it must not be used
// after that tree is gone.
const toml::Value* member(const toml::Value& t, std::string_view key) {
  auto it = t.index.find(key);
  return it == t.index.end() ? nullptr : &t.entries[it->second].value;
}

// A missing key or a value of another type is no match: an integer 7 does not equal the string
// "7".
bool string_is(const toml::Value& t, std::string_view key, std::string_view want) {
  const toml::Value* v = member(t, key);
  return v && v->type == toml::Type::STRING && v->text == want;
}

// Tests a table of the parsed text against a key. It does not look at which section the table came
// from; callers pick the list with section_of first. A PatternKey gives false because patterns are
// plain strings, matched in remove_key.
bool matches(const StanzaKey& k, const toml::Value& t) {
  if (t.type != toml::Type::TABLE) return false;
  if (auto* e = std::get_if<EdgeKey>(&k))
    return string_is(t, "from", e->from) && string_is(t, "to", e->to) && string_is(t, "category", e->category);
  if (auto* i = std::get_if<IdKey>(&k)) return string_is(t, "id", i->id);
  if (auto* n = std::get_if<NoteKey>(&k))
    return !member(t, "id") && string_is(t, "anchor", n->anchor) && string_is(t, "text", n->text);
  return false;
}

// Stanzas of the loaded old text that a key names, for the expected counts.
uint64_t config_matches(const overlay::VeskConfig& c, const StanzaKey& k) {
  // Counts what the loader kept, not what stands in the text. The result can exceed one, since
  // repeated stanzas share an identity and are all cut.
  if (auto* e = std::get_if<EdgeKey>(&k))
    return std::ranges::count_if(c.edge, [&](const auto& s) {
      return s.value.from == e->from && s.value.to == e->to && s.value.category == e->category;
    });
  if (auto* n = std::get_if<NoteKey>(&k))
    return std::ranges::count_if(c.note, [&](const auto& s) {
      return !s.value.id && s.value.anchor == n->anchor && s.value.text == n->text;
    });
  if (auto* p = std::get_if<PatternKey>(&k))
    return std::ranges::count_if(c.entrypoints.qnames, [&](const auto& s) { return s.value == p->pattern; });
  const IdKey& i = std::get<IdKey>(k);
  if (i.section == "constraint") return std::ranges::count_if(c.constraint, [&](const auto& s) { return s.value.id == i.id; });
  if (i.section == "decision") return std::ranges::count_if(c.decision, [&](const auto& s) { return s.value.id == i.id; });
  // What is left is a note with an id. The id is optional, and an empty one never equals a string,
  // so notes without an id are not counted.
  return std::ranges::count_if(c.note, [&](const auto& s) { return s.value.id == i.id; });
}

std::string joined(const std::vector<std::string>& xs) {
  std::string out;
  for (const std::string& x : xs) out += (out.empty() ? "" : "; ") + x;
  return out;
}

// The keys behind the gap ids, from the gap report of a fresh build of the repository.
std::expected<std::vector<StanzaKey>, std::string> removal_targets(const std::string& repo_path, std::string_view old_text,
                                                                   const AcceptOptions& o) {
  // Each gap id leads to a report row, the row's line to a stanza of old_text, and the stanza to
  // an identity key. Keys rather than offsets are returned because the cuts are made in the merged
  // text, where positions may have moved.
  cache::ParseCache pc = cache::load_parse_cache(repo_path);
  BuildOptions bo;
  bo.save_parse_caches = false;  // the cache is read, never written back here
  auto built = build_repo(repo_path, repo_path, &pc, bo);
  if (!built) return std::unexpected(built.error().message);
  const HeldAnswers held(built->graph);
  const answers::AnswerGraph a = held.answer();
  gaps::GapOptions go;
  go.surface = o.surface;
  const gaps::RepoRoots roots(built->repo_roots.begin(), built->repo_roots.end());
  auto report = gaps::report(a, roots, go);
  if (!report) return std::unexpected(report.error());
  const overlay::OverlayFile old = overlay::parse(old_text);
  // Problems are collected over all ids, so one error names every bad id; a single one refuses the
  // whole removal.
  std::vector<std::string> problems;
  std::vector<StanzaKey> keys;
  for (const std::string& id : o.remove) {
    auto row = std::ranges::find(report->rows, id, &gaps::GapRow::id);
    if (row == report->rows.end()) {
      problems.push_back(fmt::format("{} is not a gap of {} (no gaps row has it)", id, repo_path));
      continue;
    }
    if (row->category != "orphaned_rule" && row->category != "redundant_rule") {
      problems.push_back(fmt::format("{} is a {} row; only {} / {} rows are removed", id, row->category, "orphaned_rule",
                                     "redundant_rule"));
      continue;
    }
    std::optional<StanzaKey> key;
    const bool line_ok = row->line && *row->line >= 0 && *row->line < (int64_t(1) << 32);
    const uint32_t line = line_ok ? uint32_t(*row->line) : 0;
    // Finds the stanza that starts exactly on the row's line. A row pointing into the middle of a
    // stanza finds nothing and ends as a problem below.
    auto at_line = [&](const auto& list) {
      return std::ranges::find_if(list, [&](const auto& s) { return old.line_of(s.range.start) == line; });
    };
    if (line_ok) {
      const overlay::VeskConfig& c = old.config;
      if (row->kind == "edge") {
        if (auto it = at_line(c.edge); it != c.edge.end()) key = EdgeKey{it->value.from, it->value.to, it->value.category};
      } else if (row->kind == "constraint") {
        if (auto it = at_line(c.constraint); it != c.constraint.end()) key = IdKey{"constraint", it->value.id};
      } else if (row->kind == "decision") {
        if (auto it = at_line(c.decision); it != c.decision.end()) key = IdKey{"decision", it->value.id};
      } else if (row->kind == "note") {
        if (auto it = at_line(c.note); it != c.note.end())
          key = it->value.id ? StanzaKey(IdKey{"note", *it->value.id}) : StanzaKey(NoteKey{it->value.anchor, it->value.text});
      } else if (row->kind == "entrypoint") {
        // Patterns are found by their text and not by line; the row still needs a line in range to
        // get here.
        auto& qs = c.entrypoints.qnames;
        if (auto it = std::ranges::find_if(qs, [&](const auto& s) { return s.value == row->qname; }); it != qs.end())
          key = PatternKey{it->value};
      }
    }
    // Reached when the line was out of range, the kind has no branch above, or the build and
    // old_text disagree about the file.
    if (!key) {
      problems.push_back(fmt::format("{}: no {} stanza at {}:{} (the file changed during accept?)", id, row->kind, kOverlayFile,
                                     row->line.value_or(0)));
      continue;
    }
    // Two ids may lead to the same identity. One key already removes every match, so a second
    // would count the same entries twice or find nothing left and fail.
    if (std::ranges::find(keys, *key) == keys.end()) keys.push_back(std::move(*key));
  }
  if (!problems.empty()) return std::unexpected(fmt::format("overlay accept: {}; nothing written", joined(problems)));
  return keys;
}

// Cuts what the key names out of the text; how many entries went.
std::expected<uint64_t, std::string> remove_key(std::string& text, const StanzaKey& key) {
  // Cuts one range per round and parses again, because a cut shifts every later offset and makes
  // the tree stale. With qnames ["a", "b", "a"] and pattern "a", the first round cuts item 0, the
  // second item 1, the third finds none, and the result is 2.
  uint64_t removed = 0;
  const std::string missing = fmt::format("overlay accept: {} is not in {}; nothing written", display(key), kOverlayFile);
  for (;;) {
    auto root = toml::read(text);
    if (!root) return std::unexpected(fmt::format("overlay accept: {} is not valid TOML: {}", kOverlayFile, one_line(root.error().message)));
    auto it = root->index.find(section_of(key));
    // Either the section was never there or the last round cut its final entry; the check on
    // `removed` after the loop tells these apart.
    if (it == root->index.end()) break;
    const toml::Entry& entry = root->entries[it->second];
    const toml::Value& v = entry.value;
    std::optional<std::pair<uint64_t, uint64_t>> range;
    if (auto* p = std::get_if<PatternKey>(&key)) {
      const toml::Value* q = v.type == toml::Type::TABLE ? member(v, "qnames") : nullptr;
      if (!q || q->type != toml::Type::ARRAY) return std::unexpected(missing);
      const auto items = array_items(text, *q);
      for (size_t i = 0; i < q->items.size() && !range; ++i)
        if (q->items[i].type == toml::Type::STRING && q->items[i].text == p->pattern) range = item_range(text, items, i);
    } else if (v.type == toml::Type::ARRAY && v.form == toml::Form::OF_TABLES) {
      for (const toml::Value& t : v.items)
        if (matches(key, t)) {
          range = table_range(text, t);
          break;
        }
    } else if (v.type == toml::Type::ARRAY) {
      // The section is written as one inline array, such as `edge = [{...}, {...}]`, so single
      // items are cut along with their separators' layout in mind, through item_range.
      const auto items = array_items(text, v);
      size_t hits = 0;
      std::optional<size_t> first;
      for (size_t i = 0; i < v.items.size(); ++i)
        if (v.items[i].form == toml::Form::VALUE && matches(key, v.items[i]) && hits++ == 0) first = i;
      // All matches are counted, not just the first, to see whether any other item would remain.
      // For [A, B, A] and key A, two of three match, so only the first goes this round; [B, A]
      // follows, then [B] ends the loop.
      if (hits && hits == v.items.size()) {
        range = entry_range(text, entry);  // the array would be left empty: the key goes
        // The whole array goes in one cut, and the common ++removed below adds one more: three
        // matches out of three give 2 + 1 = 3.
        removed += hits - 1;
      } else if (first) {
        range = item_range(text, items, *first);
      }
    } else {
      // The section is no array, so there is nothing to match. That is an error only if no earlier
      // round removed anything.
      if (removed == 0) return std::unexpected(missing);
      break;
    }
    if (!range) break;
    cut(text, range->first, range->second);
    ++removed;
  }
  // A key that names nothing is an error and not a quiet success, as the caller was told this
  // stanza exists.
  if (removed == 0) return std::unexpected(missing);
  return removed;
}

// The keys of [[...]] table stanzas cut in one pass: the text is read once and every matching
// table's range (its comment block and body, which never overlap another's) is cut from the
// back, so removing many stanzas costs one parse, not one per stanza. The entries removed per
// key, in order; keys whose section is no array of tables are left to remove_key.
std::expected<std::vector<std::optional<uint64_t>>, std::string> remove_table_keys(std::string& text,
                                                                                  const std::vector<StanzaKey>& keys) {
  // An empty slot means "not handled here", which accept takes as the sign to call remove_key for
  // that key; a filled slot is at least 1.
  std::vector<std::optional<uint64_t>> out(keys.size());
  auto root = toml::read(text);
  if (!root) return out;  // remove_key reports it
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (std::holds_alternative<PatternKey>(keys[k])) continue;
    auto it = root->index.find(section_of(keys[k]));
    if (it == root->index.end()) continue;
    const toml::Value& v = root->entries[it->second].value;
    if (v.type != toml::Type::ARRAY || v.form != toml::Form::OF_TABLES) continue;
    uint64_t n = 0;
    for (const toml::Value& t : v.items)
      if (matches(keys[k], t)) {
        ranges.push_back(table_range(text, t));
        ++n;
      }
    // The section has the right form but no table matches. Nothing has been cut yet at this point,
    // so the text is still unchanged.
    if (n == 0)
      return std::unexpected(fmt::format("overlay accept: {} is not in {}; nothing written", display(keys[k]), kOverlayFile));
    out[k] = n;
  }
  // Descending order keeps the offsets still to be used valid. With ranges 10-20 and 50-60,
  // cutting 50-60 first leaves 10-20 in place; the other way round, the second stanza would have
  // slid to 40-50.
  std::ranges::sort(ranges, std::greater<>());
  // Equal ranges are neighbours after the sort. Cutting one twice would take the text that moved
  // into its place.
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  for (const auto& [b, e] : ranges) cut(text, b, e);
  return out;
}

std::string warning_key(std::string_view w) {
  const std::string prefix = std::string(kOverlayFile) + ":";
  if (!w.starts_with(prefix)) return std::string(w);
  std::string_view rest = w.substr(prefix.size());
  size_t d = 0;
  while (d < rest.size() && rest[d] >= '0' && rest[d] <= '9') ++d;
  // Without digits followed by a colon there is no line number to drop, and the warning is its own
  // key.
  if (d == 0 || d >= rest.size() || rest[d] != ':') return std::string(w);
  rest.remove_prefix(d + 1);
  const size_t b = rest.find_first_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(rest.substr(b));
}

}  // namespace

// Runs in a fixed order: check options, lock, read, merge, remove, validate, diff, write. Every
// error return comes before the rename, so a failed accept leaves the old overlay text in place. A
// dry run goes through the same checks and returns the diff and counts with `written` unset by
// this function.
std::expected<AcceptResult, std::string> accept(const std::string& repo_path, const std::optional<std::string>& candidate,
                                                const AcceptOptions& given) {
  AcceptOptions o = given;
  if (!candidate) {
    if (o.remove.empty()) return std::unexpected("overlay accept: nothing to accept (give a candidate, gap ids to remove, or both)");
    // `only` without a candidate is refused even when removals are given, so a forgotten candidate
    // does not pass unnoticed.
    if (!o.only.empty()) {
      std::string hs;
      for (const std::string& h : o.only) hs += (hs.empty() ? "" : ", ") + h;
      return std::unexpected(fmt::format("overlay accept: `only` ({}) names candidate stanzas, and no candidate was given", hs));
    }
  }
  if (o.surface.empty()) o.surface = "engine";
  std::error_code ec;
  if (!fs::is_directory(repo_path, ec)) return std::unexpected(fmt::format("overlay accept: not a directory: {}", repo_path));
  const fs::path target = fs::path(repo_path) / ".vesk" / "overlay.toml";
  // Held from the read to the rename: two accepts that read one text would each replace the
  // file and one's stanzas would be lost. A dry run writes nothing and takes no lock.
  std::optional<code_domain::WriterLock> lock;
  // The lock lives in an optional declared outside this block, so it is held until accept returns
  // and covers write_atomic too.
  if (!o.dry_run) {
    auto held = code_domain::take_writer_lock(repo_path, "overlay.lock");
    if (!held) return std::unexpected("overlay accept: " + held.error());
    lock.emplace(std::move(*held));
  }

  // Read: a missing file is a new one; links out of the root, folders and FIFOs are refused.
  std::optional<std::string> on_disk;
  auto bytes = code_domain::read_repo_file(target, kOverlayCap, repo_path);
  // on_disk stays empty only for an absent file. write_atomic later takes that emptiness to mean
  // that the target must still be absent.
  if (bytes) {
    on_disk = std::move(*bytes);
  } else if (bytes.error().kind != code_domain::RepoReadError::Kind::absent) {
    return std::unexpected(fmt::format("overlay accept: cannot read {}: {}", kOverlayFile, bytes.error().message(kOverlayCap)));
  }
  if (on_disk && !vesk::text::valid_utf8(*on_disk)) return std::unexpected(fmt::format("overlay accept: {} is not valid UTF-8", kOverlayFile));
  const bool existed = on_disk.has_value();
  // A new file starts from a bare version line, which also gives the count check below a loadable
  // baseline.
  const std::string old_text = existed ? *on_disk : "version = 1\n";
  std::string_view old_view = old_text;
  // Only the view loses the byte order mark; old_text keeps it, so the diff and the merge see the
  // file as it is on disk.
  if (old_view.starts_with("\xEF\xBB\xBF")) old_view.remove_prefix(3);

  AcceptResult r;
  r.file = target.string();
  r.dry_run = o.dry_run;
  std::string new_text = old_text;
  if (candidate) {
    Candidate c = parse_candidate(*candidate);
    if (!c.text || !c.errors.empty()) return std::unexpected("overlay accept: " + joined(c.errors));
    std::optional<std::vector<CandidateStanza>> selection;
    // An empty `only` leaves the selection unset, which is distinct from a selection with no
    // stanzas in it.
    if (!o.only.empty()) {
      selection.emplace();
      for (const std::string& h : o.only) {
        auto it = std::ranges::find_if(c.stanzas, [&](const CandidateStanza& s) { return stanza_handle(s) == h; });
        if (it == c.stanzas.end()) {
          std::string all;
          for (const std::string& x : stanza_handles(c.stanzas)) all += (all.empty() ? "" : ", ") + x;
          return std::unexpected(fmt::format("overlay accept: stanza {} is not in the candidate (it has: {})", h, all));
        }
        // Handles given twice select their stanza once.
        if (std::ranges::find(*selection, *it) == selection->end()) selection->push_back(*it);
      }
    }
    auto merged = merge_candidate(existed ? std::optional<std::string>(old_text) : std::nullopt, c, selection);
    if (!merged) return std::unexpected("overlay accept: " + merged.error());
    // Duplicates put no new entry in the text; counting them as added would make the expected
    // section count too high.
    for (const MergedStanza& m : merged->merged)
      if (m.place.kind != MergedPlace::Kind::Duplicate) ++r.added[m.stanza.section];
    r.duplicates = merged->duplicates;
    new_text = std::move(merged->text);
  }

  std::map<std::string, uint64_t> removal_counts;
  // Removals run on the merged text, with keys taken from the old one. If a merged-in stanza
  // shares an identity being removed, it is cut as well: one old and one added edge leave 0 where
  // 1 + 1 - 1 = 1 is expected, and the count check refuses.
  if (!o.remove.empty()) {
    auto keys = removal_targets(repo_path, old_view, o);
    if (!keys) return std::unexpected(keys.error());
    // The mark is dropped before any offsets are taken, so a run that removes something also
    // writes the file without it.
    if (new_text.starts_with("\xEF\xBB\xBF")) new_text.erase(0, 3);
    const overlay::OverlayFile old = overlay::parse(old_view);
    // The one-pass cut comes first; the loop below calls remove_key just for the keys it left
    // open.
    auto tables = remove_table_keys(new_text, *keys);
    if (!tables) return std::unexpected(tables.error());
    for (size_t i = 0; i < keys->size(); ++i) {
      const StanzaKey& k = (*keys)[i];
      auto n = (*tables)[i] ? std::expected<uint64_t, std::string>(*(*tables)[i]) : remove_key(new_text, k);
      if (!n) return std::unexpected(n.error());
      r.removed += *n;
      // Two different counts: `removed` is the number of entries cut from the text, while this one
      // is the number the loader had accepted. The section totals below come from the loader, so
      // only the latter fits there.
      removal_counts[section_of(k)] += config_matches(old.config, k);
    }
  }

  // Validation: no new loader warning, and exactly the expected entries per section.
  const overlay::OverlayFile before = overlay::parse(old_view), after = overlay::parse(new_text);
  // A multiset, so each old warning excuses one new warning of the same text. If the old file
  // gives a warning once and the new one twice, the second is fresh and the accept is refused.
  std::multiset<std::string> excused;
  for (const std::string& w : before.warnings) excused.insert(warning_key(w));
  std::vector<std::string> fresh;
  for (const std::string& w : after.warnings) {
    auto it = excused.find(warning_key(w));
    if (it != excused.end()) excused.erase(it);
    else fresh.push_back(w);
  }
  if (!fresh.empty())
    return std::unexpected(fmt::format("overlay accept: the new {} would not load as written: {}; nothing written", kOverlayFile, joined(fresh)));
  const auto old_counts = before.section_counts(), new_counts = after.section_counts();
  // The two lists are paired by index, which relies on section_counts giving the same sections in
  // the same order for both files.
  for (size_t i = 0; i < new_counts.size(); ++i) {
    const std::string& section = new_counts[i].first;
    // Five edges loaded before, two added and one removed must load as 5 + 2 - 1 = 6. The
    // `contains` tests keep operator[] from inserting zero entries, which would then show up in
    // the result.
    const int64_t base = int64_t(old_counts[i].second) + int64_t(r.added.contains(section) ? r.added[section] : 0) -
                         int64_t(removal_counts.contains(section) ? removal_counts[section] : 0);
    // Clamped before the cast, since -1 would turn into a huge unsigned number.
    const uint64_t want = uint64_t(std::max<int64_t>(base, 0));
    if (new_counts[i].second != want)
      return std::unexpected(fmt::format("overlay accept: the new {} loads {}={}, expected {}; nothing written", kOverlayFile, section,
                                         new_counts[i].second, want));
  }

  // A new file is compared with empty text and not with the starting version line, so that line
  // appears in the diff as well.
  r.diff = unified_diff(existed ? std::string_view(old_text) : std::string_view{}, new_text, existed);
  // Text equal to what is on disk is not rewritten, and `written` stays unset although the accept
  // succeeds.
  if (!existed || *on_disk != new_text) {
    if (!o.dry_run) {
      auto w = write_atomic(repo_path, target.string(), new_text, on_disk);
      if (!w) return std::unexpected(w.error());
      r.written = true;
    }
  }
  // The total covers every section in `added`; a section not among the five printed below shows up
  // in this sum only.
  uint64_t total = 0;
  for (const auto& [s, n] : r.added) total += n;
  auto added = [&](const char* s) { return r.added.contains(s) ? r.added.at(s) : 0; };
  log_line(fmt::format("[overlay] accept repo={} added={} (route_prefix={} wrapper={} edge={} constants={} entrypoints={}) "
                       "removed={} duplicates={} file={} dry_run={} surface={}",
                       repo_path, total, added("route_prefix"), added("wrapper"), added("edge"), added("constants"),
                       added("entrypoints"), r.removed, r.duplicates, kOverlayFile, o.dry_run ? "true" : "false", o.surface));
  return r;
}

namespace {

// "<name>.<pid>.tmp" files beside `target` whose writer no longer runs: what a killed accept
// left between writing its copy and the rename. Other names, links and live writers' files
// stay.
void reclaim_dead_temporaries(const fs::path& dir, const std::string& name) {
  // Errors end the scan quietly: this is clean-up, and the accept does not depend on it.
  std::error_code ec;
  const std::string prefix = name + ".";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!entry.starts_with(prefix) || !entry.ends_with(".tmp")) continue;
    std::string_view pid(entry);
    // "overlay.toml.1234.tmp" yields "1234". For "overlay.toml.tmp" the prefix and suffix share a
    // dot and the length wraps, but substr clamps it and returns "tmp", which the digit test
    // rejects.
    pid = pid.substr(prefix.size(), pid.size() - prefix.size() - 4);
    // Nine digits at most keep std::stol from throwing and the value within a 32-bit process id.
    if (pid.empty() || pid.size() > 9 || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    struct stat st{};
    // lstat looks at the entry itself, so a link is seen as a link and skipped, whatever it points
    // to.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (process::process_gone(std::stol(std::string(pid)))) ::unlink(it->path().c_str());
  }
}

}  // namespace

// Writes a temporary copy, syncs it, checks the target again and renames the copy over it, so
// readers see either the old text or the new one. An empty expected_old means the target must not
// exist.
std::expected<void, std::string> write_atomic(const std::string& repo_root, const std::string& target,
                                              std::string_view bytes, const std::optional<std::string>& expected_old) {
  const fs::path t(target);
  const fs::path dir = t.parent_path();
  if (dir.empty()) return std::unexpected(fmt::format("overlay accept: {} has no parent dir", target));
  // Only the `.vesk` folder is ever created, and never through a link out of the repository.
  std::error_code ec;
  const fs::path root = fs::canonical(repo_root, ec);
  if (ec) return std::unexpected(fmt::format("overlay accept: cannot create {}: {}", dir.string(), ec.message()));
  // mkdir makes a single level, and an existing folder is fine.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("overlay accept: cannot create {}: {}", dir.string(), std::strerror(errno)));
  const fs::path real_dir = fs::canonical(dir, ec);
  // Both paths have their links resolved and are compared by component, so /work/repo does not
  // count as a parent of /work/repo2. Reaching root.end() means that all of the root's components
  // matched.
  if (ec || std::mismatch(root.begin(), root.end(), real_dir.begin(), real_dir.end()).first != root.end())
    return std::unexpected(fmt::format("overlay accept: cannot create {}: the path leads outside the repository", dir.string()));
  struct stat st{};
  // A failing lstat passes, since a target that does not exist yet is the normal first accept.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("overlay accept: cannot replace {}: not a regular file", target));

  reclaim_dead_temporaries(dir, t.filename().string());
  // The copy sits in the target's own folder because rename is atomic only within one filesystem.
  // The name must keep the form that reclaim_dead_temporaries parses.
  const fs::path tmp = dir / fmt::format("{}.{}.tmp", t.filename().string(), ::getpid());
  ::unlink(tmp.c_str());  // a stale one from a process with this id
  // O_EXCL makes the open fail if anything already has this name, links included, so the bytes go
  // to a file created here.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(fmt::format("overlay accept: cannot write {}: {}", tmp.string(), std::strerror(errno)));
  // The error code comes in as an argument because close and unlink may change errno before the
  // message is built.
  auto fail_write = [&](const std::string& what, int err) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(fmt::format("overlay accept: cannot write {}: {}", what, std::strerror(err)));
  };
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from `done`. An interrupted call is
  // repeated; a return of 0 is reported as EIO, as errno is not set then.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail_write(tmp.string(), n < 0 ? errno : EIO);
    done += size_t(n);
  }
  // Synced before the rename, so that after a crash the target's name does not lead to contents
  // that never reached the disk.
  if (::fsync(fd) != 0) return fail_write(tmp.string(), errno);
  ::close(fd);
  // The target must still hold what was read: a concurrent edit is never overwritten.
  auto now = code_domain::read_repo_file(t, kOverlayCap, repo_root);
  // With no expected text, only a clear "absent" counts as unchanged; any other read error is
  // treated as a change, as is a file that has appeared meanwhile.
  const bool same = expected_old ? (now && *now == *expected_old)
                                 : (!now && now.error().kind == code_domain::RepoReadError::Kind::absent);
  if (!same) {
    ::unlink(tmp.c_str());
    return std::unexpected(fmt::format("overlay accept: {} changed during accept; nothing written", kOverlayFile));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // Saved first, because the unlink may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(fmt::format("overlay accept: cannot replace {}: {}", target, std::strerror(err)));
  }
  // Syncing the folder makes the rename itself durable. Failure is ignored, since the new file is
  // already in place and an error would wrongly tell the caller that nothing was written.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// The per-section counts form a nested object that has to be closed before the remaining fields,
// or these would land inside "added". Sections without additions are left out instead of shown as
// 0.
std::string accept_json(const AcceptResult& r) {
  json::Writer w;
  w.begin_object().key("added").begin_object();
  for (const auto& [s, n] : r.added) w.field(s, n);
  w.end_object().field("removed", r.removed).field("duplicates", r.duplicates).field("file", r.file);
  w.field("dry_run", r.dry_run).field("written", r.written).field("diff", r.diff).end_object();
  return w.take();
}

}  // namespace vesk::engine::overlay_loop
