"""Argument binding and conversion: the exact messages every function and method shares."""
import os
import pathlib
import tempfile
import unittest

import vesk_py


class Binding(unittest.TestCase):
    def assertTypeError(self, call, message):
        with self.assertRaises(TypeError) as cm:
            call()
        self.assertEqual(str(cm.exception), message)
        return cm.exception

    def test_arity_and_keyword_messages(self):
        cases = [
            (lambda: vesk_py.generate(), "generate() missing 1 required positional argument: 'repo_path'"),
            (lambda: vesk_py.is_stale(), "is_stale() missing 2 required positional arguments: 'gmap_dir' and 'repo_path'"),
            (lambda: vesk_py.parse_file_to_json(), "parse_file_to_json() missing 3 required positional arguments: 'source', 'path', and 'lang'"),
            (lambda: vesk_py.parse_file_to_json("x", lang="python"), "parse_file_to_json() missing 1 required positional argument: 'path'"),
            (lambda: vesk_py.generate("a", False, True, 4), "generate() takes from 1 to 3 positional arguments but 4 were given"),
            (lambda: vesk_py.is_stale("a", "b", "c"), "is_stale() takes 2 positional arguments but 3 were given"),
            (lambda: vesk_py.default_gmap_dir("a", "b"), "default_gmap_dir() takes 1 positional arguments but 2 were given"),
            (lambda: vesk_py.generate("a", bogus=1), "generate() got an unexpected keyword argument 'bogus'"),
            (lambda: vesk_py.generate("a", repo_path="b"), "generate() got multiple values for argument 'repo_path'"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                self.assertTypeError(call, message)

    def test_unknown_keyword_that_utf8_cannot_hold(self):
        self.assertTypeError(lambda: vesk_py.generate("a", **{"\ud800": 1}),
                             "generate() got an unexpected keyword argument '\ud800'")

    def test_numpy_style_bool_scalars(self):
        # Stand-ins for NumPy's scalar: only the type's module and name are looked at.
        # A path inside a folder of this test's own, so nothing on the machine can make it exist.
        with tempfile.TemporaryDirectory() as tmp:
            absent = os.path.join(tmp, "absent")
            no_truth = type("bool_", (), {"__module__": "numpy"})
            self.assertTypeError(lambda: vesk_py.generate(absent, no_truth()),
                                 "argument 'incremental': object of type 'bool_' does not define "
                                 "a '__bool__' conversion")
            raising = type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: 1 / 0})
            with self.assertRaises(ZeroDivisionError):
                vesk_py.generate(absent, raising())
            false_ = type("bool", (), {"__module__": "numpy", "__bool__": lambda self: False})
            with self.assertRaises(ValueError) as cm:
                vesk_py.generate(absent, false_())  # converted; the build refuses the path
            self.assertEqual(str(cm.exception), "not a directory: " + absent)

    def test_conversion_failures_are_wrapped_with_the_parameter(self):
        e = self.assertTypeError(lambda: vesk_py.generate(1),
                                 "argument 'repo_path': 'int' object is not an instance of 'str'")
        self.assertIsInstance(e.__cause__, TypeError)
        self.assertEqual(str(e.__cause__), "'int' object is not an instance of 'str'")
        cases = [
            (lambda: vesk_py.generate("a", None), "argument 'incremental': 'None' is not an instance of 'bool'"),
            (lambda: vesk_py.generate("a", 1), "argument 'incremental': 'int' object is not an instance of 'bool'"),
            (lambda: vesk_py.graph_delta("a", None), "argument 'base': 'None' is not an instance of 'str'"),
            (lambda: vesk_py.graph_delta(pathlib.Path("a")), "argument 'repo_path': 'PosixPath' object is not an instance of 'str'"),
            (lambda: vesk_py.generate_many(5), "argument 'repo_paths': 'int' object is not an instance of 'Sequence'"),
            (lambda: vesk_py.generate_many(["a", 5]), "argument 'repo_paths': 'int' object is not an instance of 'str'"),
            (lambda: vesk_py.timeline_build("a", "3"), "argument 'revs': 'str' object cannot be interpreted as an integer"),
            # A bool is an int to Python, never a count: revs=True would build one revision.
            (lambda: vesk_py.timeline_build("a", True), "argument 'revs': 'bool' object cannot be interpreted as an integer"),
            (lambda: vesk_py.timeline_build("a", revs=False), "argument 'revs': 'bool' object cannot be interpreted as an integer"),
            (lambda: vesk_py.cochange_vs_rev("a", "HEAD", "x"), "argument 'min_confidence': must be real number, not str"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                self.assertTypeError(call, message)

    def test_a_single_text_is_not_a_list(self):
        for call, param in [(lambda: vesk_py.generate_many("a"), "repo_paths"),
                            (lambda: vesk_py.merge_gmaps("a"), "dirs"),
                            (lambda: vesk_py.tests_ingest("r", junit="a.xml"), "junit"),
                            (lambda: vesk_py.contract_breaks_vs_rev("r", with_repos="b"), "with_repos")]:
            with self.subTest(param=param):
                with self.assertRaises(TypeError) as cm:
                    call()
                self.assertTrue(str(cm.exception).startswith(f"argument '{param}': "), cm.exception)
                self.assertIn("str", str(cm.exception))

    def test_integers_out_of_range_raise_overflow_unchanged(self):
        for call in (lambda: vesk_py.timeline_build("a", -1),
                     lambda: vesk_py.timeline_build("a", 2 ** 64),
                     lambda: vesk_py.cochange_vs_rev("a", min_support=2 ** 32)):
            with self.assertRaises(OverflowError):
                call()

    def test_payload_shape(self):
        with self.assertRaises(TypeError) as cm:
            vesk_py.write_cell("r", "q", "CONV", 5)
        self.assertEqual(str(cm.exception), "payload must be str (a JSON entry for CONSTRAINT / "
                                            "DECISION / CONV) or bytes (a VECTOR)")

    def test_report_lists_take_path_objects(self):
        with self.assertRaises(TypeError) as cm:
            vesk_py.tests_ingest("r", lcov=[5])
        self.assertEqual(str(cm.exception), "argument 'lcov': 'int' object is not an instance of 'PathLike'")
        try:  # str and os.PathLike items convert; what follows is the engine's business
            vesk_py.tests_ingest(os.devnull, junit=[pathlib.Path("a.xml"), "b.xml"])
        except TypeError as e:
            self.fail(f"path items refused: {e}")
        except Exception:
            pass


# Every argument that names a file or folder, each as one call with the path at P.
NUL_PATH_CALLS = (
    "vesk_py.generate(P)",
    "vesk_py.generate_many([P])",
    "vesk_py.purge_parse_cache(P)",
    "vesk_py.write_cell(P, 'x', 'DECISION', '{}')",
    "vesk_py.remove_cell(P, 'x', 'DECISION', 'd1')",
    "vesk_py.cochange_vs_rev(P)",
    "vesk_py.contract_breaks_vs_rev(P)",
    "vesk_py.contract_breaks_vs_rev('a', with_repos=[P])",
    "vesk_py.graph_delta(P)",
    "vesk_py.diff_impact_vs_rev(P)",
    "vesk_py.tests_for_rev(P)",
    "vesk_py.review_vs_rev(P)",
    "vesk_py.patterns_vs_rev(P)",
    "vesk_py.overlay_delta([P])",
    "vesk_py.overlay_propose([P])",
    "vesk_py.overlay_try([P], 'c')",
    "vesk_py.overlay_accept(P, 'c')",
    "vesk_py.load_from_gmap(P)",
    "vesk_py.load_from_gmap('a/.vesk', repo_path=P)",
    "vesk_py.default_gmap_dir(P)",
    "vesk_py.is_stale(P, 'a')",
    "vesk_py.is_stale('a/.vesk', P)",
    "vesk_py.merge_gmaps([P])",
    "vesk_py.merge_gmaps(['a/.vesk'], out=P)",
    "vesk_py.history_sync(P)",
    "vesk_py.tests_ingest(P)",
    "vesk_py.tests_ingest('a', logs=[P])",
    "vesk_py.timeline_as_of(P, 'HEAD')",
    "vesk_py.timeline_build(P)",
    "vesk_py.timeline_history(P, 'x')",
    "g.save_to(P)",
    "g.save_to('a/.vesk/out', repo_path=P)",
    "g.save_to_default(P)",
    "g.write_feature_flows(out_dir=P)",
)


class NulInPath(unittest.TestCase):
    def test_every_path_argument_refuses_a_nul_at_once(self):
        # In a child with a time limit: a path cut at its NUL once made calls spin for ever.
        import subprocess
        import sys
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "a", ".vesk"))
            for call in NUL_PATH_CALLS:
                with self.subTest(call):
                    program = ("import vesk_py\n"
                               "g = vesk_py.generate('a')\n" if call.startswith("g.") else "import vesk_py\n")
                    program += (f"P = 'a\\x00b'\n"
                                f"try:\n    {call}\n    print('no error')\n"
                                f"except Exception as e:\n    print(type(e).__name__, e)\n")
                    done = subprocess.run([sys.executable, "-c", program], cwd=tmp, capture_output=True,
                                          text=True, timeout=60, env=dict(os.environ, VESK_NO_PERSIST="1"))
                    self.assertEqual(done.stdout.strip().splitlines()[-1:],
                                     ["ValueError the path a\\0b holds a NUL byte"], done.stderr[-2000:])


class LayerChecks(unittest.TestCase):
    """Value checks that run in this layer, before any engine or file work."""

    def assertValueError(self, call, message):
        with self.assertRaises(ValueError) as cm:
            call()
        self.assertEqual(str(cm.exception), message)

    def test_messages(self):
        cases = [
            (lambda: vesk_py.diff_impact_vs_rev("/nonexistent", direction="Both"),
             "direction must be forward|backward|both, got `Both`"),
            (lambda: vesk_py.timeline_build("/nonexistent", 201), "timeline_build: revs must be 1..=200, not 201"),
            (lambda: vesk_py.timeline_build("/nonexistent", 0), "timeline_build: revs must be 1..=200, not 0"),
            (lambda: vesk_py.review_vs_rev("/nonexistent", format="Markdown"),
             "unknown format `Markdown`: expected one of dict, markdown"),
            (lambda: vesk_py.cochange_vs_rev("/nonexistent", min_confidence=2.0),
             "min_confidence must be a share in [0, 1], got 2"),
            (lambda: vesk_py.cochange_vs_rev("/nonexistent", min_confidence=float("nan")),
             "min_confidence must be a share in [0, 1], got NaN"),
            (lambda: vesk_py.patterns_vs_rev("/nonexistent", min_share=101),
             "min_share is a percentage (0-100), got 101"),
            (lambda: vesk_py.patterns_vs_rev("/nonexistent", group_by="file"),
             'group_by is "service" or "package", got "file"'),
            (lambda: vesk_py.overlay_try([], "x"), "overlay try: no repo paths"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                self.assertValueError(call, message)

    def test_deprecated_name_warns_and_can_be_made_an_error(self):
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("error", DeprecationWarning)
            with self.assertRaises(DeprecationWarning) as cm:
                vesk_py.patterns_vs_rev_experimental("/nonexistent")
        self.assertIn("patterns_vs_rev_experimental is deprecated", str(cm.exception))

    def test_default_gmap_dir(self):
        self.assertEqual(vesk_py.default_gmap_dir("/r"), "/r/.vesk/graph")
        self.assertEqual(vesk_py.default_gmap_dir("/r/"), "/r/.vesk/graph")


if __name__ == "__main__":
    unittest.main()
