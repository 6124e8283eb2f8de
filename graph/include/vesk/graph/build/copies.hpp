// A member defined in more than one file (a platform's source and another's, an amalgamation
// beside the sources, a vendored tree held twice, an extension written once per platform) is
// one declaration with several definitions. Each definition is a node of its own: the first in
// file order keeps the qname, each other file's takes `copy_qname`. The copies answer for the
// declaration's callers, and each binds as its own file sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/graph/model.hpp"

namespace vesk::graph::copies {

// The qname with its file after " @", as a declaration copied elsewhere is named.
std::string copy_qname(std::string_view qname, std::string_view file);

// The qname of the declaration a copy answers for (its own qname before " @" when what
// follows is one of its files), or none for any other node: a name that merely holds " @"
// (a trait's method, a route's host) is no copy.
std::optional<std::string_view> copy_base(std::string_view qname, const Node& n);

// Whether two type nodes (CLASS, STRUCT or ENUM of one kind) are copies of one type held in
// several files (`separate_type_copies`): their qnames alike but for a " @file" after one or
// both. A lookup by name takes such copies as the one type, preferring `first_copy`.
bool same_type_copies(const CodeNav& nav, NodeId a, NodeId b);
// Of two such copies, the one to keep: the one that kept the plain qname, else the one of
// the smaller qname.
NodeId first_copy(const CodeNav& nav, NodeId a, NodeId b);

// The key of the parameter list a C/C++ definition's code writes after `name` (its types,
// without names, default values or namespaces, as calls into copies compare lists), or none
// where no list follows the name.
std::optional<std::string> parameter_key(std::string_view code, std::string_view name);

// The fewest and the most arguments any parameter list a C/C++ definition's code writes after
// `name` takes, defaults and "..." (a variadic, a pack) counted; 0 and UINT32_MAX where a
// list cannot be read.
struct ArgumentRange {
  uint32_t least = 0, most = UINT32_MAX;
  bool takes(uint32_t n) const { return least <= n && n <= most; }
};
ArgumentRange argument_range(const Node& n, std::string_view name);

// The keys of the parameter lists a class's code declares a member `name` with directly in
// its body and gives no body there (`void draw(int n) const;`, `Widget(Camera* c);`), each
// once; nested types' bodies aside.
std::vector<std::string> lists_without_body(std::string_view class_code, std::string_view name);

// Where each word of a class's code stands directly in its body, read in one pass, so the
// lists of many members' names cost one read of the class rather than one each. Views into
// the code, which must outlive it.
struct ClassWords {
  struct At {
    size_t pos = 0;
    char last = '{', before_last = ' ';  // the last two characters before it, outside comments and blanks
  };
  std::unordered_map<std::string_view, std::vector<At>> by_word;
};
ClassWords class_words(std::string_view class_code);
// lists_without_body over the words read once; the same keys in the same order.
std::vector<std::string> lists_without_body(std::string_view class_code, const ClassWords& words,
                                            std::string_view name);

// Before assembly, in file order: the methods a file defines under an id an earlier file
// holds take `copy_qname` in that file. A method in its class and one outside it are one
// member's declaration and body (the out-of-line pass joins them), so only two of one sort
// are two definitions: the first file of each sort keeps the id. Returns how many were
// renamed.
uint64_t separate_copies(std::vector<FileParse>& files, RepoId repo);

// Before assembly, in file order: the classes, structs and enums a file defines under an id
// an earlier file holds take `copy_qname` in that file, so each copy of a type (a header held
// in two trees, an amalgamation beside its sources) is a node of its own with its own
// members. Returns how many were renamed.
uint64_t separate_type_copies(std::vector<FileParse>& files, RepoId repo);

// Each definition of a member defined in several files is at home in its own file's module
// (a copy in the file after " @", the first in its first position's), so its bare calls and
// imports are its file's even where its type stands in another file. Returns how many homes
// were set.
uint64_t home_copies(RepoGraph& g);

struct CopyCalls {
  uint64_t nearer = 0;  // calls moved to the definition nearest their caller
  uint64_t spread = 0;  // calls added to the other definitions as near as the bound one
  uint64_t macro_named = 0;    // calls moved or added to the macro-named definition they name
  uint64_t macro_dropped = 0;  // calls through a macro naming no definition (a table read)
  bool operator==(const CopyCalls&) const = default;
};

// The argument counts of the call sites that may bind into a member defined in several
// files (by caller, row and callee name), taken before the binders consume the sites. Two
// sites of one caller, row and name that pass other counts give none.
class CallArgs {
 public:
  CallArgs() = default;
  // `more`: further callee names whose sites' counts are kept.
  CallArgs(const RepoGraph& g, const std::vector<CallSite>& calls, std::span<const std::string> more = {});
  // The count, or kArgsUnknown.
  uint16_t at(NodeId from, uint32_t line, std::string_view name) const;

 private:
  struct Site {
    NodeId from = 0;
    uint32_t line = 0, name = 0;
    bool operator==(const Site&) const = default;
  };
  struct SiteHash {
    size_t operator()(const Site& s) const noexcept {
      return std::hash<uint64_t>()(s.from ^ (uint64_t(s.line) << 32 | s.name) * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<std::string, uint32_t> names_;  // the names of members with copies, and `more`
  std::unordered_map<Site, uint16_t, SiteHash> counts_;
};

// After call binding: a call bound to any definition of a member defined in several files
// reaches the definitions nearest its caller's file (its own file's, else those sharing the
// most leading folders with it), every one of them where several are equally near; a call
// from far off reaches them all. Nearness picks only among definitions of one parameter
// list; those of other lists are overloads and stay reached, unless the call's argument
// count (from `args`, where known) is one their lists cannot take while another's can.
// `more` adds groups of definitions a language knows as one declaration's under names of
// their own (a C function declared once and defined per platform), each listed once. A
// free function's caller reaches its own file's definitions first, whatever parameters they
// write (not in Swift, whose labels name the function); in a group with a C definition every
// definition takes one list; there a caller whose file defines none of them but declares the
// function itself (`extern int main(void);`) reaches those writing the list it declares,
// nearest first, where any does. A definition named through a macro (`PRIV(name)(...)`) is
// reached only by a call giving the macro the same name, never by spreading.
// Such a declaration widens the call only within the caller's own program, where `builds`
// (each folder holding a build file, to the folders it names) shows one: the folder of the
// caller's file, its nearest build file's folder (its own or one enclosing it) and the
// folders that file names. The definitions there answer, whatever list they write; only
// where the program holds none does the call reach the writers elsewhere.
// Where `shown` is given (a caller and a definition's files: whether the caller's includes
// show that definition in a header) and some definitions are shown, only those count: a
// caller including a library's header reaches its definitions there, never those of a copy
// nearer by folder it does not include.
// Edges keep their evidence; added ones follow the drawn edges in order.
using BuildFolders = std::unordered_map<std::string, std::vector<std::string>>;
using ShownTo = std::function<bool(NodeId caller, const std::vector<std::string>& files)>;
CopyCalls spread_calls(RepoGraph& g, const CallArgs& args = {}, std::span<const std::vector<NodeId>> more = {},
                       const BuildFolders& builds = {}, const ShownTo& shown = {});

// "[copies] calls into members defined in several files: ..." or none when nothing moved.
std::optional<std::string> report(const CopyCalls& c);

}  // namespace vesk::graph::copies
