"""Bounded mutation fuzzer for parse_file_to_json and generate, run against the sanitizer build.

    python3 bench/fuzz_parsers.py --seed 1 --iterations 3000 [--minutes 3] [--build build/debug]
    python3 bench/fuzz_parsers.py --seed 7 --iterations 200 --build-share 0.5 --huge
    python3 bench/fuzz_parsers.py --replay /tmp/fuzz-crashes/<case>/case.json

Inputs are the TypeScript and Python fixture files, mutated: byte flips, truncation at every
N bytes, duplicated and deleted ranges, splices, nesting 1k to 100k deep, very long lines,
invalid UTF-8, NUL bytes, CRLF and lone CR, BOMs, huge string literals, template literals
nested through ${}, unterminated constructs. Build cases write small repositories of mutated
files under odd names (spaces, quotes, backslashes, newlines, non-UTF-8 bytes), with empty
files, symlink loops and dangling links, and (--huge) one 20 MB file.

Cases run in batches, each batch in a child interpreter with the sanitizer runtimes
preloaded, so a crash, a sanitizer report or a hang (over 10 s for a small input) costs only
that child: the parent saves the input under --crash-dir and goes on with the next case.
A raised exception is fine when it is one the boundary promises (ValueError, TypeError,
UnicodeError, OSError); anything else, InternalFailure included, is saved as a finding.
The run stops after --iterations cases or --minutes, whichever comes first; the same seed
gives the same cases. Not a test: it is for finding inputs to put into test_robustness.py.
"""
import argparse
import base64
import hashlib
import json
import os
import pickle
import random
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEED_DIRS = ("tests/fixtures/typescript", "tests/fixtures/python")
SEED_EXTS = (".ts", ".tsx", ".js", ".jsx", ".mjs", ".py")
ALLOWED = ("ValueError", "TypeError", "UnicodeEncodeError", "UnicodeDecodeError", "OSError",
           "FileNotFoundError", "NotADirectoryError", "PermissionError")
SMALL = 256 * 1024  # inputs up to this size must finish within the small-input limit


# ---------------------------------------------------------------------------------------------
# Seeds and languages

def load_seeds():
    seeds = []
    for d in SEED_DIRS:
        for dirpath, _, names in os.walk(os.path.join(ROOT, d)):
            for n in sorted(names):
                if n.endswith(SEED_EXTS):
                    p = os.path.join(dirpath, n)
                    with open(p, "rb") as f:
                        seeds.append((os.path.relpath(p, os.path.join(ROOT, "tests/fixtures")),
                                      f.read()))
    seeds.sort()
    return seeds


def lang_for(rng, path):
    if path.endswith(".py"):
        return "python"
    if path.endswith((".tsx", ".jsx")):
        return "react"
    if path.endswith((".js", ".mjs")):
        return "js"
    return rng.choice(["typescript", "typescript", "angular", "vue"])


def is_python(lang):
    return lang == "python"


# ---------------------------------------------------------------------------------------------
# Mutations: each takes (rng, data, lang, seeds) and returns new bytes.

def pos(rng, data):
    return rng.randrange(0, len(data) + 1)


def insert(rng, data, piece):
    p = pos(rng, data)
    return data[:p] + piece + data[p:]


def m_flip(rng, data, lang, seeds):
    b = bytearray(data)
    if not b:
        return bytes([rng.randrange(256)])
    for _ in range(rng.choice([1, 2, 4, 8, 32])):
        i = rng.randrange(len(b))
        b[i] = b[i] ^ (1 << rng.randrange(8)) if rng.random() < 0.7 else rng.randrange(256)
    return bytes(b)


def m_truncate(rng, data, lang, seeds, step=7):
    # A cut at one of the multiples of `step`: over many cases every N-byte prefix comes up.
    return data[:rng.randrange(0, len(data) // step + 1) * step]


def m_dup_range(rng, data, lang, seeds):
    if not data:
        return data
    a = rng.randrange(len(data))
    b = min(len(data), a + rng.choice([1, 8, 64, 512, 4096]))
    return insert(rng, data, data[a:b] * rng.choice([1, 2, 16, 256]))


def m_del_range(rng, data, lang, seeds):
    if not data:
        return data
    a = rng.randrange(len(data))
    b = min(len(data), a + rng.choice([1, 8, 64, 512, 4096]))
    return data[:a] + data[b:]


def m_splice(rng, data, lang, seeds):
    other = rng.choice(seeds)[1]
    return data[:pos(rng, data)] + other[rng.randrange(0, len(other) + 1):]


TS_TOKENS = [b"(", b")", b"{", b"}", b"[", b"]", b"<", b">", b"</", b"/>", b"=>", b"`", b"${",
             b"'", b'"', b"/*", b"*/", b"//", b"/", b"@", b"@Component({", b"@Injectable()",
             b"import ", b"export ", b"export default ", b"from '", b"require(", b"import(",
             b"class ", b"extends ", b"implements ", b"function ", b"async ", b"await ",
             b"fetch('/api/", b"axios.get(`/x/${", b"this.http.post(", b"new ", b"super(",
             b"this.", b"?.", b"??", b"...", b"#", b"\\", b"\\u{", b"enum ", b"namespace ",
             b"declare module '", b"<T,>", b"as const", b"satisfies ", b"<div>", b"{...p}"]
PY_TOKENS = [b"(", b")", b"[", b"]", b"{", b"}", b":", b"\n", b"\n    ", b"\t", b"\\\n", b"'",
             b'"', b"'''", b'"""', b"f'{", b"f\"{x!r:>{w}}\"", b"rb'", b"#", b"@", b"@app.get('/",
             b"@router.post(", b"def ", b"async def ", b"class ", b"lambda ", b"import ",
             b"from . import ", b"from .. import *", b"yield ", b"await ", b"return ", b"*",
             b"**", b"->", b":=", b"global ", b"match x:\n    case ", b"requests.get('",
             b"models.ForeignKey(", b"__init__", b"self.", b"super().", b"print ", b"exec ",
             b"\x0c", b"    \t", b"if True:\n", b"try:\n", b"except* E:", b"with a as (b, c):"]


def m_token(rng, data, lang, seeds):
    toks = PY_TOKENS if is_python(lang) else TS_TOKENS
    for _ in range(rng.choice([1, 3, 10, 50])):
        data = insert(rng, data, rng.choice(toks))
    return data


def nest_ts(depth, rng):
    n = depth
    forms = [
        lambda: b"(" * n,
        lambda: b"(" * n + b"0" + b")" * n,
        lambda: b"{" * n,
        lambda: b"{" * n + b"}" * n,
        lambda: b"[" * n + b"]" * n,
        lambda: b"x = " + b"[" * n,
        lambda: b"f(" * n + b")" * n,
        lambda: b"fetch(" * n + b"'/a'" + b")" * n,
        lambda: b"a" + b".b" * n + b"()",
        lambda: b"a" + b"()" * n,
        lambda: b"x = " + b"1+" * n + b"1;",
        lambda: b"x = " + b"'a'+" * n + b"'b';",
        lambda: b"x = " + b"a?b:" * n + b"c;",
        lambda: b"x = " + b"()=>" * n + b"0;",
        lambda: b"x = " + b"!" * n + b"y;",
        lambda: b"x = " + b"new " * n + b"X;",
        lambda: b"a=" * n + b"1;",
        lambda: b"<div>" * n + b"</div>" * n,
        lambda: b"<div>" * n,
        lambda: b"`${" * n + b"}`" * n,
        lambda: b"`${" * n,
        lambda: b"if(a){" * n + b"}" * n,
        lambda: b"function f(){" * n + b"}" * n,
        lambda: b"class A{m(){" * n + b"}}" * n,
        lambda: b"x = " + b"{a:" * n + b"1" + b"}" * n + b";",
        lambda: b"@d(" * n + b")" * n + b" class X {}",
        lambda: b"type T = " + b"Array<" * n + b"x" + b">" * n + b";",
        lambda: b"let x: " + b"(" * n + b"string" + b")" * n + b";",
        lambda: b"import(" * n,
        lambda: b"/*" * n,
        lambda: b"export " * n + b"class X {}",
    ]
    return rng.choice(forms)()


def nest_py(depth, rng):
    n = depth
    forms = [
        lambda: b"(" * n,
        lambda: b"x = " + b"(" * n + b"0" + b")" * n,
        lambda: b"x = " + b"[" * n + b"]" * n,
        lambda: b"x = " + b"{" * n,
        lambda: b"f(" * n + b")" * n,
        lambda: b"requests.get(" * n + b"'/a'" + b")" * n,
        lambda: b"a" + b".b" * n + b"()",
        lambda: b"a" + b"()" * n,
        lambda: b"x = " + b"1+" * n + b"1",
        lambda: b"x = " + b"not " * n + b"y",
        lambda: b"x = " + b"-" * n + b"y",
        lambda: b"x = " + b"lambda: " * n + b"0",
        lambda: b"x = " + b"a if b else " * n + b"c",
        lambda: b"x = " + b"a[" * n + b"0" + b"]" * n,
        lambda: b"x = " + b"await " * n + b"y",
        lambda: b"@d\n" * n + b"def f(): pass\n",
        lambda: b"x = " + b"f'{" * min(n, 5000) + b"}'" * min(n, 5000),
        lambda: b"x = " + b"f'{" * min(n, 5000),
        lambda: b"x = " + b"[" * n + b"a for a in b" + b"]" * n,
        lambda: b"".join(b" " * i + b"def f%d():\n" % i for i in range(min(n, 2000))) +
        b" " * min(n, 2000) + b"pass\n",
        lambda: b"".join(b" " * i + b"class C%d:\n" % i for i in range(min(n, 2000))) +
        b" " * min(n, 2000) + b"x = 1\n",
        lambda: b"".join(b" " * i + b"if a:\n" for i in range(min(n, 2000))),
        lambda: b"x = " + b"{'a': " * n + b"1" + b"}" * n,
    ]
    return rng.choice(forms)()


def m_nesting(rng, data, lang, seeds):
    depth = rng.choice([1000, 10000, 100000])
    piece = nest_py(depth, rng) if is_python(lang) else nest_ts(depth, rng)
    if rng.random() < 0.5:
        return piece
    return data + b"\n" + piece + b"\n"


def m_long_line(rng, data, lang, seeds):
    n = rng.choices([100_000, 1_000_000, 4_000_000], weights=[6, 3, 1])[0]
    unit = rng.choice([b"x", b"a,", b"a;", b" ", b"\t", b"a+", b"f();", b"/", b"#"])
    line = unit * (n // len(unit))
    if rng.random() < 0.3:
        line = b"x = " + line
    return insert(rng, data, line)


INVALID_UTF8 = [b"\xff", b"\xfe", b"\x80", b"\xbf", b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80",
                b"\xed\xbf\xbf", b"\xf4\x90\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xe2\x82",
                b"\xf0\x9f\x98", b"\xc3", b"\xc3\x28", b"\xa0\xa1"]


def m_invalid_utf8(rng, data, lang, seeds):
    for _ in range(rng.choice([1, 4, 64])):
        data = insert(rng, data, rng.choice(INVALID_UTF8))
    if rng.random() < 0.2:
        data = data + rng.choice([b"\xe2\x82", b"\xf0\x9f\x98", b"\xc3"])  # cut mid-character
    return data


def m_nul(rng, data, lang, seeds):
    if rng.random() < 0.2:
        return b"\0" * rng.choice([1, 100, 100_000])
    for _ in range(rng.choice([1, 4, 64])):
        data = insert(rng, data, b"\0")
    return data


def m_crlf(rng, data, lang, seeds):
    return rng.choice([data.replace(b"\n", b"\r\n"), data.replace(b"\n", b"\r"),
                       data.replace(b"\n", b"\r\r\n"), data.replace(b"\n", b"\n\r")])


BOMS = [b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff", b"\xff\xfe\x00\x00", b"\x00\x00\xfe\xff"]


def m_bom(rng, data, lang, seeds):
    bom = rng.choice(BOMS)
    if rng.random() < 0.3:
        return insert(rng, data, bom)
    if rng.random() < 0.2:
        return bom + bom + data
    return bom + data


def m_huge_string(rng, data, lang, seeds):
    n = rng.choices([100_000, 1_000_000, 8_000_000], weights=[6, 3, 1])[0]
    body = rng.choice([b"a", b"\\\\", b"\\'", b"${", b"\\u00e9", b"\xc3\xa9", b"\\\n"]) * (n // 2)
    if is_python(lang):
        q = rng.choice([b"'", b'"', b"'''", b'"""', b"f'", b"rb'"])
        lit = q + body + q.lstrip(b"frb")
    else:
        q = rng.choice([b"'", b'"', b"`"])
        lit = q + body + q
    stmt = rng.choice([b"x = ", b"fetch(", b"requests.get(", b"@app.get(", b""]) + lit
    return insert(rng, data, b"\n" + stmt + b"\n")


def m_template(rng, data, lang, seeds):
    n = rng.choice([10, 1000, 10000, 100000])
    form = rng.choice([
        b"`${" * n + b"x" + b"}`" * n,
        b"`a${`b${" * n + b"}`}" * n + b"`",
        b"`" + b"${a}" * n + b"`",
        b"fetch(`/api/${" * n + b"id" + b"}`)" * n,
        b"`${" * n,
        b"`${`" * n,
    ])
    if is_python(lang):
        form = rng.choice([b"f'{" * min(n, 2000) + b"x" + b"}'" * min(n, 2000),
                           b"f'" + b"{a}" * n + b"'", b"f'{" * min(n, 2000)])
    return insert(rng, data, b"\n" + form + b"\n")


TS_OPEN = [b"/*", b"'", b'"', b"`", b"`${", b"/re", b"<div", b"<div>", b"(", b"{", b"[",
           b"class X {", b"function f(", b"import {", b"export {", b"@Dec(", b"\\", b"<!--",
           b"enum E {", b"interface I {", b"x = /", b"#!", b"a?.", b"<>"]
PY_OPEN = [b"'''", b'"""', b"'", b'"', b"f'{", b"(", b"[", b"{", b"def f(", b"class X(",
           b"@dec(", b"\\", b"lambda", b"import (", b"from ", b"if x:", b"try:", b"with a:",
           b"\n\t  \n    x", b"#", b"b'\\"]


def m_unterminated(rng, data, lang, seeds):
    opens = PY_OPEN if is_python(lang) else TS_OPEN
    piece = rng.choice(opens)
    return insert(rng, data, piece) if rng.random() < 0.5 else data + piece


MUTATORS = [(m_flip, 10), (m_truncate, 8), (m_dup_range, 6), (m_del_range, 6), (m_splice, 4),
            (m_token, 8), (m_nesting, 6), (m_long_line, 2), (m_invalid_utf8, 6), (m_nul, 4),
            (m_crlf, 3), (m_bom, 3), (m_huge_string, 2), (m_template, 4), (m_unterminated, 6)]
BIG_MUTATORS = {m_long_line, m_huge_string}


def mutate(rng, data, lang, seeds):
    names = []
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        fn = rng.choices([m for m, _ in MUTATORS], weights=[w for _, w in MUTATORS])[0]
        if fn in BIG_MUTATORS and len(data) > 1_000_000:
            continue  # one big piece per input is enough
        data = fn(rng, data, lang, seeds)
        names.append(fn.__name__[2:])
    return data, "+".join(names) or "none"


# ---------------------------------------------------------------------------------------------
# Cases

ODD_NAMES = [b"a b.ts", b"q'uote.py", b'dq"uote.ts', b"back\\slash.py", b"new\nline.ts",
             b"tab\there.py", b"bad\xff\xfename.py", b"\xc3\xa9t\xc3\xa9.ts", b"-dash.py",
             b" lead.ts", b"trail .py", b"..dots.ts", b"x.component.html.ts", b"semi;colon.py",
             b"$(echo x).ts", b"%s%n.py", b"{brace}.tsx", b"__init__.py", b"index.d.ts",
             b"ctrl\x01\x1b.py", b"a" * 200 + b".ts", b"\xe2\x80\xae.py"]


def parse_case(rng, seeds):
    rel, data = rng.choice(seeds)
    lang = lang_for(rng, rel)
    data, how = mutate(rng, data, lang, seeds)
    path = rel
    r = rng.random()
    if r < 0.1:
        path = rng.choice(ODD_NAMES).decode("utf-8", "replace")
    elif r < 0.15:
        path = rng.choice(["", "/", "..", "a/../../b.ts", "x" * 5000 + ".py", "a\0b.py",
                           "C:\\repo\\src\\a.ts", "\ud800.py"])
    if rng.random() < 0.05:
        lang = rng.choice(["", "TypeScript", "python3", "tsx", "jsx", "\0", "rust", "c_cpp"])
    text_mode = rng.choices(["replace", "surrogateescape", "latin-1", "bytes"],
                            weights=[80, 8, 10, 2])[0]
    return {"kind": "parse", "source": data, "path": path, "lang": lang, "text_mode": text_mode,
            "how": how}


def build_case(rng, seeds, huge=False):
    files = []
    count = rng.choice([1, 2, 3, 5, 8])
    used = set()
    for i in range(count):
        rel, data = rng.choice(seeds)
        lang = lang_for(rng, rel)
        if rng.random() < 0.8:
            data, _ = mutate(rng, data, lang, seeds)
        ext = os.path.splitext(rel)[1].encode()
        name = rng.choice(ODD_NAMES) if rng.random() < 0.5 else b"f%d%s" % (i, ext)
        if not name.endswith(tuple(e.encode() for e in SEED_EXTS)):
            name += ext
        sub = rng.choice([b"", b"src/", b"pkg/", b"a b/", b"q'/", b"node_modules/x/", b"deep/" * 20])
        full = sub + name
        if full in used:
            continue
        used.add(full)
        files.append(("file", full, data))
    if rng.random() < 0.4:
        files.append(("file", b"empty.py", b""))
        files.append(("file", b"empty.ts", b""))
    if rng.random() < 0.3:
        files.append(("symlink", b"loop", b"."))
        files.append(("symlink", b"src/up", b".."))
        files.append(("symlink", b"self.ts", b"self.ts"))
        files.append(("symlink", b"dangling.py", b"nowhere/none.py"))
        files.append(("symlink", b"outside.py", b"/etc/passwd"))
    if rng.random() < 0.15:
        files.append(("file", b".gitignore", rng.choice([b"*\n!*.py\n", b"\xff\0\n[", b"**/**/**\n",
                                                        b"\\\n!\n/\n"])))
    if rng.random() < 0.15:
        files.append(("file", b"package.json", rng.choice([b"{", b"[" * 10000, b"{\"name\":\"\xff\"}",
                                                          b'{"dependencies":{"react":"1"}}'])))
    if rng.random() < 0.1:
        files.append(("file", b"tsconfig.json", rng.choice([b'{"compilerOptions":{"paths":{"@/*":["*"]}}}',
                                                           b'{"compilerOptions":{"baseUrl":"\0"}}',
                                                           b"{" * 100000])))
    if huge:
        unit = rng.choice(seeds)[1] or b"x = 1\n"
        big = unit * (20 * 1024 * 1024 // len(unit) + 1)
        files.append(("file", b"big" + (b".py" if b"def " in unit else b".ts"), big[:20 * 1024 * 1024]))
    return {"kind": "build", "files": files, "incremental": rng.random() < 0.2,
            "many": rng.random() < 0.15, "how": "huge" if huge else "mutated-repo"}


def make_cases(seed, iterations, build_share, huge):
    rng = random.Random(seed)
    seeds = load_seeds()
    if not seeds:
        sys.exit("no seed files under tests/fixtures")
    cases = []
    if huge:
        cases.append(build_case(rng, seeds, huge=True))
    while len(cases) < iterations:
        cases.append(build_case(rng, seeds) if rng.random() < build_share else parse_case(rng, seeds))
    return cases


def case_size(case):
    if case["kind"] == "parse":
        return len(case["source"])
    return sum(len(f[2]) for f in case["files"])


def case_limit(case, small_limit):
    size = case_size(case)
    if size <= SMALL:
        return small_limit * (3 if case["kind"] == "build" else 1)
    # Large inputs: the sanitizer build reads roughly a few MB per second.
    return small_limit * 3 + size / (64 * 1024)


# ---------------------------------------------------------------------------------------------
# The child: runs cases of one batch, recording progress before each so that the parent knows
# which one a crash belongs to.

def materialize(case, root):
    for kind, rel, data in case["files"]:
        path = os.path.join(os.fsencode(root), rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "symlink":
            if not os.path.lexists(path):
                os.symlink(data, path)
        else:
            with open(path, "wb") as f:
                f.write(data)


def run_case(case, vesk_py):
    if case["kind"] == "parse":
        src = case["source"]
        mode = case["text_mode"]
        text = src if mode == "bytes" else src.decode("utf-8" if mode != "latin-1" else "latin-1",
                                                      mode if mode != "latin-1" else "strict")
        out = vesk_py.parse_file_to_json(text, case["path"], case["lang"])
        if not isinstance(out, str):
            raise AssertionError("parse_file_to_json returned %r" % type(out))
        json.loads(out)
        return "ok"
    base = tempfile.mkdtemp(prefix="fuzz repo 'q' ")
    try:
        repo = os.path.join(base, "r")
        os.mkdir(repo)
        materialize(case, repo)
        other = os.path.join(base, "r2")  # generate_many refuses the same path twice
        if case["many"]:
            os.mkdir(other)
            materialize(case, other)
        for run in range(2 if case["incremental"] else 1):
            try:
                g = (vesk_py.generate_many([repo, other], incremental=case["incremental"], overlay=False)
                     if case["many"] else
                     vesk_py.generate(repo, incremental=case["incremental"], overlay=False))
            except ValueError as e:
                if "no nodes produced" in str(e) or "not a directory" in str(e):
                    return "ok"
                raise
            errors = g.parse_errors
            if not isinstance(errors, list) or not all(isinstance(e, str) for e in errors):
                raise AssertionError("parse_errors is not a list of str: %r" % (errors,))
            g.node_count()
            if run == 0 and case["incremental"]:
                for kind, rel, data in case["files"]:
                    if kind == "file" and data:
                        with open(os.path.join(os.fsencode(repo), rel), "ab") as f:
                            f.write(b"\n\xff(\n")
                        break
        return "ok"
    finally:
        shutil.rmtree(base, ignore_errors=True)


def child_main(batch_file, progress_file, results_file, start):
    import vesk_py  # noqa: the child is the only process that loads the module
    with open(batch_file, "rb") as f:
        cases = pickle.load(f)
    internal = getattr(vesk_py, "InternalFailure", None)
    with open(results_file, "a") as res:
        for i in range(start, len(cases)):
            with open(progress_file, "w") as p:
                p.write("%d %f\n" % (i, time.time()))
            t0 = time.time()
            try:
                status, detail = run_case(cases[i], vesk_py), ""
            except BaseException as e:  # noqa: InternalFailure derives from BaseException
                if isinstance(e, KeyboardInterrupt):
                    raise
                name = type(e).__name__
                if internal is not None and isinstance(e, internal):
                    name = "InternalFailure"
                status = "raised:" + name
                detail = str(e)[:500]
            res.write(json.dumps({"i": i, "status": status, "detail": detail,
                                  "seconds": round(time.time() - t0, 3)}) + "\n")
            res.flush()
    with open(progress_file, "w") as p:
        p.write("done %f\n" % time.time())


# ---------------------------------------------------------------------------------------------
# The parent

def sanitizer_env(build):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(build, "py")
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.setdefault("VESK_THREADS", "2")
    cache = os.path.join(build, "CMakeCache.txt")
    sanitize = False
    if os.path.exists(cache):
        with open(cache) as f:
            sanitize = "VESK_SANITIZE:BOOL=ON" in f.read()
    if sanitize:
        libs = []
        for lib in ("libasan.so", "libubsan.so"):
            p = subprocess.run(["c++", "-print-file-name=" + lib], capture_output=True,
                               text=True).stdout.strip()
            libs.append(p)
        env["LD_PRELOAD"] = ":".join(libs)
        env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=0"
        env["UBSAN_OPTIONS"] = "halt_on_error=1:print_stacktrace=1"
    return env, sanitize


def encode_case(case):
    def enc(v):
        if isinstance(v, bytes):
            return {"b64": base64.b64encode(v).decode()}
        if isinstance(v, (list, tuple)):
            return [enc(x) for x in v]
        if isinstance(v, dict):
            return {k: enc(x) for k, x in v.items()}
        if isinstance(v, str):
            return v.encode("utf-8", "surrogatepass").decode("utf-8", "replace") \
                if any(0xD800 <= ord(c) <= 0xDFFF for c in v) else v
        return v
    return enc(case)


def decode_case(obj):
    if isinstance(obj, dict) and set(obj) == {"b64"}:
        return base64.b64decode(obj["b64"])
    if isinstance(obj, list):
        return [decode_case(x) for x in obj]
    if isinstance(obj, dict):
        return {k: decode_case(x) for k, x in obj.items()}
    return obj


def signature(stderr_text):
    """A short key for a report: its kind and the first frame in vesk's own code."""
    kind = "unknown"
    m = re.search(r"ERROR: AddressSanitizer: ([\w-]+)", stderr_text)
    if m:
        kind = "asan:" + m.group(1)
    elif "runtime error:" in stderr_text:
        m = re.search(r"(\S+:\d+:\d+): runtime error: (.{0,60})", stderr_text)
        kind = "ubsan:" + (m.group(1) if m else "?")
    elif "Fatal Python error" in stderr_text:
        kind = "python-fatal"
    frame = ""
    for m in re.finditer(r"#\d+ 0x[0-9a-f]+ in (\S+) (\S+)", stderr_text):
        if "/work/" in m.group(2) and "third_party" not in m.group(2):
            frame = m.group(1) + " " + os.path.basename(m.group(2))
            break
    return (kind + " " + frame).strip()


def save_finding(crash_dir, seed, index, case, status, stderr_text):
    digest = hashlib.sha1(pickle.dumps(case)).hexdigest()[:10]
    d = os.path.join(crash_dir, "%s-s%d-i%d-%s" % (re.sub(r"[^\w.-]", "_", status), seed, index,
                                                   digest))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "case.json"), "w") as f:
        json.dump(encode_case(case), f)
    if case["kind"] == "parse":
        ext = os.path.splitext(case["path"])[1] if "." in case["path"][-6:] else ".txt"
        with open(os.path.join(d, "input" + re.sub(r"[^\w.]", "", ext)), "wb") as f:
            f.write(case["source"])
    else:
        tmp = tempfile.mkdtemp(prefix="fuzz-save-")
        try:
            materialize(case, tmp)
            with tarfile.open(os.path.join(d, "repo.tar"), "w") as t:
                t.add(tmp, arcname="repo")
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    with open(os.path.join(d, "stderr.txt"), "w") as f:
        f.write(stderr_text[-200_000:])
    return d


def read_progress(path):
    try:
        with open(path) as f:
            parts = f.read().split()
    except OSError:
        return None, None
    if len(parts) != 2:
        return None, None
    if parts[0] == "done":
        return "done", float(parts[1])
    return int(parts[0]), float(parts[1])


def stderr_tail(path, limit=400_000):
    try:
        with open(path, "rb") as f:
            f.seek(0, 2)
            size = f.tell()
            f.seek(max(0, size - limit))
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


CURRENT_CHILD = []  # the running child, for the parent's signal handler


def stop_child(signum, frame):
    for child in CURRENT_CHILD:
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except OSError:
            pass
    sys.exit(128 + signum)


def run_batch(cases, offset, args, env, deadline, findings, stats):
    work = tempfile.mkdtemp(prefix="fuzz-batch-")
    batch_file = os.path.join(work, "batch.pkl")
    with open(batch_file, "wb") as f:
        pickle.dump(cases, f)
    progress = os.path.join(work, "progress")
    results = os.path.join(work, "results.jsonl")
    start = 0
    try:
        while start < len(cases):
            if time.time() > deadline:
                return False
            err_path = os.path.join(work, "stderr-%d" % start)
            with open(err_path, "wb") as err:
                child = subprocess.Popen(
                    [sys.executable, os.path.abspath(__file__), "--child", batch_file, progress,
                     results, str(start)],
                    env=env, stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
            CURRENT_CHILD[:] = [child]
            hung = None
            while child.poll() is None:
                time.sleep(0.1)
                idx, since = read_progress(progress)
                if isinstance(idx, int) and idx >= start:
                    if time.time() - since > case_limit(cases[idx], args.hang_seconds):
                        hung = idx
                        os.killpg(child.pid, signal.SIGKILL)
                        child.wait()
                        break
                if time.time() > deadline + 600:  # never unbounded, whatever the case
                    os.killpg(child.pid, signal.SIGKILL)
                    child.wait()
                    return False
            idx, _ = read_progress(progress)
            if hung is not None:
                status, at = "hang", hung
            elif child.returncode == 0 and idx == "done":
                break
            else:
                at = idx if isinstance(idx, int) else start
                status = "crash" if child.returncode != 0 else "lost"
            text = stderr_tail(err_path)
            sig = signature(text) if status != "hang" else "hang > %.0fs" % case_limit(
                cases[at], args.hang_seconds)
            d = save_finding(args.crash_dir, args.seed, offset + at, cases[at], status, text)
            findings.append((offset + at, status, sig, cases[at]["how"], d))
            print("  [%s] case %d (%s, %s, %d bytes): %s\n    saved %s" %
                  (status, offset + at, cases[at]["kind"], cases[at]["how"], case_size(cases[at]),
                   sig, d), flush=True)
            start = at + 1
        with open(results) as f:
            for line in f:
                r = json.loads(line)
                stats["cases"] += 1
                stats["slowest"] = max(stats["slowest"], (r["seconds"], offset + r["i"]))
                if r["seconds"] > args.hang_seconds:
                    c = cases[r["i"]]
                    stats["slow"].append((r["seconds"], offset + r["i"], c["kind"], c["how"],
                                          case_size(c)))
                st = r["status"]
                if st == "ok":
                    continue
                name = st.split(":", 1)[1]
                stats["raised"][name] = stats["raised"].get(name, 0) + 1
                if name not in ALLOWED:
                    case = cases[r["i"]]
                    d = save_finding(args.crash_dir, args.seed, offset + r["i"], case,
                                     "raised-" + name, r["detail"])
                    findings.append((offset + r["i"], "raised " + name, r["detail"][:120],
                                     case["how"], d))
                    print("  [raised %s] case %d (%s): %s\n    saved %s" %
                          (name, offset + r["i"], case["how"], r["detail"][:200], d), flush=True)
        return True
    finally:
        shutil.rmtree(work, ignore_errors=True)


def replay(path, args, env):
    if os.path.isdir(path):
        path = os.path.join(path, "case.json")
    with open(path) as f:
        case = decode_case(json.load(f))
    if case["kind"] == "build":
        case["files"] = [tuple(x) for x in case["files"]]
    work = tempfile.mkdtemp(prefix="fuzz-replay-")
    try:
        batch = os.path.join(work, "batch.pkl")
        with open(batch, "wb") as f:
            pickle.dump([case], f)
        t0 = time.time()
        rc = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", batch,
                             os.path.join(work, "p"), os.path.join(work, "r"), "0"], env=env,
                            timeout=max(60, case_limit(case, args.hang_seconds) * 4)).returncode
        res = open(os.path.join(work, "r")).read() if os.path.exists(os.path.join(work, "r")) else ""
        print("rc=%d in %.1fs %s" % (rc, time.time() - t0, res.strip()))
        return 0 if rc == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--iterations", type=int, default=2000)
    ap.add_argument("--minutes", type=float, default=3.0, help="wall-clock bound of the run")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "debug"),
                    help="build directory holding py/vesk_py*.so (a sanitizer build)")
    ap.add_argument("--batch", type=int, default=100, help="cases per child interpreter")
    ap.add_argument("--build-share", type=float, default=0.08, help="share of generate cases")
    ap.add_argument("--huge", action="store_true", help="add one repository with a 20 MB file")
    ap.add_argument("--hang-seconds", type=float, default=10.0)
    ap.add_argument("--crash-dir", default="/tmp/fuzz-crashes")
    ap.add_argument("--replay", help="run one saved case (its directory or case.json)")
    ap.add_argument("--child", nargs=4, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        child_main(args.child[0], args.child[1], args.child[2], int(args.child[3]))
        return 0
    env, sanitize = sanitizer_env(os.path.abspath(args.build))
    if args.replay:
        return replay(args.replay, args, env)
    if not sanitize:
        print("warning: %s is not a sanitizer build; memory faults may go unseen" % args.build)
    os.makedirs(args.crash_dir, exist_ok=True)
    cases = make_cases(args.seed, args.iterations, args.build_share, args.huge)
    deadline = time.time() + args.minutes * 60
    findings = []
    stats = {"cases": 0, "raised": {}, "slowest": (0.0, -1), "slow": []}
    signal.signal(signal.SIGTERM, stop_child)
    signal.signal(signal.SIGINT, stop_child)
    t0 = time.time()
    for off in range(0, len(cases), args.batch):
        print("batch at case %d (%.0fs)" % (off, time.time() - t0), flush=True)
        if not run_batch(cases[off:off + args.batch], off, args, env, deadline, findings, stats):
            print("time bound reached after %d cases" % off)
            break
    print("seed=%d cases=%d findings=%d wall=%.0fs slowest=%.2fs (case %d)" %
          (args.seed, stats["cases"], len(findings), time.time() - t0, stats["slowest"][0],
           stats["slowest"][1]))
    if stats["raised"]:
        print("raised: " + ", ".join("%s=%d" % kv for kv in sorted(stats["raised"].items())))
    for secs, i, kind, how, size in sorted(stats["slow"], reverse=True)[:8]:
        print("slow (large input): case %d %s %s %d bytes %.1fs" % (i, kind, how, size, secs))
    by_sig = {}
    for _, status, sig, how, d in findings:
        by_sig.setdefault((status, sig), []).append((how, d))
    for (status, sig), rows in sorted(by_sig.items()):
        print("%3d x %s %s (first: %s, %s)" % (len(rows), status, sig, rows[0][0], rows[0][1]))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
