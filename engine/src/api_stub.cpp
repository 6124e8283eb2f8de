// Placeholder entry points until the build pipeline lands; they refuse rather than fake.
#include "vesk/engine/api.hpp"

namespace vesk::engine {

Result<BuildOutput> generate(std::string_view, bool, bool) {
  return fail("generate is not implemented yet", ErrorCode::NotImplemented);
}
Result<BuildOutput> generate_many(const std::vector<std::string>&, bool, bool) {
  return fail("generate_many is not implemented yet", ErrorCode::NotImplemented);
}
Result<graph::FileParse> parse_standalone(std::string_view, std::string_view, std::string_view) {
  return fail("parse_file_to_json is not implemented yet", ErrorCode::NotImplemented);
}

}  // namespace vesk::engine
