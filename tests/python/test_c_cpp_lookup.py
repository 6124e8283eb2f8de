"""C++ calls found by name lookup: a declaration whose body sits in an implementation header
the declaring header includes, a class beside an alias of an outside type, a using-directive
naming a namespace alias, a parameter list written as a macro, and a local that hides a
function only inside its block and after its declaration."""
import json
import os
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "c_cpp")
CATEGORIES = dict(vesk_py.category_names())

# (fixture, caller, callee, how many calls)
CASES = [
    # Bodies in `impl/x_inl.hpp`, `x-inl.h` and `impl/x.ipp`, declared behind a macro.
    ("split_bodies", "include::L::impl::Val_inl.hpp::L::detail::check_path",
     "include::L::impl::Enc_inl.hpp::L::detail::to_path", 1),
    ("split_bodies", "include::L::impl::Val_inl.hpp::L::detail::check_path",
     "include::L::impl::Enc_inl.hpp::L::detail::narrow", 1),
    ("split_bodies", "logx::sinks::sink-inl.h::logx::sinks::should_log", "logx::logx-inl.h::logx::level", 1),
    ("split_bodies", "logx::sinks::sink-inl.h::logx::sinks::quiet", "logx::logx-inl.h::logx::set_level", 1),
    ("split_bodies", "include::net::detail::impl::reactor.ipp::net::detail::socket_ops::close_all",
     "include::net::detail::impl::socket_ops.ipp::net::detail::socket_ops::close", 1),
    ("split_bodies", "include::net::detail::impl::reactor.ipp::net::detail::socket_ops::close_all",
     "include::net::detail::impl::socket_ops.ipp::net::detail::socket_ops::shutdown", 1),
    # `using SourceLocation = std::source_location;` in one branch, the class in the other.
    ("alias_beside_class", "absl::log_internal::LogMessage::AtLocation", "absl::SourceLocation::line", 1),
    ("alias_beside_class", "absl::log_internal::LogMessage::AtLocation", "absl::SourceLocation::file_name", 1),
    ("alias_beside_class", "absl::log::format.cc::Outside", "absl::SourceLocation::line", 1),
    ("alias_beside_class", "absl::log::format.cc::absl::Format", "absl::SourceLocation::line", 1),
    # `namespace sml = boost::sml; using namespace sml;`
    ("alias_directive", "example::hello.cpp::hello::operator()",
     "include::boost::sml.hpp::boost::sml::make_transition_table", 1),
    ("alias_directive", "example::hello.cpp::main", "include::boost::sml.hpp::boost::sml::make_transition_table", 1),
    ("alias_directive", "example::hello.cpp::app::run",
     "include::boost::sml.hpp::boost::sml::make_transition_table", 1),
    # An alias the caller's file neither holds nor includes opens nothing.
    ("alias_directive", "example::unaliased.cpp::other",
     "include::boost::sml.hpp::boost::sml::make_transition_table", 0),
    # `int packed(ENC_PARAMS)` takes any count; the lambda named helper hides the function
    # only inside its block.
    ("macro_params", "enc.cc::use", "enc.cc::packed", 1),
    ("macro_params", "enc.cc::shadow", "enc.cc::helper", 2),
]


def calls_of(g):
    qname = {n["id"]: n["qname"] for n in json.loads(g.nodes_json())}
    return [(qname.get(e["from"]), qname.get(e["to"])) for e in json.loads(g.edges_json())
            if CATEGORIES[e["category"]] == "CALLS"]


class LookupTest(unittest.TestCase):
    def test_calls_reach_their_definitions(self):
        calls = {}
        for fixture, caller, callee, n in CASES:
            if fixture not in calls:
                calls[fixture] = calls_of(vesk_py.generate(os.path.join(FIXTURES, fixture), overlay=False))
            with self.subTest(fixture=fixture, caller=caller, callee=callee):
                self.assertEqual(calls[fixture].count((caller, callee)), n)


if __name__ == "__main__":
    unittest.main()
