// The queue scan of one file: rows in table order, hit filters, topics (folded through the
// constant lookup at graft time), one node per topic and framework, declaration binding,
// unresolved tag nodes and their suppression, then cells, edges, markers and the nav fragment.
#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::queues {
namespace {

using T = IdentityTag;
using F = QueueFramework;

// One needle hit that survived the row's filters. The node index means something only when
// has_node (the hit carried its own topic) or declared (bound through the file's single
// declaration) is set; otherwise it is just the default 0, which is also a valid index. start and
// end span the needle text alone, not the whole call, and rule indexes the rules table.
struct Site {
  bool has_node = false, declared = false;
  size_t node = 0;
  std::optional<HandlerArg> handler;
  std::string_view needle;
  F framework{};
  size_t start = 0, end = 0, rule = 0;
  bool no_identity = false, has_expression = false;
};

// A node under construction, one for each pair of topic and framework. site_lines holds at most 16
// distinct lines and feeds the cells, while hit_lines keeps one entry per recorded hit, repeats
// included, and feeds the markers. order is the output sort key: (creation index, 1, 0) for
// ordinary nodes and (node count at the row, 0, rule) for unresolved ones.
struct NodeRec {
  std::string topic, qname;
  std::vector<std::pair<uint32_t, size_t>> site_lines;  // (line, offset of first hit)
  std::vector<uint32_t> hit_lines;
  graph::NodeId id = 0;
  std::tuple<size_t, uint8_t, size_t> order;
  graph::Confidence confidence = graph::Confidence::Medium;
  F framework{};
};

// A row whose surviving hits all lack a topic, kept aside until every row and declaration has been
// seen, because later sites can still account for it. node_count is the number of nodes that
// existed when the row finished, and it later puts the unresolved node back at that place in the
// output.
struct TagRec {
  std::optional<HandlerArg> handler;
  std::vector<size_t> sites;
  F framework{};
  size_t rule = 0, node_count = 0;
};

// A handler link together with its node index, used to detect duplicates, and its rule index, used
// to bring links back into table order, since declaration and tag links are added after the row
// loop.
struct LinkRec {
  HandlerLink link;
  size_t node = 0;
  size_t rule = 0;
};

// True for the MQTT and Redis rows whose needle is a bare subscribe or publish call. Such method
// names are generic, so the scan holds these rows to stricter rules: a quoted first argument, no
// hit on an already claimed span, and no constant lookup.
bool is_pubsub_row(const QueueRule& r) {
  if (r.framework != F::Mqtt && r.framework != F::RedisPubSub) return false;
  for (std::string_view n : {".subscribe(", ".Subscribe(", ".psubscribe(", ".publish(", ".Publish("})
    if (r.needle == n) return true;
  return false;
}

// Relies on the declaration order of IdentityTag: each tag up to and including Chain counts as
// reading a literal. A tag inserted in the enum changes this answer according to where it is
// placed.
bool reads_literal(T t) { return static_cast<uint8_t>(t) <= static_cast<uint8_t>(T::Chain); }

std::string lower_framework(F f) {
  std::string s(framework_name(f));
  for (auto& c : s) c = vesk::text::ascii_lower(c);
  return s;
}

// Half-open ranges: [0, 5) and [5, 8) touch but do not overlap, while [0, 5) and [4, 8) do.
bool overlaps(size_t a0, size_t a1, size_t b0, size_t b1) { return a0 < b1 && b0 < a1; }

// A name an import statement binds in a file, and the name it imports under it.
struct LocalName {
  // The two are equal when the import has no alias; "task as t" gives local "t" and imported
  // "task".
  std::string local, imported;
};

// Accepts a single identifier. Empty strings, which a trailing comma in an import list produces,
// and names starting with a digit are refused.
bool plain_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_word(c); });
}

// The last "."-separated name of a dotted path ("app.tasks.send" -> "send").
std::string_view last_dotted(std::string_view path) {
  size_t dot = path.rfind('.');
  return dot == npos ? path : path.substr(dot + 1);
}

// Names a Python file imports with "from ... import ..." statements, an alias standing for
// the name it renames.
std::vector<LocalName> python_from_imports(std::string_view text) {
  std::vector<LocalName> names;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find('\n', i);
    std::string_view line = text.substr(i, e == npos ? npos : e - i);
    i = e == npos ? text.size() : e + 1;
    std::string_view t = line;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    // Indentation was stripped above, so imports inside functions or try blocks count as well.
    if (!t.starts_with("from ")) continue;
    size_t imp = t.find(" import");
    // The character after " import" must be a blank or an opening parenthesis, so a longer word
    // that merely begins with "import" is not taken for the keyword.
    if (imp == npos || imp + 7 >= t.size() || (t[imp + 7] != ' ' && t[imp + 7] != '(')) continue;
    std::string list(t.substr(imp + 7));
    bool paren = list.find('(') != std::string::npos;
    // Tells whether the statement runs on to the next line: a parenthesised list until its closing
    // parenthesis has been read, a plain list while it ends in a backslash.
    auto cont = [&] {
      if (paren) return list.find(')') == std::string::npos;
      return !list.empty() && list.back() == '\\';
    };
    // Advances the outer index i too, so continuation lines are consumed here and not scanned
    // again as statements. A parenthesis that is never closed ends the loop at the end of the
    // text.
    while (cont() && i < text.size()) {
      if (!paren) list.pop_back();
      size_t e2 = text.find('\n', i);
      list += ' ';
      list += text.substr(i, e2 == npos ? npos : e2 - i);
      i = e2 == npos ? text.size() : e2 + 1;
    }
    // With brackets, backslashes and carriage returns blanked out, splitting on commas and
    // trimming is enough. "(a, b as c)" becomes " a, b as c " and yields {a, a} and {c, b}.
    for (auto& c : list)
      if (c == '(' || c == ')' || c == '\\' || c == '\r') c = ' ';
    std::string_view lv = list;
    size_t s = 0;
    // Runs one step past the end so that the last item, which has no comma after it, is flushed as
    // well.
    for (size_t k = 0; k <= lv.size(); ++k) {
      if (k < lv.size() && lv[k] != ',') continue;
      std::string_view item = trim_blanks(lv.substr(s, k - s));
      s = k + 1;
      size_t as = item.find(" as ");
      std::string_view imported = trim_blanks(as == npos ? item : item.substr(0, as));
      std::string_view name = trim_blanks(as == npos ? item : item.substr(as + 4));
      if (plain_name(name)) names.push_back({std::string(name), std::string(imported)});
    }
  }
  return names;
}

// The aliases of a file's imports, each with the name it stands for: Python's
// "from m import task as alias" and "import m.task as alias", Kotlin's "import p.Worker as W"
// and Elixir's "alias App.Workers.Mailer, as: M". A task call written through an alias names
// the task itself.
std::vector<LocalName> import_aliases(std::string_view text, std::string_view lower_path) {
  std::vector<LocalName> out;
  const bool python = lower_path.ends_with(".py") || lower_path.ends_with(".pyw");
  const bool kotlin = lower_path.ends_with(".kt") || lower_path.ends_with(".kts");
  const bool elixir = lower_path.ends_with(".ex") || lower_path.ends_with(".exs");
  // Other languages get an empty list, so names read from their call sites stay as written.
  if (!python && !kotlin && !elixir) return out;
  // Unaliased imports are left out, since renaming a name to itself has no effect. The line loop
  // below cannot pick these statements up a second time, because it requires the line to start
  // with "import ".
  if (python)
    for (LocalName& n : python_from_imports(text))
      if (n.local != n.imported) out.push_back(std::move(n));
  for (size_t i = 0; i < text.size();) {
    size_t e = text.find('\n', i);
    std::string_view line = trim_blanks(text.substr(i, e == npos ? npos : e - i));
    i = e == npos ? text.size() : e + 1;
    std::string_view keyword = elixir ? "alias " : "import ";
    if (!line.starts_with(keyword)) continue;
    line.remove_prefix(keyword.size());
    // In "alias App.Workers.Mailer, as: M" the path is "App.Workers.Mailer" and the alias "M",
    // which gives local "M" and imported "Mailer". Only the last segment of the path is kept.
    std::string_view separator = elixir ? ", as:" : " as ";
    size_t as = line.find(separator);
    if (as == npos) continue;
    std::string_view path = trim_blanks(line.substr(0, as));
    std::string_view alias = trim_blanks(line.substr(as + separator.size()));
    if (python && path.find(',') != npos) continue;  // "import a as b, c": one name only
    std::string_view imported = last_dotted(path);
    if (plain_name(alias) && plain_name(imported) && alias != imported)
      out.push_back({std::string(alias), std::string(imported)});
  }
  return out;
}

// Walks back from a needle offset over name characters and dots. For "app.tasks.send.delay(" with
// the offset at ".delay(" it returns "app.tasks.send". The result is empty when the needle follows
// something else, such as a closing parenthesis.
std::string_view receiver_before(std::string_view text, size_t at) {
  size_t b = at;
  while (b > 0 && (is_name(text[b - 1]) || text[b - 1] == '.')) --b;
  return text.substr(b, at - b);
}

// Like reads_literal, this depends on enum order: Receiver and the tags after it count as task
// identities.
bool is_task_identity(T t) { return static_cast<uint8_t>(t) >= static_cast<uint8_t>(T::Receiver); }
bool is_cloud(F f) { return f == F::Sqs || f == F::Sns || f == F::PubSub || f == F::AzureServiceBus; }

// Working state of one scan. Nodes, sites and links refer to each other by index, which stays
// valid as the vectors grow, so no entry may be erased or reordered before output. The text, path
// and prefix are views into the caller's data, and lines points at the result's debug lines.
struct Scan {
  bool debug = false;
  std::vector<std::string>* lines = nullptr;
  std::string_view text, path;
  graph::NodeId file = 0;
  graph::RepoId repo = 0;
  graph::NodeKind kind{};
  std::string_view prefix;
  std::vector<NodeRec> nodes;
  // Maps "topic:framework" to an index in nodes.
  std::map<std::string, size_t> by_key;
  std::vector<Site> sites;
  // Needle spans of the hits accepted from earlier rows, whatever their framework. JMS and
  // publish/subscribe rows drop hits that overlap one of them.
  std::vector<std::pair<size_t, size_t>> claimed;
  std::vector<TagRec> tags;
  std::vector<LinkRec> links;

  // Returns the node index and whether it is new.
  std::pair<size_t, bool> add_hit(const std::string& topic, F fw, uint32_t line, size_t offset,
                                  graph::Confidence conf) {
    // The framework is part of this key but not of the qualified name or the id. The same topic
    // under two frameworks therefore gives two records that share one qualified name.
    std::string key = fmt::format("{}:{}", topic, framework_name(fw));
    if (auto it = by_key.find(key); it != by_key.end()) {
      NodeRec& n = nodes[it->second];
      n.hit_lines.push_back(line);
      bool seen = std::any_of(n.site_lines.begin(), n.site_lines.end(),
                              [&](const auto& p) { return p.first == line; });
      // The cap bounds the sites listed in the cell and the offsets searched for a message type.
      // hit_lines above is not capped, so markers still cover later hits.
      if (n.site_lines.size() < 16 && !seen) n.site_lines.emplace_back(line, offset);
      return {it->second, false};
    }
    NodeRec n;
    n.topic = topic;
    n.qname = fmt::format("{}{}", prefix, topic);
    n.site_lines.emplace_back(line, offset);
    n.hit_lines.push_back(line);
    n.id = graph::node_id(repo, kind, n.qname);
    // Read before the push, so this is the index the node is about to get.
    n.order = {nodes.size(), 1, 0};
    n.confidence = conf;
    n.framework = fw;
    nodes.push_back(std::move(n));
    by_key.emplace(std::move(key), nodes.size() - 1);
    return {nodes.size() - 1, true};
  }

  // Links each handler to the node once. The rule is not part of the comparison, so when two rows
  // find the same callback on the same line, the link keeps the rule of the first.
  void add_handlers(size_t node, const std::vector<Handler>& hs, size_t rule) {
    for (const auto& h : hs) {
      bool dup = std::any_of(links.begin(), links.end(), [&](const LinkRec& l) {
        return l.node == node && l.link.callback == h.callback && l.link.line == h.line &&
               l.link.via_lambda == h.via_lambda;
      });
      if (dup) continue;
      links.push_back({HandlerLink{h.callback, nodes[node].id, h.line, h.via_lambda}, node, rule});
    }
  }

  // The needle line of a new node, and its annotation and cloud lines where they apply.
  void new_node_lines(std::string_view needle, T tag, F fw, const std::string& topic,
                      std::optional<TopicForm> form) {
    if (!debug) return;
    lines->push_back(fmt::format("[queues] needle '{}' framework={} gate=ok topic={} file={}", needle,
                                 framework_name(fw), topic, path));
    if ((needle.starts_with("[") || needle.starts_with("@")) && !is_task_identity(tag))
      lines->push_back(fmt::format("[queues] annotation '{}' topic={} framework={} file={}", needle,
                                   topic, framework_name(fw), path));
    // Callers pass no form for nodes named by a declaration or left unresolved, so those get no
    // cloud line.
    if (form && is_cloud(fw))
      lines->push_back(fmt::format("[queues] cloud broker={} topic={} from={} file={}",
                                   framework_name(fw), topic, topic_form_name(*form), path));
  }

  // Empty for producers, and for consumer rows whose needle has no handler argument, because the
  // site then carries no HandlerArg.
  std::vector<Handler> handlers_of(const Site& s, CodeGuard& guard) const {
    if (!s.handler) return {};
    return consume_callbacks(text, s.start, s.needle, *s.handler, guard.lines());
  }
};

std::optional<QueueTopic> fold_hit(const RuleHit& hit, const ConstantLookup* lookup,
                                   FoldCounters& counters, F framework, const Scan& sc) {
  // A topic already read from the hit wins and touches no counter. The counters move only when an
  // expression was actually tried against a lookup.
  if (hit.topic) return hit.topic;
  if (!hit.expression || !lookup) return std::nullopt;
  auto value = (*lookup)(*hit.expression);
  if (!value) {
    ++counters.unresolved;
    return std::nullopt;
  }
  auto t = normalize_topic_name(*value);
  // A constant whose value still contains "${" is a template with a part missing, so it counts as
  // unresolved and does not become a topic of that spelling.
  if (!t || t->name.find("${") != npos) {
    ++counters.unresolved;
    return std::nullopt;
  }
  ++counters.folded;
  if (sc.debug)
    sc.lines->push_back(fmt::format("[queues] const-fold expr={} topic={} framework={} file={}",
                                    *hit.expression, t->name, framework_name(framework), sc.path));
  return t;
}

// The suppression of one tag site: none, or (reason, named node when one is named).
struct Suppression {
  std::string_view reason;
  // When set, the suppressed site's handlers are attached to this node; when empty, they are
  // dropped and counted.
  std::optional<size_t> node;
};
// Decides whether an unnamed site is accounted for elsewhere; an empty result means it still needs
// an unresolved node. The checks run from strongest to weakest: bound by a declaration,
// overlapping a resolved site, overlapping a site without identity, and last, other named nodes of
// the same framework in the file.
std::optional<Suppression> find_overlapping_site(const std::vector<Site>& sites, size_t i,
                                                 const std::vector<size_t>& named) {
  const Site& s = sites[i];
  if (s.declared) return Suppression{"declare", std::nullopt};
  bool any_no_identity = false;
  for (size_t k = 0; k < sites.size(); ++k) {
    const Site& o = sites[k];
    if (k == i || o.framework != s.framework || !overlaps(s.start, s.end, o.start, o.end))
      continue;
    if (o.has_node || o.declared) return Suppression{"overlap", o.node};
    // Noted but not returned yet, because a later overlapping site may have a node, and then the
    // handlers can be attached instead of dropped.
    if (o.no_identity) any_no_identity = true;
  }
  if (any_no_identity) return Suppression{"overlap", std::nullopt};
  // A site whose argument was an expression stays open even if the file has named nodes, since the
  // expression may refer to a different queue. With exactly one named node the handlers go there;
  // with two or more there is no telling which, so none is given.
  if (!named.empty() && !s.has_expression)
    return Suppression{"named", named.size() == 1 ? std::optional(named[0]) : std::nullopt};
  return std::nullopt;
}

}  // namespace

std::string channel_site_cell(std::string_view framework, std::string_view family,
                              std::span<const uint32_t> lines, std::string_view escaped_path) {
  std::string sites;
  for (auto l : lines)
    sites += fmt::format("{}{{\"file\":\"{}\",\"line\":{}}}", sites.empty() ? "" : ",",
                         escaped_path, l);
  return fmt::format("{{\"framework\":\"{}\",\"family\":\"{}\",\"sites\":[{}]}}", framework,
                     family, sites);
}

// The stages depend on their order. The row loop names what it can, declarations then bind sites
// left without a name, and only after that are the remaining tags judged, because suppression
// looks at sites and nodes from both earlier stages. Sorting comes last, since it relies on
// indexes that must not move before then.
QueueFileFacts scan_queue_rules(std::string_view text, std::string_view path,
                                graph::NodeId file, graph::RepoId repo,
                                std::span<const QueueRule> rules,
                                std::span<const QueueRule> declarations, graph::NodeKind kind,
                                std::string_view prefix, const ConstantLookup* lookup,
                                FoldCounters& counters, code_guard::FileGuard* shared_guard,
                                const NeedlePresence* presence) {
  QueueFileFacts out;
  // One presence pass decides which rows can match at all; a file with no needle ends here.
  NeedlePresence own;
  if (!presence) own = find_needles(text);
  const NeedlePresence& present = presence ? *presence : own;
  if (!present.any) return out;
  bool any = false;
  // Needles of other tables may be present in the file, so the rows passed to this call are
  // checked before the text is copied to lower case.
  for (const auto& r : rules) any = any || present.has(r.needle);
  for (const auto& r : declarations) any = any || present.has(r.needle);
  if (!any) return out;

  std::string lower(text);
  for (auto& c : lower) c = vesk::text::ascii_lower(c);
  // A row without library words always passes. Otherwise one of its words must occur somewhere in
  // the lower-cased text, so the words in the table have to be lower case to match.
  auto gate = [&](const QueueRule& r) {
    if (r.libraries.empty()) return true;
    return std::any_of(r.libraries.begin(), r.libraries.end(),
                       [&](std::string_view w) { return lower.find(w) != npos; });
  };
  std::string lower_path(path);
  for (auto& c : lower_path) c = vesk::text::ascii_lower(c);
  bool python_path = lower_path.ends_with(".py") || lower_path.ends_with(".pyw");
  // Both import lists are filled on first use, so files with no matching row never pay for parsing
  // them, and later rows reuse the result.
  std::optional<std::vector<LocalName>> py_imports;
  std::optional<std::vector<LocalName>> aliases;

  Scan sc;
  sc.debug = debug_switches::is_on(debug_switches::Switch::QUEUE);
  sc.lines = &out.lines;
  sc.text = text;
  sc.path = path;
  sc.file = file;
  sc.repo = repo;
  sc.kind = kind;
  sc.prefix = prefix;
  CodeGuard guard = code_guard_for(shared_guard, text, path);
  bool consumer = kind == graph::NodeKind::QUEUE_CONSUMER;

  // Table order matters: earlier rows claim their spans first, and the order in which topics are
  // first seen becomes the node order.
  for (size_t ri = 0; ri < rules.size(); ++ri) {
    const QueueRule& row = rules[ri];
    if (!present.has(row.needle)) continue;
    bool import_checked = false;
    if (!gate(row)) {
      // In Python a task is often called from a file that imports only the task and never mentions
      // the library. This row is therefore let through without its library word, and each hit must
      // prove itself through the import check below.
      if (row.needle == ".delay(" && python_path) import_checked = true;
      else continue;
    }
    std::optional<HandlerArg> handler = consumer ? handler_arg(row.needle) : std::nullopt;
    auto hits = scan_rule_hits(text, row.needle, row.identity, guard);
    bool pubsub = is_pubsub_row(row);
    // Hit filters.
    if (import_checked) {
      // This filter has to run before aliases are replaced, because it compares the topic with the
      // receiver as written. After "from app import send as s", the call "s.delay(" has receiver,
      // local name and topic "s" and passes; the topic becomes "send" only later. Dotted receivers
      // are refused.
      if (!py_imports) py_imports = python_from_imports(text);
      std::erase_if(hits, [&](const RuleHit& h) {
        std::string_view recv = receiver_before(text, h.offset);
        bool ok = !recv.empty() && recv.find('.') == npos &&
                  std::any_of(py_imports->begin(), py_imports->end(),
                              [&](const LocalName& n) { return n.local == recv; }) &&
                  h.topic && h.topic->name == recv;
        if (ok && sc.debug)
          out.lines.push_back(fmt::format("[queues] import-gated needle='{}' receiver={} file={}",
                                          row.needle, recv, path));
        return !ok;
      });
    }
    // The hit itself stays and merely loses its topic, so it can still take part in the tag stage
    // as an unnamed site.
    if (row.identity.tag == T::DeclaredSymbol &&
        (row.framework == F::JobRunr || row.framework == F::Hangfire))
      for (auto& h : hits)
        if (declared_is_type(text, h.offset + row.needle.size())) h.topic.reset();
    // Unnamed hits of this kind are removed completely, so they never lead to an unresolved node.
    if (row.identity.tag == T::LambdaCallee)
      std::erase_if(hits, [](const RuleHit& h) { return !h.topic; });
    if (row.framework == F::Jms || pubsub)
      std::erase_if(hits, [&](const RuleHit& h) {
        return std::any_of(sc.claimed.begin(), sc.claimed.end(), [&](const auto& c) {
          return overlaps(h.offset, h.offset + row.needle.size(), c.first, c.second);
        });
      });
    // Keeps a name only when the first argument, or the first element of a list, starts with a
    // quote: ".subscribe([ "a" ])" keeps it, ".subscribe(topic)" does not. The expression is
    // cleared as well, so has_expression is false and other named nodes of the framework can
    // suppress the site.
    if (pubsub)
      for (auto& h : hits) {
        size_t k = h.offset + row.needle.size();
        while (k < text.size() && is_blank(text[k])) ++k;
        if (k < text.size() && text[k] == '[') {
          ++k;
          while (k < text.size() && is_blank(text[k])) ++k;
        }
        if (k >= text.size() || !is_quote(text[k])) {
          h.topic.reset();
          h.expression.reset();
        }
      }
    if (hits.empty()) continue;
    // A name read off the call site (not a declaration's) may be an import's alias.
    if (row.identity.tag == T::Receiver || row.identity.tag == T::ArgReceiver ||
        row.identity.tag == T::LambdaCallee) {
      if (!aliases) aliases = import_aliases(text, lower_path);
      for (auto& h : hits)
        if (h.topic)
          for (const LocalName& a : *aliases)
            if (h.topic->name == a.local) {
              h.topic->name = a.imported;
              // Stops after one rename. Without this, imports "b as a" and "c as b" would turn "a"
              // into "b" and then on into "c".
              break;
            }
    }
    // Topics.
    const ConstantLookup* use = (!pubsub && reads_literal(row.identity.tag)) ? lookup : nullptr;
    // Stays parallel to hits: entry k is the topic of hit k, or empty. Whatever removes from one
    // must remove from the other.
    std::vector<std::optional<QueueTopic>> topics;
    for (const auto& h : hits) topics.push_back(fold_hit(h, use, counters, row.framework, sc));
    if (row.framework == F::Asynq) {
      // Goes backwards so that erasing entry k does not shift the entries still to be visited.
      // Names starting with "/" are dropped together with their hits, so they leave neither a site
      // nor a claim.
      for (size_t k = hits.size(); k-- > 0;)
        if (topics[k] && topics[k]->name.starts_with("/")) {
          hits.erase(hits.begin() + k);
          topics.erase(topics.begin() + k);
        }
      if (hits.empty()) continue;
    }
    // Recorded after this row's own filters, so a row's hits cannot clash with each other. Unnamed
    // hits claim their span too.
    for (const auto& h : hits) sc.claimed.emplace_back(h.offset, h.offset + row.needle.size());
    if (sc.debug) {
      std::string joined;
      size_t named = 0;
      for (const auto& t : topics)
        if (t) {
          joined += fmt::format("{}{}", named++ ? "," : "", t->name);
        }
      if (named) {
        out.lines.push_back(fmt::format("[queues] scan needle='{}' rule={} hits={} path={} topics={}",
                                        row.needle, identity_debug(row.identity), named, path, joined));
        if (static_cast<uint8_t>(row.identity.tag) > 6)
          for (const auto& t : topics)
            if (t)
              out.lines.push_back(fmt::format("[queues] taskq rule={} symbol={} framework={} file={}",
                                              identity_debug(row.identity), t->name,
                                              framework_name(row.framework), path));
      }
    }
    // Sites and nodes.
    bool any_topic = false;
    // Indexes into sc.sites, including the sites that have no topic.
    std::vector<size_t> row_sites;
    for (size_t k = 0; k < hits.size(); ++k) {
      Site s;
      s.handler = handler;
      s.needle = row.needle;
      s.framework = row.framework;
      s.start = hits[k].offset;
      s.end = hits[k].offset + row.needle.size();
      s.rule = ri;
      s.no_identity = row.identity.tag == T::NoIdentity;
      // True even if the expression was folded to a topic; it matters only for sites that stay
      // unnamed.
      s.has_expression = hits[k].expression.has_value();
      if (topics[k]) {
        any_topic = true;
        auto [idx, fresh] = sc.add_hit(topics[k]->name, row.framework, guard.line(s.start),
                                       s.start, graph::Confidence::Medium);
        if (fresh)
          sc.new_node_lines(row.needle, row.identity.tag, row.framework, topics[k]->name, topics[k]->form);
        s.has_node = true;
        s.node = idx;
        if (handler) sc.add_handlers(idx, sc.handlers_of(s, guard), ri);
      }
      row_sites.push_back(sc.sites.size());
      sc.sites.push_back(s);
    }
    // One named hit is enough to keep the whole row from becoming a tag. Its unnamed sites can
    // still be bound by a declaration afterwards.
    if (row.identity.tag != T::NoIdentity && !any_topic)
      sc.tags.push_back({handler, row_sites, row.framework, ri, sc.nodes.size()});
  }

  // Declarations bind the unnamed consume calls of a file that declares exactly one queue.
  struct Group {
    // The declarations of one framework: distinct names, plus a count of declarations whose name
    // could not be read.
    F framework;
    std::vector<std::string> names;
    uint64_t unresolved = 0;
  };
  std::vector<Group> groups;
  for (const auto& row : declarations) {
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group& x) { return x.framework == row.framework; });
    if (g == groups.end()) {
      // Created before the presence and library checks, so a framework with declaration rows but
      // no declaration in this file still gets a group and is reported as unbound with declared=0.
      groups.push_back({row.framework, {}, 0});
      g = groups.end() - 1;
    }
    if (!present.has(row.needle) || !gate(row)) continue;
    const ConstantLookup* use = reads_literal(row.identity.tag) ? lookup : nullptr;
    for (const auto& h : scan_rule_hits(text, row.needle, row.identity, guard)) {
      auto t = fold_hit(h, use, counters, row.framework, sc);
      if (!t) ++g->unresolved;
      else if (std::find(g->names.begin(), g->names.end(), t->name) == g->names.end())
        g->names.push_back(t->name);
    }
  }
  for (const auto& g : groups) {
    // Sites of this framework that still lack a name and do not overlap a named one. The list is
    // complete before any site is bound, so two overlapping candidates are both bound instead of
    // the first one shutting out the second.
    std::vector<size_t> candidates;
    for (size_t i = 0; i < sc.sites.size(); ++i) {
      const Site& s = sc.sites[i];
      if (s.framework != g.framework || s.has_node || s.no_identity) continue;
      bool clash = false;
      for (size_t k = 0; k < sc.sites.size() && !clash; ++k) {
        const Site& o = sc.sites[k];
        clash = k != i && o.framework == s.framework && (o.has_node || o.declared) &&
                overlaps(s.start, s.end, o.start, o.end);
      }
      if (!clash) candidates.push_back(i);
    }
    if (candidates.empty()) continue;
    // Binding needs certainty about the queue. The same name declared twice still counts as one,
    // but one readable name plus one unreadable declaration makes two possible queues, so nothing
    // is bound.
    if (g.names.size() != 1 || g.unresolved != 0) {
      if (sc.debug)
        out.lines.push_back(fmt::format("[queues] declare-unbound declared={} framework={} file={}",
                                        g.names.size() + g.unresolved, framework_name(g.framework), path));
      continue;
    }
    std::vector<std::pair<std::string_view, size_t>> per_needle;
    for (size_t i : candidates) {
      Site& s = sc.sites[i];
      // Joins the existing node when the declared name was already seen for this framework, so the
      // unnamed calls and the named ones share one record.
      auto [idx, fresh] = sc.add_hit(g.names[0], g.framework, guard.line(s.start), s.start,
                                     graph::Confidence::Medium);
      if (fresh) sc.new_node_lines(s.needle, rules[s.rule].identity.tag, g.framework, g.names[0], std::nullopt);
      // has_node stays false. The suppression step uses this flag to tell that the site's handlers
      // have already been linked here.
      s.declared = true;
      s.node = idx;
      if (s.handler) sc.add_handlers(idx, sc.handlers_of(s, guard), s.rule);
      auto n = std::find_if(per_needle.begin(), per_needle.end(),
                            [&](const auto& p) { return p.first == s.needle; });
      if (n == per_needle.end()) per_needle.emplace_back(s.needle, 1);
      else ++n->second;
    }
    if (sc.debug)
      for (const auto& [needle, count] : per_needle)
        out.lines.push_back(fmt::format("[queues] declare-bound queue={} framework={} consume='{}' consumes={} file={}",
                                        g.names[0], framework_name(g.framework), needle, count, path));
  }

  // Unresolved tag nodes for rows whose hits named nothing, unless other sites account for them.
  size_t named_count = sc.nodes.size();
  for (const auto& tag : sc.tags) {
    std::vector<size_t> named;
    // Bounded by the node count taken before this loop, so unresolved nodes created for earlier
    // tags are not mistaken for named ones.
    for (size_t n = 0; n < named_count; ++n)
      if (sc.nodes[n].framework == tag.framework) named.push_back(n);
    std::vector<std::optional<Suppression>> sup;
    bool open = false;
    for (size_t si : tag.sites) {
      sup.push_back(find_overlapping_site(sc.sites, si, named));
      // A single unsuppressed site opens the whole tag.
      open = open || !sup.back();
    }
    const QueueRule& row = rules[tag.rule];
    if (open) {
      // Only the first site is recorded as a hit of the unresolved node, whereas handlers are
      // collected from all of the row's sites below. Tags of the same framework share one node,
      // because its topic depends on the framework alone.
      const Site& first = sc.sites[tag.sites.front()];
      std::string topic = "unresolved:" + lower_framework(tag.framework);
      auto [idx, fresh] = sc.add_hit(topic, tag.framework, guard.line(first.start), first.start,
                                     graph::Confidence::Weak);
      if (fresh) {
        // Places the node where its row stood in the table. With node_count 1 and rule 3 the key
        // (1, 0, 3) sorts after the first node's (0, 1, 0) and before the second node's (1, 1, 0).
        sc.nodes[idx].order = {tag.node_count, 0, tag.rule};
        sc.new_node_lines(row.needle, row.identity.tag, tag.framework, topic, std::nullopt);
      }
      if (tag.handler)
        for (size_t si : tag.sites) sc.add_handlers(idx, sc.handlers_of(sc.sites[si], guard), tag.rule);
      continue;
    }
    size_t dropped = 0;
    if (tag.handler)
      for (size_t k = 0; k < tag.sites.size(); ++k) {
        // Handlers of these sites were linked when the declaration was bound.
        if (sup[k]->reason == "declare") continue;
        auto handlers = sc.handlers_of(sc.sites[tag.sites[k]], guard);
        // Every entry of sup has a value here, since an empty one would have opened the tag and
        // taken the branch above.
        if (sup[k]->node) sc.add_handlers(*sup[k]->node, handlers, tag.rule);
        else dropped += handlers.size();
      }
    if (sc.debug) {
      std::vector<std::string_view> reasons;
      for (const auto& r : sup)
        if (std::find(reasons.begin(), reasons.end(), r->reason) == reasons.end()) reasons.push_back(r->reason);
      out.lines.push_back(fmt::format(
          "[queues] tag-suppressed needle='{}' framework={} side={} by={} file={}{}", row.needle,
          framework_name(tag.framework), consumer ? "consumer" : "producer", fmt::join(reasons, ","),
          path, dropped ? fmt::format(" callbacks_dropped={}", dropped) : std::string()));
    }
  }

  // Sorts a list of indexes rather than the nodes, leaving the records where they are.
  std::vector<size_t> order(sc.nodes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sc.nodes[a].order < sc.nodes[b].order; });
  // Restores table order for links that the declaration and tag stages appended late. The stable
  // sort keeps the order of discovery within one rule.
  std::stable_sort(sc.links.begin(), sc.links.end(),
                   [](const LinkRec& a, const LinkRec& b) { return a.rule < b.rule; });

  // Independent of the debug switch, and written only when the scan runs without a constant
  // lookup.
  if (!lookup && guard.dropped > 0)
    out.lines.push_back(fmt::format("[code-guard] {} lang={} dropped={} path={}",
                                    consumer ? "queue_consumer" : "queue_producer",
                                    guard.language().empty() ? "none" : guard.language(),
                                    guard.dropped, path));

  std::string escaped = json_escape(path);
  for (size_t i : order) {
    // site_lines is never empty, because add_hit creates each record with its first line; that
    // makes lines[0] below valid.
    const NodeRec& n = sc.nodes[i];
    std::vector<uint32_t> lines;
    std::vector<uint64_t> offsets;
    for (const auto& [l, off] : n.site_lines) {
      lines.push_back(l);
      offsets.push_back(off);
    }
    graph::Node node{n.id, repo, n.confidence, {}};
    // The position is the first recorded hit and starts and ends on the same line; the other sites
    // appear only in the code cell.
    node.cells.push_back(graph::json_cell(
        graph::CellType::POSITION,
        fmt::format("{{\"file\":\"{}\",\"start_line\":{},\"end_line\":{}}}", escaped, lines[0],
                    lines[0])));
    node.cells.push_back(graph::json_cell(
        graph::CellType::CODE, channel_site_cell(framework_name(n.framework),
                                                 framework_family(n.framework), lines, escaped)));
    if (sc.debug)
      out.lines.push_back(fmt::format("[queues] position sites={} first_line={} qname={} file={}",
                                      lines.size(), lines[0], n.qname, path));
    if (auto mt = find_message_type(text, offsets))
      node.cells.push_back(graph::json_cell(
          graph::CellType::MESSAGE_TYPE,
          fmt::format("{{\"type\":{},\"raw\":{},\"form\":{},\"window\":{}}}", vesk::json::quote(mt->type),
                      vesk::json::quote(mt->raw), vesk::json::quote(mt->form), vesk::json::quote(mt->window))));
    if (sc.debug)
      if (const auto* c = graph::find_cell(node.cells, graph::CellType::MESSAGE_TYPE); c)
        if (auto mt = find_message_type(text, offsets))
          out.lines.push_back(fmt::format("[queues] msgtype type={} form={} window={} raw={}", mt->type,
                                          mt->form, mt->window, mt->raw));
    out.nodes.push_back(std::move(node));
    graph::define(out.nav, n.id, n.topic, n.qname, kind, file);
    out.edges.push_back(
        graph::Edge{file, n.id, graph::EdgeCategory::CONTAINS, graph::Confidence::Medium, {}});
    // One marker per recorded hit, so two hits on one line give two markers, and hits beyond the
    // 16 listed sites are still marked.
    for (auto l : n.hit_lines) out.markers.push_back({n.id, l});
  }
  for (auto& l : sc.links) out.handler_links.push_back(std::move(l.link));
  return out;
}

QueueFileFacts extract_consumers(std::string_view text, std::string_view path, graph::NodeId file,
                                 graph::RepoId repo, code_guard::FileGuard* shared_guard,
                                 const NeedlePresence* presence) {
  // Required by the signature but discarded: without a lookup fold_hit returns before it touches a
  // counter, so both counts stay at zero.
  FoldCounters c;
  return scan_queue_rules(text, path, file, repo, consumer_rules(), declare_rules(),
                          graph::NodeKind::QUEUE_CONSUMER, "queue_consumer:", nullptr, c, shared_guard,
                          presence);
}

QueueFileFacts extract_producers(std::string_view text, std::string_view path, graph::NodeId file,
                                 graph::RepoId repo, code_guard::FileGuard* shared_guard,
                                 const NeedlePresence* presence) {
  FoldCounters c;
  // No declarations are passed, so the binding stage has no groups and unnamed producer calls go
  // straight to the tag stage. The producer kind also means that no handlers are looked for.
  return scan_queue_rules(text, path, file, repo, producer_rules(), {},
                          graph::NodeKind::QUEUE_PRODUCER, "queue_producer:", nullptr, c, shared_guard,
                          presence);
}

}  // namespace vesk::parsers::code::extractors::queues
