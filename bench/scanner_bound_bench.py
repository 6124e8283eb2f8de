"""Every grammar's parse stays bounded on a fuzzed corpus of shapes its scanner reads.

    python3 bench/scanner_bound_bench.py [--py build/release/py] [--cases 3000] [--seed 1]
                                         [--hang 20]

For each language: fixture files of its folder and a few shapes its grammar's external scanner
reads (annotations, `actual`/`expect`, string templates, heredocs, raw strings, block comments),
each cut at every byte (the text ends where a scanner still reads on), spliced line by line and
with an annotation or an opener appended; every case is parsed alone by parse_file_to_json.
Cases run in a child interpreter that prints one line per case, so a parse that does not return
within --hang seconds is killed, counted as a hang and the next case goes on. Prints per
language: cases, hangs, cases stopped by a bound (the error text, counted), the longest single
parse in ms. Exits non-zero when any case hung.
"""
import argparse
import os
import random
import select
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# language: (fixture folder, extensions, shapes)
LANGS = {
    "kotlin": ("kotlin", (".kt", ".kts"), [
        "package p\n\n@RunWith(AndroidJUnit4::class)\nactual abstract class A\n\n"
        "@RunWith(R::class)\n@Config(sdk = [34])\nactual abstract class B\n\nactual val c: Int = 1\n",
        "expect class K { fun f(): Int }\nactual class K actual constructor() { actual fun f() = 1 }\n",
        "class C {\n  var x: Int = 0\n    @Inject get\n    @Synchronized set(v) { field = v }\n"
        "  @Inject constructor(a: Int)\n}\n",
        "val s = \"a ${b.c} $d ${\"${e}\"}\"\nval r = \"\"\"raw $x ${y}\n\"\"\".trimIndent()\n",
        "fun f() = when (x) {\n  in 1..2 -> 1\n  else -> 2\n}\nval g = x\n  ?.let { it }\n",
    ]),
    "java": ("java", (".java",), [
        "@RestController\n@RequestMapping(\"/a\")\nclass A {\n  @GetMapping(value = {\"/b\"})\n"
        "  String b() { return \"\"\"\n    text \\\"\"\" block\n    \"\"\"; }\n}\n",
    ]),
    "scala": ("scala", (".scala",), [
        "@main def run(): Unit =\n  val s = s\"a ${b} $c\"\n  val r = \"\"\"raw\n$x\"\"\"\n  if x then\n    y\n  else z\n",
        "class A:\n  def f = 1\n\n  @annotation.tailrec\n  final def g(n: Int): Int = n\nend A\n",
    ]),
    "swift": ("swift", (".swift",), [
        "@MainActor\nfinal class A {\n  @Published var x = \"a \\(b) c\"\n  let r = #\"raw \\#(x)\"#\n"
        "  let m = \"\"\"\n    multi \\(y)\n    \"\"\"\n}\n",
        "#if os(iOS)\n@available(iOS 13, *)\nfunc f() async throws -> Int { 1 }\n#endif\n",
    ]),
    "dart": ("dart", (".dart",), [
        "@override\nWidget build(BuildContext c) {\n  final s = 'a ${b.c} $d';\n  final r = r'''raw\n''';\n"
        "  return Text(\"\"\"x ${y}\"\"\");\n}\n",
    ]),
    "typescript": ("typescript", (".ts", ".tsx", ".js"), [
        "@Component({ selector: 'a', template: `<b>${c}</b>` })\nexport class A {\n"
        "  @Input() x = `a ${`b ${c}`} d`;\n  r = /re[/]x/g;\n}\n",
        "const t = html`<div>${x}</div>`;\n/* block\n * comment */\nexport default t;\n",
    ]),
    "python": ("python", (".py",), [
        "@app.route('/a')\ndef f():\n    s = f'a {b!r:>{w}} {{c}}'\n    r = rb'''raw\n'''\n"
        "    return \"\"\"doc\n    \"\"\"\n",
        "class A:\n    @property\n    def x(self):\n        if y:\n            return 1\n        return 2\n",
    ]),
    "ruby": ("ruby", (".rb",), [
        "class A\n  def f\n    s = \"a #{b} c\"\n    h = <<~EOS\n      text #{x}\n    EOS\n"
        "    r = %r{re/#{y}}i\n    w = %w[a b]\n  end\nend\n",
        "x = <<-A + <<-B\n  a\n  A\n  b\n  B\n",
    ]),
    "php": ("php", (".php",), [
        "<?php\n#[Route('/a')]\nclass A {\n  function f() {\n    $s = \"a {$b->c} $d\";\n"
        "    $h = <<<EOT\n  text {$x}\n  EOT;\n    $n = <<<'N'\n raw\n N;\n  }\n}\n",
    ]),
    "rust": ("rust", (".rs",), [
        "#[derive(Debug)]\n#[cfg(test)]\nstruct A { s: &'static str }\n"
        "fn f() { let r = r#\"raw \"q\" \"#; let b = b\"x\"; /* a /* nested */ b */ }\n",
    ]),
    "csharp": ("csharp", (".cs",), [
        "[ApiController]\n[Route(\"a\")]\nclass A {\n  string s = $\"a {b} {{c}}\";\n"
        "  string r = @\"raw \"\"q\"\"\";\n  string t = \"\"\"\n    raw {x}\n    \"\"\";\n"
        "#if DEBUG\n  int d;\n#endif\n}\n",
    ]),
    "go": ("go", (".go",), [
        "package p\n\n// +build linux\nfunc f() { s := `raw\n${x}`; _ = s }\n",
    ]),
    "elixir": ("elixir", (".ex", ".exs"), [
        "defmodule A do\n  @moduledoc \"\"\"\n  doc #{x}\n  \"\"\"\n  @spec f() :: :ok\n"
        "  def f, do: ~s(a #{b}) <> ~r/re/i <> ~S'''\nraw\n'''\nend\n",
    ]),
    "clojure": ("clojure", (".clj", ".cljs", ".cljc"), [
        "(ns a.b)\n#_(ignored)\n(defn ^:private f [x] #\"re\\d\" \"s \\\" q\" #?(:clj 1 :cljs 2))\n",
    ]),
    "solidity": ("solidity", (".sol",), [
        "pragma solidity ^0.8.0;\n/// @notice doc\ncontract A {\n  string s = unicode\"a\";\n"
        "  bytes h = hex\"00ff\";\n  function f() public { assembly { let x := 1 } }\n}\n",
    ]),
    "c_cpp": ("c_cpp", (".c", ".h", ".cc", ".cpp", ".hpp"), [
        "#define M(x) \\\n  x\n[[nodiscard]] auto s = R\"d(raw )\" x)d\";\n"
        "template <class T> struct A { T t; };\n/* c */\n",
    ]),
    "terraform": ("terraform", (".tf",), [
        "resource \"a\" \"b\" {\n  s = \"a ${var.x} %{if y}z%{endif}\"\n  h = <<-EOT\n    text ${x}\n  EOT\n}\n",
    ]),
}


def fixture_seeds(folder, exts, cap):
    out = []
    base = os.path.join(ROOT, "tests", "fixtures", folder)
    for dirpath, _, names in os.walk(base):
        for n in sorted(names):
            if n.endswith(exts):
                with open(os.path.join(dirpath, n), "rb") as f:
                    data = f.read()
                if 0 < len(data) <= 4096:
                    out.append(data.decode("utf-8", "replace"))
    out.sort()
    return out[:cap]


APPENDS = ["@", "@A(", "@a.b", "\"", "\"\"\"", "${", "#{", "<<~E\n", "<<<E\n", "r#\"", "/*", "`",
           "#[", "[", "@\"", "'''", "%r{", "~s(", " get", " set(", "\n  @Inject get"]


def cases_of(shapes, seeds, rng, want):
    out = []
    for s in shapes:  # every cut of every shape
        out.extend(s[:i] for i in range(1, len(s) + 1))
    pool = shapes + seeds
    while len(out) < want:
        base = rng.choice(pool)
        lines = base.splitlines(keepends=True) or [base]
        pick = rng.random()
        if pick < 0.4:
            text = base[: rng.randrange(1, len(base) + 1)] + rng.choice(APPENDS)
        elif pick < 0.7:
            other = rng.choice(pool).splitlines(keepends=True) or [""]
            a = rng.randrange(len(lines) + 1)
            text = "".join(lines[:a] + other[rng.randrange(len(other)):] )
        else:
            a = rng.randrange(len(lines))
            b = rng.randrange(a, len(lines)) + 1
            text = "".join(lines[:a] + lines[a:b] * rng.randrange(1, 4) + lines[b:])
            text = text[: rng.randrange(1, len(text) + 1)] if text else base
        out.append(text)
    return out


CHILD = r"""
import sys, time, json
import vesk_py
for line in sys.stdin:
    lang, text = json.loads(line)
    t = time.perf_counter()
    try:
        vesk_py.parse_file_to_json(text, "case", lang)
        err = ""
    except Exception as e:
        err = type(e).__name__ + ": " + str(e)
    print(json.dumps([time.perf_counter() - t, err]), flush=True)
"""


def run(py, lang, cases, hang):
    import json
    stats = {"cases": 0, "hangs": 0, "stopped": {}, "max_ms": 0.0, "hung": [], "looped": []}
    i = 0
    while i < len(cases):
        env = dict(os.environ, PYTHONPATH=py)
        child = subprocess.Popen([sys.executable, "-c", CHILD], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 env=env)
        try:
            while i < len(cases):
                child.stdin.write(json.dumps([lang, cases[i]]) + "\n")
                child.stdin.flush()
                ready, _, _ = select.select([child.stdout], [], [], hang)
                line = child.stdout.readline() if ready else ""
                if not line:
                    stats["hangs"] += 1
                    stats["hung"].append(cases[i])
                    i += 1
                    break
                secs, err = json.loads(line)
                stats["cases"] += 1
                stats["max_ms"] = max(stats["max_ms"], secs * 1000)
                if "stopped" in err:
                    key = err.split("stopped: ", 1)[1].split(" of ")[0]
                    stats["stopped"][key] = stats["stopped"].get(key, 0) + 1
                    if "scanner" in err:
                        stats["looped"].append(cases[i])
                i += 1
        finally:
            child.kill()
            child.wait()
    return stats


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--py", default=os.path.join(ROOT, "build", "release", "py"))
    ap.add_argument("--cases", type=int, default=3000, help="cases per language, at least")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--hang", type=float, default=20.0)
    ap.add_argument("--lang", action="append")
    args = ap.parse_args()
    status = 0
    for lang, (folder, exts, shapes) in LANGS.items():
        if args.lang and lang not in args.lang:
            continue
        rng = random.Random(f"{args.seed}:{lang}")
        cases = cases_of(shapes, fixture_seeds(folder, exts, 200), rng, args.cases)
        t = time.time()
        s = run(args.py, lang, cases, args.hang)
        stopped = " ".join(f"[{k}]={v}" for k, v in sorted(s["stopped"].items())) or "-"
        print(f"{lang:10} cases={s['cases']} hangs={s['hangs']} stopped={stopped} "
              f"longest={s['max_ms']:.1f}ms wall={time.time() - t:.0f}s", flush=True)
        for h in s["hung"][:3]:
            print("  hung:", repr(h[-200:]))
        for h in sorted(s["looped"], key=len)[:3]:
            print("  scanner stopped:", repr(h[-200:]))
        if s["hangs"]:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
