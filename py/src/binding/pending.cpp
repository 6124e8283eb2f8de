// The functions and methods whose engines are not built yet. Each still binds, converts and
// checks its arguments exactly as it will once its engine exists, then raises
// NotImplementedError naming itself: nothing returns a made-up answer.
#include <charconv>
#include <cmath>
#include <utility>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::py {
namespace {

using enum Conv;
using Check = Status (*)(const Values&);

struct PendingRow {
  Sig sig;
  bool noargs = false;
  bool exclusive = false;       // borrows the PyGraph exclusively
  Check check = nullptr;        // this layer's value checks, run after conversion
};

using vesk::text::iequals;

// ---- value checks (parameter indexes follow the signature tables below) ----

template <size_t Dir>
Status check_direction(const Values& v) {
  if (!v[Dir].given) return {};
  if (auto d = parse_direction(v[Dir].text); !d) return std::unexpected(d.error());
  return {};
}

// ---- signatures ----

constexpr Param kContractBreaks[] = {{"repo_path", Text},
                                     {"base", Text, "\"HEAD\""},
                                     {"avro", Text, "\"backward\""},
                                     {"breaking_only", Bool, "False"},
                                     {"with_repos", OptTexts, "None"}};

constexpr Sig fn(const char* name, std::span<const Param> p) { return Sig{name, p, false}; }
constexpr Sig me(const char* name, std::span<const Param> p = {}) { return Sig{name, p, true}; }

constexpr PendingRow kPending[] = {
    // Module functions.
    {fn("contract_breaks_vs_rev", kContractBreaks)},
    // PyGraph methods.
    {me("contracts"), true},
    {me("contract_fields"), true},
};
constexpr size_t kPendingCount = std::size(kPending);

PyObject* run_pending(const PendingRow& row, PyObject* self, PyObject* const* args, Py_ssize_t n,
                      PyObject* kwnames) {
  GraphBorrow borrow;
  if (row.sig.method && !borrow_graph(self, row.exclusive, borrow)) return nullptr;
  Values v;
  if (!row.noargs && !convert_args(row.sig, args, n, kwnames, v)) return nullptr;
  if (row.check) {
    if (auto st = row.check(v); !st) return raise_error(st.error());
  }
  return raise_pending(row.sig.method ? std::string("PyGraph.") + row.sig.name : row.sig.name);
}

template <size_t I>
PyObject* pending_fast(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kwnames) {
  return run_pending(kPending[I], self, args, n, kwnames);
}
template <size_t I>
PyObject* pending_noargs(PyObject* self) {
  return run_pending(kPending[I], self, nullptr, 0, nullptr);
}

template <size_t... I>
std::array<Callable, kPendingCount> make_rows(std::index_sequence<I...>) {
  return {Callable{kPending[I].sig,
                   kPending[I].noargs ? noargs_slot<pending_noargs<I>>() : fast_slot<pending_fast<I>>(),
                   kPending[I].noargs ? METH_NOARGS : METH_FASTCALL | METH_KEYWORDS,
                   "Not available in this build yet."}...};
}

}  // namespace

std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::span<const Callable> pending_callables() {
  static const auto rows = make_rows(std::make_index_sequence<kPendingCount>());
  return rows;
}

}  // namespace vesk::py
