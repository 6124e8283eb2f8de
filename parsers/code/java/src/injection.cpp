// Dependency injection of annotation-driven containers: stereotypes, injected fields and
// constructors, injected record components and Lombok-generated constructors.
#include <span>

#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/module_path.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {
namespace {

// The '@' is part of each entry because these are searched for in the raw modifiers text, unlike
// the bare names that annotations_of yields.
constexpr std::string_view kStereotypes[] = {"@Service",    "@Component",     "@RestController",
                                             "@Controller", "@Repository",    "@Configuration",
                                             "@Named",      "@Singleton"};
// Used both for the modifiers of a field and for the argument text of a Lombok annotation.
constexpr std::string_view kInjectAnnotations[] = {"@Autowired", "@Inject", "@Resource"};
// Generic types that are looked through to the type they hold. They are compared with the base
// name after its package qualifier is cut off.
constexpr std::string_view kWrappers[] = {"Lazy",     "Provider",      "Optional",
                                          "Instance", "ObjectFactory", "ObjectProvider"};

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool holds_any(std::string_view text, std::span<const std::string_view> annotations) {
  for (std::string_view a : annotations)
    if (has_annotation_token(text, a)) return true;
  return false;
}

}  // namespace

// Looks for the annotation as a whole token: "@Service" is found in "@Service(\"a\")", where '('
// follows, but not in "@ServiceActivator", where a letter does. A rejected hit does not end the
// search, so a later real match still counts.
bool has_annotation_token(std::string_view text, std::string_view annotation) {
  size_t at = 0;
  while ((at = text.find(annotation, at)) != std::string_view::npos) {
    size_t end = at + annotation.size();
    // The end test has to come first, since a match that closes the text has no following
    // character to read.
    if (end == text.size() || !is_word_char(text[end])) return true;
    at += 1;
  }
  return false;
}

// Gives a view into src, so it is valid as long as the source is. The result is empty when the
// declaration has no modifiers node, and the walk over the children stops at the first one found.
std::optional<std::string_view> modifiers_text(TSNode decl, std::string_view src) {
  std::optional<std::string_view> out;
  for_each_child(decl, [&](TSNode c, TSFieldId) {
    if (kind(c) != "modifiers") return true;
    out = text(c, src);
    return false;
  });
  return out;
}

bool has_modifier_keyword(TSNode decl, std::string_view keyword) {
  bool found = false;
  for_each_child(decl, [&](TSNode c, TSFieldId) {
    if (kind(c) != "modifiers") return true;
    for_each_child(c, [&](TSNode m, TSFieldId) {
      // Keywords are anonymous nodes whose kind is their own spelling. Annotations are named
      // nodes, so the word "final" inside an annotation argument is not taken for the modifier.
      if (!ts_node_is_named(m) && kind(m) == keyword) found = true;
    });
    return false;
  });
  return found;
}

// Reduces a declared type to the simple name of the class to inject: Provider<Lazy<com.x.Foo>>
// becomes "Foo" after two wrapper passes and one qualifier cut. Nothing is returned for built-in
// types, arrays, primitives and other generics.
std::optional<std::string> injectable_type_name(TSNode type, std::string_view src) {
  // Provider<Lazy<Foo>> nests one type per wrapper: bounded by the source, no recursion.
  TSNode t = type;
  for (;;) {
    std::string_view k = kind(t);
    if (k == "type_identifier") {
      std::string_view name = text(t, src);
      if (name.empty() || is_java_builtin_type(name)) return std::nullopt;
      return std::string(name);
    }
    if (k == "scoped_type_identifier") {
      std::string_view name = text(t, src);
      if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
      // Java allows white space around the dots of a qualified name, so the part after the last
      // dot may start with some.
      name = trim_ws(name);
      if (name.empty() || is_java_builtin_type(name)) return std::nullopt;
      return std::string(name);
    }
    if (k != "generic_type") return std::nullopt;
    TSNode base = first_named_child(t);
    std::string_view base_name = text(base, src);
    if (size_t dot = base_name.rfind('.'); dot != std::string_view::npos)
      base_name = base_name.substr(dot + 1);
    base_name = trim_ws(base_name);
    bool wrapper = false;
    for (std::string_view w : kWrappers) wrapper = wrapper || w == base_name;
    // A generic that is not a listed wrapper ends the search, so List<Foo> does not count as an
    // injection of Foo.
    if (!wrapper) return std::nullopt;
    TSNode args{};
    // The first named child is the base type already read above; the search for the type arguments
    // starts after it.
    bool after_base = false;
    for_each_child(t, [&](TSNode c, TSFieldId) {
      if (!ts_node_is_named(c)) return true;
      if (!after_base) {
        after_base = true;
        return true;
      }
      if (kind(c) != "type_arguments") return true;
      args = c;
      return false;
    });
    if (!present(args)) return std::nullopt;
    std::vector<TSNode> inner;
    for_each_child(args, [&](TSNode c, TSFieldId) {
      if (ts_node_is_named(c) && !kind(c).ends_with("comment")) inner.push_back(c);
    });
    // A wrapper must hold exactly one type. A wildcard such as Provider<? extends Foo> passes this
    // test but is refused on the next pass, because its kind is none of those handled.
    if (inner.size() != 1) return std::nullopt;
    t = inner.front();
  }
}

InjectionMarks injection_marks(TSNode decl, std::string_view src, NodeId type_id, NodeId module,
                               JavaWalk& walk) {
  InjectionMarks marks;
  if (auto mods = modifiers_text(decl, src)) {
    // The stereotype has to be settled before the Lombok annotations are read, since it decides
    // whether they count by themselves.
    for (std::string_view s : kStereotypes)
      if (has_annotation_token(*mods, s)) {
        marks.stereotype = true;
        break;
      }
  }
  bool all_args = false, required_args = false;
  for (const AnnotationRef& a : annotations_of(decl, src)) {
    bool* flag = a.name == "AllArgsConstructor"        ? &all_args
                 : a.name == "RequiredArgsConstructor" ? &required_args
                                                       : nullptr;
    if (!flag) continue;
    TSNode args = field(a.node, "arguments");
    std::string_view at = present(args) ? text(args, src) : std::string_view{};
    // On a class without a stereotype, a Lombok constructor counts only if it is told to carry an
    // injecting annotation, as in @RequiredArgsConstructor(onConstructor = @__(@Autowired)).
    bool injects = present(args) && at.find("onConstructor") != std::string_view::npos &&
                   holds_any(at, kInjectAnnotations);
    *flag = *flag || injects || marks.stereotype;
  }
  // Mode 1 is an all-arguments constructor, 0 a required-arguments one and 2 none that injects. If
  // both annotations qualify, the all-arguments form wins because it covers more fields.
  // field_injection relies on these values.
  marks.lombok_mode = all_args ? 1 : required_args ? 0 : 2;
  // The components of a record are its constructor parameters, so they are recorded here from the
  // header instead of field by field.
  if (kind(decl) == "record_declaration" && (marks.lombok_mode != 2 || marks.stereotype)) {
    TSNode params = field(decl, "parameters");
    if (present(params))
      parameter_injections(params, src, type_id, module, InjectionShape::JAVA_CTOR, walk);
  }
  return marks;
}

void constructor_injection(TSNode ctor, std::string_view src, const TypeScope& scope,
                           JavaWalk& walk) {
  // With no modifiers the view is empty and matches no annotation, which leaves the stereotype as
  // the one way to qualify.
  std::string_view mods = modifiers_text(ctor, src).value_or(std::string_view{});
  InjectionShape shape;
  // Tested first so that an @Inject constructor keeps its own shape even inside a stereotype
  // class. In such a class a constructor needs no annotation at all to be taken.
  if (has_annotation_token(mods, "@Inject")) {
    shape = InjectionShape::JAVA_JSR330;
  } else if (scope.stereotype || has_annotation_token(mods, "@Autowired") ||
             has_annotation_token(mods, "@Resource")) {
    shape = InjectionShape::JAVA_CTOR;
  } else {
    return;
  }
  TSNode params = field(ctor, "parameters");
  if (present(params)) parameter_injections(params, src, scope.id, scope.module, shape, walk);
}

void field_injection(TSNode decl, std::string_view src, const TypeScope& scope,
                     JavaWalk& walk) {
  TSNode type = field(decl, "type");
  // A directly annotated field counts whatever the Lombok mode is. It is recorded before the
  // Lombok step, so if both apply the JAVA_FIELD shape is kept and the second record is dropped as
  // a duplicate.
  if (auto mods = modifiers_text(decl, src); mods && holds_any(*mods, kInjectAnnotations)) {
    if (present(type))
      if (auto name = injectable_type_name(type, src))
        record_injection(scope.id, scope.module, *name, InjectionShape::JAVA_FIELD, row(type),
                         walk);
  }
  // Static fields are not parameters of a Lombok constructor, and mode 2 means there is no such
  // constructor to consider.
  if (scope.lombok_mode == 2 || has_modifier_keyword(decl, "static")) return;
  const bool is_final = has_modifier_keyword(decl, "final");
  bool non_null = false;
  for (const AnnotationRef& a : annotations_of(decl, src)) non_null = non_null || eq_ignore_ascii_case_long(a.name, "nonnull");
  for (TSNode d : field_children(decl, "declarator")) {
    TSNode name = field(d, "name");
    // Lombok leaves fields whose name starts with '$' out of the constructors it generates.
    if (!present(name) || text(name, src).starts_with('$')) continue;
    const bool has_value = present(field(d, "value"));
    // "final Foo a;" is taken in both modes and "Foo a;" only with all arguments. "final Foo a =
    // new Foo();" is taken in neither, as it already has its value. A non-null field without an
    // initializer counts as required even when it is not final.
    const bool taken = scope.lombok_mode == 1 ? !(is_final && has_value)
                                              : ((is_final || non_null) && !has_value);
    if (!taken) continue;
    if (present(type))
      if (auto t = injectable_type_name(type, src))
        record_injection(scope.id, scope.module, *t, InjectionShape::JAVA_LOMBOK, row(type), walk);
    // All declarators of the declaration share one type, so the first one taken is enough: "final
    // Foo a, b;" gives a single reference.
    return;
  }
}

}  // namespace vesk::parsers::code::java
