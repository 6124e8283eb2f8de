/*
 * Pins how navigation links are read from source text, from the smallest step up to whole files.
 * Single expressions are turned into targets first, then the scanners that cut an argument or
 * string out of text are checked, then the sink that drops duplicates and keeps the counters. The
 * later tests run whole scripts, tags and templates through the extractors and compare link names
 * and counts. Results are flattened to space-separated strings, so every comparison of them also
 * fixes the order in which links come out.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "vesk/parsers/code/extractors/nav_links.hpp"

namespace nl = vesk::parsers::code::extractors::nav_links;

namespace nav_links_test {

// Targets as "/p", "D" (dynamic) or "I" (ignored), space separated.
std::string render(const std::vector<nl::NavTarget>& ts) {
  std::string out;
  for (const auto& t : ts) {
    if (auto* p = std::get_if<nl::PathTarget>(&t)) out += p->path;
    else out += std::holds_alternative<nl::DynamicTarget>(t) ? "D" : "I";
    out += ' ';
  }
  // Each target appends a trailing space; the guard is needed because pop_back on an empty string
  // is undefined, and an empty target list must render as "".
  if (!out.empty()) out.pop_back();
  return out;
}

// Joins link names in the order they were emitted. std::get throws if a qualifier holds something
// other than QBare, so such a link fails the test instead of being passed over.
std::string refs(const nl::NavLinks& l) {
  std::string out;
  for (const auto& r : l.refs) out += std::get<vesk::graph::QBare>(r.qualifier).name + " ";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(NavLinkTargets, Expressions) {
  struct Case {
    const char* expr;
    const char* targets;
  };
  const Case kCases[] = {
      {"isAdmin ? '/admin' : '/home'", "/admin /home"},
      {"a ? b ? '/x' : '/y' : '/z'", "/x /y /z"},
      {"user?.id ? '/a' : '/b'", "/a /b"},
      {"x ?? '/home'", "D /home"},
      {"a || '/b'", "D /b"},
      {"'/users/' + id + '/edit'", "/users/${...}/edit"},
      {"`/users/${id}`", "/users/${...}"},
      {"['/users', id, { relativeTo: route }]", "/users/${...}"},
      {"['users']", "D"},
      {"[id]", "D"},
      {"{ pathname: '/search', query: q }", "/search"},
      {"{ 'path': '/x' }", "/x"},
      {"{ name: 'home' }", "D"},
      {"((('/x')))", "/x"},
      {"undefined", "I"},
      {"null", "I"},
      {"false", "I"},
      {"", "D"},
      {"'mailto:a'", "I"},
      {"'tel:1'", "I"},
      {"'javascript:void(0)'", "I"},
      {"'/a:b'", "/a:b"},
      {"'#top'", "I"},
      {"'//cdn.io/x'", "I"},
      {"'/a/./b/../c/?q=1#f'", "/a/c"},
      {"'/a/'", "/a"},
      {"'/'", "/"},
      {"'/static/logo.png'", "I"},
      {"'/report.tar.gz'", "I"},
      {"'/api/v1.2'", "/api/v1.2"},
      {"'/.well'", "/.well"},
      {"'/x.abcdefghijklmnopq'", "/x.abcdefghijklmnopq"},
      {"`/files/${id}.json`", "I"},
      {"'/u/{{id}}'", "/u/${...}"},
      {"`/a/${b/c}`", "/a/${...}"},
  };
  for (const auto& c : kCases) EXPECT_EQ(render(nl::targets_of_expr(c.expr, 0)), c.targets) << c.expr;
}

TEST(NavLinkTargets, Extents) {
  // Offset 3 is the first character after "go(". The argument ends at a comma or bracket of its
  // own level, so the comma and newline inside the array below do not cut it.
  EXPECT_EQ(nl::argument_extent("go('/a', 1)", 3), "'/a'");
  EXPECT_EQ(nl::argument_extent("go(['/a',\n x])", 3), "['/a',\n x]");
  EXPECT_EQ(nl::argument_extent("go('/a'", 3), "'/a'");
  // An argument of 1100 characters is given up as nullopt, closed or not quoted alike, which
  // bounds the work for one call.
  EXPECT_EQ(nl::argument_extent("go(" + std::string(1100, 'x') + ")", 3), std::nullopt);
  EXPECT_EQ(nl::argument_extent("go(`" + std::string(1100, 'x') + "`)", 3), std::nullopt);
  EXPECT_EQ(nl::expression_at("x = '/a'; y", 4), "'/a'");
  // A newline outside brackets ends the expression, even where the next line starts with an
  // operator.
  EXPECT_EQ(nl::expression_at("'/a'\n+ b", 0), "'/a'");
  // A plain quote left open stops at the newline, index 3. In the template literal below, the
  // quoted brace does not close the interpolation, so the result is 12, one past the closing
  // backtick.
  EXPECT_EQ(nl::skip_string("'ab\ncd'", 0, 0), 3u);
  EXPECT_EQ(nl::skip_string("`a${ '}' }b` x", 0, 0), 12u);
  // Only the two plus signs outside brackets and quotes split the text; pieces keep their
  // surrounding spaces.
  auto pieces = nl::split_top_level("a + f(b + c) + '+'", '+');
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1], " f(b + c) ");
}

TEST(NavLinkTargets, SinkCounts) {
  std::string text = "a\nb\nc";
  auto sink = nl::make_sink(text, 5);
  nl::push_links(sink, {nl::PathTarget{"/x"}}, false, false, 0);
  nl::push_links(sink, {nl::PathTarget{"/x"}}, false, false, 4);  // duplicate: nothing
  nl::push_links(sink, {nl::PathTarget{"/x"}}, true, false, 1);   // the hyperlink is its own
  nl::push_links(sink, {nl::DynamicTarget{}}, false, false, 2);
  // A dynamic target beside a path is not counted as skipped, so dynamic_skipped stays at 1 from
  // the push before.
  nl::push_links(sink, {nl::DynamicTarget{}, nl::PathTarget{"/y"}}, false, true, 4);
  auto out = nl::finish(std::move(sink));
  EXPECT_EQ(refs(out), "/x href:/x /y");
  EXPECT_EQ(out.refs[0].line, 0u);
  EXPECT_EQ(out.refs[1].line, 0u);  // the offset of a '\n' belongs to the line it ends
  EXPECT_EQ(out.refs[2].line, 2u);
  EXPECT_EQ(out.refs[2].from, 5u);
  EXPECT_EQ(out.refs[2].category, vesk::graph::EdgeCategory::NAVIGATES_TO);
  // /x and /y count once each; the duplicate push adds nothing, and the hyperlink goes to href
  // instead.
  EXPECT_EQ(out.router, 2u);
  EXPECT_EQ(out.href, 1u);
  EXPECT_EQ(out.origin, 1u);
  EXPECT_EQ(out.dynamic_skipped, 1u);
}

// The counters overlap: a link built on location.origin adds one to origin and one to router.
struct FileCase {
  const char* language;
  const char* source;
  const char* refs;
  uint64_t router, href, origin, dynamic;
};

void check(std::span<const FileCase> cases) {
  for (const auto& c : cases) {
    // Cases carry no name, so the source itself identifies a failing one.
    SCOPED_TRACE(c.source);
    auto out = nl::extract(c.source, c.language, 9);
    EXPECT_EQ(refs(out), c.refs);
    EXPECT_EQ(out.router, c.router);
    EXPECT_EQ(out.href, c.href);
    EXPECT_EQ(out.origin, c.origin);
    EXPECT_EQ(out.dynamic_skipped, c.dynamic);
  }
}

TEST(NavLinks, ScriptFiles) {
  // Router calls count only when a routing import stands outside comments, but a call inside a
  // string literal is still read. Links come out by form, not by position: /d precedes /b in the
  // third case though it is written later. For location.href only a plain assignment is a link,
  // not == or +=.
  const FileCase kCases[] = {
      {"typescript", "router.push('/a')", "", 0, 0, 0, 0},
      {"typescript", "fetch(`${location.origin}/api/x`)", "", 0, 0, 0, 0},
      {"typescript",
       "import { useRouter } from 'next/router';\nrouter.push('/a'); Router.push('/b');\nconst r = useRouter();\n"
       "r.replace('/c'); myrouter.push('/x'); this.router.push('/d');",
       "/a /d /b /c", 4, 0, 0, 0},
      {"typescript",
       "import { useNavigate } from 'react-router-dom';\nconst navigate = useNavigate();\nnavigate('/home');\n"
       "other.navigate('/x');\nfunction navigate(path) {}",
       "/x /home", 2, 0, 0, 0},
      {"typescript", "import { redirect } from 'next/navigation';\nredirect('/login'); res.redirect('/x');", "/login", 1, 0, 0, 0},
      {"typescript",
       "import 'next/link';\nwindow.location.href = '/logout'; location.href == '/x'; location.href += '#a';\n"
       "location.assign('/a');",
       "href:/logout href:/a", 0, 2, 0, 0},
      {"typescript", "const u = window.location.origin + '/users/' + id;", "/users/${...}", 1, 0, 1, 0},
      {"typescript", "const u = location.origin + path;", "", 0, 0, 0, 1},
      {"typescript", "const u = `${location.origin}/p`;", "/p", 1, 0, 1, 0},
      {"angular", "import '@angular/router';\n<Link to='/x'>\nthis.router.navigate(['/x']);\n<a routerLink='/y'>",
       "/x /y", 2, 0, 0, 0},
      {"typescript", "import 'next/router';\n// router.push('/old')\nconst s = \"router.push('/s')\";", "/s", 1, 0, 0, 0},
      {"typescript", "// import 'next/router'\nrouter.push('/old'); <a href='/h'>", "href:/h", 0, 1, 0, 0},
      {"typescript", "import 'react-router';\n<Link to='/p'>\nhistory.push('/p');", "/p", 1, 0, 0, 0},
      {"typescript", "import 'x';\nimport '@angular/router';\nthis.router.navigateByUrl('/checkout?step=2#pay');\n<a href=\"/files/report.pdf\">",
       "/checkout", 1, 0, 0, 0},
  };
  check(kCases);
  // The first form that finds a path gives its line: calls before tags.
  auto first = nl::extract("import 'react-router';\n<Link to='/p'>\nhistory.push('/p');", "typescript", 9);
  ASSERT_EQ(first.refs.size(), 1u);
  EXPECT_EQ(first.refs[0].line, 2u);
}

TEST(NavLinks, Tags) {
  // The import decides what a tag means: Link href is a router link with next/link but a hyperlink
  // with only next/router. A Navigate inside a route's element is left out, even under wrappers,
  // so only the /login returned by a function remains.
  const FileCase kCases[] = {
      {"typescript", "import 'react-router';\n<Link to='/users'><NavLink to={`/u/${id}`}><Router.Link to='/a'>",
       "/users /u/${...} /a", 3, 0, 0, 0},
      {"typescript", "import Link from 'next/link';\n<Link href='/about'>", "/about", 1, 0, 0, 0},
      {"typescript", "import 'next/router';\n<Link href='/about'>", "href:/about", 0, 1, 0, 0},
      {"typescript", "import 'react-router';\n<Link to='/a' href='/b'>", "/a href:/b", 1, 1, 0, 0},
      {"typescript",
       "import 'react-router';\n<Route path='/old' element={<Navigate to='/new' />} />\n"
       "<Route path='/s' element={<Suspense><React.StrictMode><Navigate to='/n2' /></React.StrictMode></Suspense>} />\n"
       "x = { path: '/', element: <Navigate to='/home' /> };\nfunction A() { return <Navigate to='/login' />; }",
       "/login", 1, 0, 0, 0},
      {"vue",
       "<router-link to='/a'>x</router-link><RouterLink :to=\"'/b/' + id\"><router-link :to=\"{ path: '/c' }\">"
       "<router-link>y</router-link>",
       "/a /b/${...} /c", 3, 0, 0, 0},
      {"typescript", "<a routerLink='/x'><a [routerLink]=\"['/y', id]\">", "/x /y/${...}", 2, 0, 0, 0},
      {"typescript",
       "import 'vue-router';\n<a href='/docs'><a href='#top'><a href='mailto:a'><a href='/file.pdf'>"
       "<link href='/style.css'><base href='/'><a :href='url'><a href=/plain>",
       "href:/docs href:/plain", 0, 2, 0, 1},
      {"typescript", "import 'vue-router';\n<a title='a<b' href='/t'> if (a < b) <a href='x", "href:/t", 0, 1, 0, 0},
  };
  check(kCases);
  // The quote opened here never closes on its line; the scan must give that tag up and still find
  // the one on the next line.
  std::string open = "import 'vue-router';\n<a href='" + std::string(5000, 'x') + "\n<a href='/after'>";
  EXPECT_EQ(refs(nl::extract(open, "typescript", 9)), "href:/after");
}

TEST(NavLinks, Templates) {
  auto out = nl::extract_template_links(
      "<!-- <a routerLink='/old'> -->\n<a routerLink='/a'>\n<a href='/b'>\n<router-link to='/c'>\n"
      "<button (click)=\"router.navigate(['/d'])\">",
      4);
  // /d leads because calls are read before tags. The commented-out link is dropped without
  // shifting the line of /a.
  EXPECT_EQ(refs(out), "/d /a href:/b");
  EXPECT_EQ(out.template_, 3u);
  EXPECT_EQ(out.refs[1].line, 1u);
  EXPECT_EQ(out.refs[1].from_module, 4u);
  // Comment characters become spaces and newlines stay, so offsets and line numbers still match
  // the original text. The // inside the quoted string is no comment.
  EXPECT_EQ(nl::blank_comments("a /* b\nc */ 'd//e' // f\ng", true), "a     \n     'd//e'     \ng");
}

// Many unclosed arguments, literals and tags stay bounded per match.
TEST(NavLinks, HostileText) {
  for (std::string unit : {"router.push(", "navigate(`", "<Link to={", "<a href='", "location.origin + "}) {
    std::string s = "import 'next/router';\nimport 'react-router';\nrouter.push('/real');\n";
    // Every repeat opens something that never closes, so scanning to the end of the text from each
    // one would take quadratic time.
    for (int k = 0; k < 20000; ++k) s += unit;
    auto out = nl::extract(s, "typescript", 9);
    ASSERT_FALSE(out.refs.empty()) << unit;
    // Links found before the flood must survive it, and /real stays first.
    EXPECT_EQ(std::get<vesk::graph::QBare>(out.refs[0].qualifier).name, "/real") << unit;
  }
}

}  // namespace
