"""Declaration recall against Universal Ctags: how many of the functions, classes and methods
ctags finds in a repository the build has as nodes, matched by name, file and line.

    python3 bench/decl_recall_bench.py <repo> --lang c|cpp|ruby|swift|dart|elixir|kotlin|php|rust
                                       [--build build/release] [--before OTHER_BUILD]

A ctags tag counts as found when the build has a node of a declaration kind with the tag's
name (a qualified C++ name by its last part) in the same file whose line span holds the tag's
line; a tag it lacks is lost named when its file's parse error names the file or lines
holding the tag, else lost unnamed. Kinds compared per language:
  c:      ctags function, struct, union, enum        (.c and .h files, read as C)
  cpp:    ctags function, class, struct, union, enum (C++ files and .h)
  ruby:   ctags class, module, method, singletonMethod
  elixir: ctags function, module, protocol
  kotlin: ctags class, interface, object, method  (.kt files)
  php:    ctags class, interface, trait, function (methods are functions with a class scope)
  rust:   ctags function, method, struct, enum, interface (traits), module
  swift, dart: ctags has no parser for them; a line-based regex definition given to ctags
          (--langdef/--regex) reads func/class/struct/enum/protocol/actor heads (Swift) and
          class/mixin/enum heads and one-line function heads ending in "{", "=>" or async
          (Dart). It is a yardstick, not a grammar: heads inside comments and strings count.
against the node kinds MODULE, CLASS, FUNCTION, METHOD, PACKAGE, INTERFACE, STRUCT, ENUM.
Kotlin's ctags parser also tags lambdas, loop variables and lambda parameters as methods: a
Kotlin tag counts only where its line declares the name. For Kotlin and Swift a second figure
keeps the first declaration of each name (one node stands for a name's overloads) and, for
Kotlin, leaves out what ctags places in a function body (no member of the declaration walk).
With --before, the same figures for another build and the declarations one has and the other
lacks (by file, line, name and kind). `ctags` must be on PATH. Not a test.
"""
import argparse
import json
import os
import re
import subprocess
import sys
from collections import Counter, defaultdict

EXT = {"c": (".c", ".h"), "cpp": (".cc", ".cpp", ".cxx", ".hpp", ".hh", ".hxx", ".h"),
       "ruby": (".rb",), "swift": (".swift",), "dart": (".dart",), "elixir": (".ex", ".exs"),
       "kotlin": (".kt",), "php": (".php",), "rust": (".rs",)}
CTAGS_KINDS = {"c": {"function", "struct", "union", "enum"},
               "cpp": {"function", "class", "struct", "union", "enum"},
               "ruby": {"class", "module", "method", "singletonMethod"},
               "swift": {"function", "class", "struct", "enum", "protocol"},
               "dart": {"function", "class", "enum", "mixin"},
               "elixir": {"function", "module", "protocol"},
               "kotlin": {"class", "interface", "object", "method"},
               "php": {"class", "interface", "trait", "function"},
               "rust": {"function", "method", "struct", "enum", "interface", "module"}}
VESK_KINDS = {1, 2, 3, 4, 6, 7, 8, 10}
MODS = r"(@[A-Za-z_]+[ \t]+)*(((public|private|internal|fileprivate|open|static|class|final|" \
       r"override|mutating|nonmutating|nonisolated|dynamic|convenience|required|indirect|" \
       r"package|@inlinable|@usableFromInline|@objc|@discardableResult)[ \t]+)*)"
SWIFT = ["--langdef=SwiftR", "--map-SwiftR=+.swift",
         "--kinddef-SwiftR=f,function,functions", "--kinddef-SwiftR=c,class,classes",
         "--kinddef-SwiftR=s,struct,structs", "--kinddef-SwiftR=e,enum,enums",
         "--kinddef-SwiftR=p,protocol,protocols"] + [
    f"--regex-SwiftR=/^[ \\t]*{MODS}{word}[ \\t]+([A-Za-z_][A-Za-z0-9_]*)/\\5/{k}/"
    for word, k in (("func", "f"), ("class", "c"), ("actor", "c"), ("struct", "s"),
                    ("enum", "e"), ("protocol", "p"))]
DART = ["--langdef=DartR", "--map-DartR=+.dart",
        "--kinddef-DartR=f,function,functions", "--kinddef-DartR=c,class,classes",
        "--kinddef-DartR=e,enum,enums", "--kinddef-DartR=m,mixin,mixins",
        r"--regex-DartR=/^[ \t]*((abstract|base|final|sealed|interface|mixin)[ \t]+)*class[ \t]+"
        r"([A-Za-z_$][A-Za-z0-9_$]*)/\3/c/",
        r"--regex-DartR=/^[ \t]*enum[ \t]+([A-Za-z_$][A-Za-z0-9_$]*)/\1/e/",
        r"--regex-DartR=/^[ \t]*((base)[ \t]+)?mixin[ \t]+([A-Za-z_$][A-Za-z0-9_$]*)/\3/m/",
        r"--regex-DartR=/^[ \t]*((static|external|factory|@override)[ \t]+)*"
        r"([A-Za-z_$][A-Za-z0-9_$<>?,. ]*[ \t]+)?([a-zA-Z_$][A-Za-z0-9_$]*)(<[^>()]*>)?[ \t]*"
        r"\([^;]*(\{|=>|async[ \t]*\{?|sync\*[ \t]*\{?)[ \t]*$/\4/f/"]
DART_NOT = {"if", "for", "while", "switch", "catch", "return", "new", "await", "super", "this",
            "assert"}
LANG_OPTS = {"c": ["--languages=C", "--language-force=C"],
             "cpp": ["--languages=C++", "--language-force=C++"],
             "ruby": ["--languages=Ruby"], "elixir": ["--languages=Elixir"],
             "kotlin": ["--languages=Kotlin"], "php": ["--languages=PHP"], "rust": ["--languages=Rust"],
             "swift": SWIFT + ["--languages=SwiftR"], "dart": DART + ["--languages=DartR"]}

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate(sys.argv[1])
keep = set(json.loads(sys.argv[2]))
json.dump([[[n.get("path"), n.get("start_line"), n.get("end_line"), n["name"], n["kind"]]
            for n in json.loads(g.nodes_json()) if n["kind"] in keep],
           [str(e) for e in g.parse_errors]], sys.stdout)
"""


def source_files(lang, repo):
    for d, dirs, files in os.walk(repo):
        dirs[:] = [x for x in dirs if not x.startswith(".")]
        for f in files:
            if f.endswith(EXT[lang]):
                yield os.path.join(d, f)


def kotlin_declares(tag):
    name = tag["name"].strip()
    if not name.isidentifier():
        return False
    line = tag.get("pattern", "")[2:-2]
    word = {"method": "fun", "class": "class", "interface": "interface", "object": "object"}[tag["kind"]]
    # `fun name(`, `fun <T> name(`, `fun Type.name(`; `class Name`, `enum class Name`, ...
    return re.search(rf"\b{word}\b[^=(]*?\b{re.escape(name)}\b", line) is not None


def ctags_tags(lang, repo):
    files = sorted(source_files(lang, repo))
    tags = []
    seen = set()
    for i in range(0, len(files), 2000):
        r = subprocess.run(["ctags", "--output-format=json", "--fields=+nKZ", "-f", "-"] +
                           LANG_OPTS[lang] + files[i:i + 2000], capture_output=True, text=True)
        for line in r.stdout.splitlines():
            t = json.loads(line)
            if t.get("_type") != "tag" or t.get("kind") not in CTAGS_KINDS[lang]:
                continue
            if (lang == "dart" and t["name"] in DART_NOT) or t["name"].startswith("__anon"):
                continue
            # Kotlin's parser also tags lambdas, loop variables and lambda parameters as
            # methods: a tag counts only where its line declares the name.
            if lang == "kotlin" and not kotlin_declares(t):
                continue
            # Declarations inside a function body are no members of the walk's, and one node
            # stands for a name's overloads: those are kept apart for the second figure.
            # (Swift's regex tags carry no scope: its overloads are told apart by file alone.)
            key = (t["path"], t.get("scope"), t["name"], t["kind"])
            apart = (lang == "kotlin" and (t.get("scopeKind") == "method" or key in seen)) or \
                    (lang == "swift" and key in seen)
            seen.add(key)
            tags.append((os.path.relpath(t["path"], repo), t["line"], t["name"], t["kind"], apart))
    return tags, len(files)


def build_declarations(repo, build):
    """The build's declarations and its parse errors."""
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "py"), VESK_NO_PERSIST="1")
    r = subprocess.run([sys.executable, "-c", CHILD, repo, json.dumps(sorted(VESK_KINDS))],
                       env=env, capture_output=True, text=True, check=True)
    decls, errors = json.loads(r.stdout)
    return decls, errors


def named_lines(errors):
    """Per file a parse error names: the line ranges it names, or None for the whole file."""
    named = {}
    for e in errors:
        path, _, text = e.partition(": ")
        m = re.search(r"at lines ([0-9, -]+)", text)
        if not m:
            named[path] = None
            continue
        ranges = named.setdefault(path, [])
        if ranges is None:
            continue
        for part in m.group(1).split(","):
            a, _, b = part.strip().partition("-")
            if a.isdigit():
                ranges.append((int(a), int(b) if b.isdigit() else int(a)))
    return named


def lost_counts(tags, decls, errors):
    """Tags the build lacks: those its parse errors name (the file, or lines holding the tag)
    and those lost in silence."""
    spans = spans_by_name(decls)
    named = named_lines(errors)
    lost_named = lost_unnamed = 0
    for path, line, name, kind, _ in tags:
        if any(a <= line <= b for a, b in spans.get((path, name), ())):
            continue
        if path in named and (named[path] is None or any(a <= line <= b for a, b in named[path])):
            lost_named += 1
        else:
            lost_unnamed += 1
    return lost_named, lost_unnamed


def spans_by_name(decls):
    """(file, last part of the name) -> the line spans of the build's declarations."""
    spans = defaultdict(list)
    for path, a, b, name, _ in decls:
        if path:
            spans[(path, name.rsplit("::", 1)[-1].rsplit(".", 1)[-1])].append((a, b))
    return spans


def recall(tags, decls):
    spans = spans_by_name(decls)
    found = Counter()
    for path, line, name, kind, _ in tags:
        if any(a <= line <= b for a, b in spans.get((path, name), ())):
            found[kind] += 1
    return found


def report(label, tags, built, lang):
    decls, errors = built
    found = recall(tags, decls)
    total = Counter(t[3] for t in tags)
    n = sum(found.values())
    lost_named, lost_unnamed = lost_counts(tags, decls, errors)
    print(f"  {label}: {n}/{len(tags)} = {100.0 * n / max(1, len(tags)):.2f}%  " +
          " ".join(f"{k}={found[k]}/{total[k]}" for k in sorted(total)) +
          f"  lost_named={lost_named} lost_unnamed={lost_unnamed}")
    own = [t for t in tags if not t[4]]
    if len(own) != len(tags):
        m = sum(recall(own, decls).values())
        print(f"  {label}, first of each name (Kotlin: outside function bodies): {m}/{len(own)} = "
              f"{100.0 * m / max(1, len(own)):.2f}%")
    if lang == "swift":
        # Swift's regex tags carry no scope, so a declaration inside a function or closure body
        # (a test's local type), which the declaration walk does not cover, is told by the
        # build's own function spans. A span the build drew too long would hide tags here:
        # read this figure beside the files parse_errors names.
        bodies = defaultdict(list)
        for path, a, b, name, kind in decls:
            if path and kind in (3, 4) and a is not None and b is not None:
                bodies[path].append((a, b, name.rsplit("::", 1)[-1]))
        # A function's own span starts at its attributes, so its own tag is not inside it.
        outside = [t for t in own
                   if not any(a < t[1] <= b and n != t[2] for a, b, n in bodies.get(t[0], ()))]
        m = sum(recall(outside, decls).values())
        print(f"  {label}, first of each name outside function bodies: {m}/{len(outside)} = "
              f"{100.0 * m / max(1, len(outside)):.2f}%")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("repo")
    ap.add_argument("--lang", required=True, choices=sorted(EXT))
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--before")
    args = ap.parse_args()
    tags, nfiles = ctags_tags(args.lang, args.repo)
    print(f"{args.lang} {args.repo}: {len(tags)} ctags declarations in {nfiles} files")
    after = build_declarations(args.repo, args.build)
    if args.before:
        before = build_declarations(args.repo, args.before)
        report("before", tags, before, args.lang)
    report("after" if args.before else "build", tags, after, args.lang)
    if args.before:
        own = lambda ds: {(p, a, n, k) for p, a, _, n, k in ds[0] if p and p.endswith(EXT[args.lang])}
        b, a = own(before), own(after)
        print(f"  declarations: before={len(b)} after={len(a)} only_after={len(a - b)} "
              f"only_before={len(b - a)} files_gaining={len({x[0] for x in a - b})}")


main()
