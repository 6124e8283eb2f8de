"""C++ calls reach only what can take them: a function whose parameters cannot take the call's
arguments is no candidate, a bare call of a local, parameter or field is a call of that
variable, and an empty tests_for or why over a name some call left unbound is no fact."""
import json
import os
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CALL_FITS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "call_fits")
CATEGORIES = dict(vesk_py.category_names())


def calls_of(g):
    qname = {n["id"]: n["qname"] for n in json.loads(g.nodes_json())}
    return [(qname.get(e["from"]), qname.get(e["to"])) for e in json.loads(g.edges_json())
            if CATEGORIES[e["category"]] == "CALLS"]


class CallFitsTest(unittest.TestCase):
    LIB = "lib::codec.cc::codec::Uncompress"
    HELPER = "tests::codec_test.cc::codec::Uncompress"
    # (caller, callee, how many calls)
    CALLS = [
        # Three arguments: the library's, never the two-parameter helper of the test file.
        ("tests::codec_test.cc::codec::Codec.RoundTrip", LIB, 2),
        (HELPER, LIB, 1),
        ("tests::codec_test.cc::codec::Codec.RoundTrip", HELPER, 0),
        # Two arguments: the helper, which takes them.
        ("tests::codec_test.cc::codec::Codec.Helper", HELPER, 1),
        # Defaults in a prototype or the definition, and a parameter pack, take fewer or more.
        ("tests::codec_test.cc::codec::Codec.Defaults", "lib::codec.cc::codec::Scale", 1),
        ("tests::codec_test.cc::codec::Codec.Defaults", "lib::codec.h::codec::Add", 1),
        ("tests::codec_test.cc::codec::Codec.Defaults", "lib::codec.h::codec::Count", 1),

        # A lambda, a pointer to a function and a std::function field named like a function
        # of an enclosing namespace are what the call calls.
        ("lib::inner.cc::outer::inner::with_lambda", "lib::outer.cc::outer::helper", 0),
        ("lib::inner.cc::outer::inner::with_pointer", "lib::outer.cc::outer::helper", 0),
        ("lib::inner.cc::outer::inner::Holder::run", "lib::outer.cc::outer::helper", 0),
        ("lib::inner.cc::outer::inner::reaches_outer", "lib::outer.cc::outer::helper", 1),
    ]

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(CALL_FITS, overlay=False)

    def test_calls_reach_what_can_take_them(self):
        calls = calls_of(self.g)
        for caller, callee, n in self.CALLS:
            with self.subTest(caller=caller, callee=callee):
                self.assertEqual(calls.count((caller, callee)), n)

    def test_tests_for_finds_the_library_function(self):
        r = self.g.tests_for([self.LIB], module_level=False)
        self.assertIn("Codec.RoundTrip", {t["name"] for t in r["tests"]})

    def test_an_unbound_call_of_the_name_is_no_fact_of_absence(self):
        # `direct` calls `helper` of its own namespace; `with_lambda` calls its lambda, left
        # unbound: that nothing reaches `helper` from it is no fact.
        w = self.g.why("lib::inner.cc::outer::inner::with_lambda", "lib::outer.cc::outer::helper", category="calls")
        self.assertEqual(w["edges"], [])
        self.assertEqual(w["absence"]["tier"], "DERIVED")
        self.assertIn("left unbound", w["absence"]["note"])
        r = self.g.tests_for(["lib::outer.cc::outer::helper"], module_level=False)
        self.assertEqual(r["tests"], [])
        self.assertEqual(r["absence"]["tier"], "DERIVED")


if __name__ == "__main__":
    unittest.main()
