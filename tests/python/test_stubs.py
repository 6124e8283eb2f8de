"""The type stubs py/vesk_py.pyi against the module: the same names, and for every function
and method the same parameter names, kinds and defaults as inspect.signature reports; the
answer dicts carry the keys of their TypedDicts, in order; mypy (when installed) accepts the
README's Python session against the stubs."""
import ast
import inspect
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr

ROOT = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
STUB = os.path.join(ROOT, "py", "vesk_py.pyi")


def readme_session():
    """The README's Python session: its first python code block."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("```python\n") + len("```python\n")
    return text[start:text.index("```", start)]


def stub_tree():
    with open(STUB, encoding="utf-8") as f:
        return ast.parse(f.read())


def stub_params(fn):
    """(name, kind, default) of a stub def, in order; inspect.Parameter.empty for none."""
    a = fn.args
    positional = [(p, inspect.Parameter.POSITIONAL_ONLY) for p in a.posonlyargs]
    positional += [(p, inspect.Parameter.POSITIONAL_OR_KEYWORD) for p in a.args]
    defaults = [inspect.Parameter.empty] * (len(positional) - len(a.defaults))
    defaults += [ast.literal_eval(d) for d in a.defaults]
    out = [(p.arg, kind, d) for (p, kind), d in zip(positional, defaults)]
    if a.vararg:
        out.append((a.vararg.arg, inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.empty))
    for p, d in zip(a.kwonlyargs, a.kw_defaults):
        default = inspect.Parameter.empty if d is None else ast.literal_eval(d)
        out.append((p.arg, inspect.Parameter.KEYWORD_ONLY, default))
    if a.kwarg:
        out.append((a.kwarg.arg, inspect.Parameter.VAR_KEYWORD, inspect.Parameter.empty))
    return out


def real_params(obj):
    return [(p.name, p.kind, p.default) for p in inspect.signature(obj).parameters.values()]


def is_property(fn):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in fn.decorator_list)


class StubTypesMatchTheBinding(unittest.TestCase):
    def test_a_list_of_paths_is_typed_as_the_binding_takes_it(self):
        # The binding refuses a str where it takes a list of paths, so the stub offers none.
        fns = {f.name: f for f in stub_tree().body if isinstance(f, ast.FunctionDef)}
        cases = [("generate_many", ()), ("overlay_propose", ()), ("overlay_try", ("",)), ("overlay_delta", ())]
        for name, rest in cases:
            with self.subTest(name):
                self.assertEqual(ast.unparse(fns[name].args.args[0].annotation), "Sequence[str]")
                with self.assertRaises(TypeError) as cm:
                    getattr(vesk_py, name)("/nonexistent", *rest)
                self.assertIn("a str is not taken as a list of str", str(cm.exception))


class StubMatchesModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tree = stub_tree()
        cls.functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
        cls.classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
        cls.all = next(ast.literal_eval(n.value) for n in tree.body if isinstance(n, ast.Assign)
                       and any(isinstance(t, ast.Name) and t.id == "__all__" for t in n.targets))

    def test_all_names(self):
        self.assertEqual(self.all, vesk_py.__all__)
        self.assertEqual(set(self.functions) | {"PyGraph"}, set(vesk_py.__all__))

    def test_functions(self):
        for name in vesk_py.__all__:
            if name == "PyGraph":
                continue
            with self.subTest(name):
                self.assertEqual(stub_params(self.functions[name]),
                                 real_params(getattr(vesk_py, name)))

    def test_pygraph_methods_and_attributes(self):
        body = [n for n in self.classes["PyGraph"].body if isinstance(n, ast.FunctionDef)]
        methods = {n.name: n for n in body if not is_property(n)}
        attributes = {n.name for n in body if is_property(n)}
        real = {n: v for n, v in vars(vesk_py.PyGraph).items() if not n.startswith("_")}
        self.assertEqual(attributes, {n for n, v in real.items() if inspect.isgetsetdescriptor(v)})
        self.assertEqual(set(methods), {n for n, v in real.items() if callable(v)})
        for name, fn in methods.items():
            with self.subTest(name):
                self.assertEqual(stub_params(fn), real_params(getattr(vesk_py.PyGraph, name)))


class AnswersCarryTheirKeys(unittest.TestCase):
    """The TypedDict fields of the located answers are the keys the methods return."""

    @classmethod
    def setUpClass(cls):
        cls.fields = {}
        for n in stub_tree().body:
            if isinstance(n, ast.ClassDef) and any(getattr(b, "id", "") == "TypedDict" for b in n.bases):
                cls.fields[n.name] = [s.target.id for s in n.body if isinstance(s, ast.AnnAssign)]
        with CaptureStderr():
            cls.g = vesk_py.generate(os.path.join(ROOT, "examples", "sample"))

    def keys(self, record, value):
        self.assertEqual(list(value), self.fields[record], record)

    def test_find_blast_why_and_absence(self):
        with CaptureStderr():
            find = self.g.find("fetchOrders")
            blast = self.g.blast_radius("refresh", direction="backward")
            why = self.g.why("add", "refresh")
            none = self.g.find("no such name anywhere")
            roots = self.g.project_roots()
            coverage = self.g.coverage()
        self.keys("FindAnswer", find)
        self.keys("FindRow", find["results"][0])
        self.keys("BlastAnswer", blast)
        self.keys("BlastRow", blast["results"][0])
        self.keys("BlastSeed", blast["seeds"][0])
        self.keys("WhyAnswer", why)
        self.keys("WhyEdge", (why["edges"] or why["path"])[0])
        self.keys("Absence", none["absence"])
        self.keys("CoverageCaveat", none["absence"]["caveats"][0] if none["absence"]["caveats"]
                  else coverage[0])
        self.keys("ProjectRoot", roots[0])


@unittest.skipUnless(shutil.which("mypy"), "mypy is not installed")
class MypyAcceptsTheSession(unittest.TestCase):
    def test_session(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, "session.py")
            with open(script, "w", encoding="utf-8") as f:
                f.write(readme_session())
            env = dict(os.environ, MYPYPATH=os.path.join(ROOT, "py"))
            p = subprocess.run(["mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                                "--python-version", f"{sys.version_info[0]}.{sys.version_info[1]}",
                                script], capture_output=True, text=True, env=env, timeout=300)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)


if __name__ == "__main__":
    unittest.main()
