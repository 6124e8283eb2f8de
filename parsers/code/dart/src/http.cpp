// Outgoing HTTP requests in Dart bodies.
#include "dart.hpp"

namespace vesk::parsers::code::dart {

void http_client_call(TSNode node, NodeId caller, FileCtx& f) {
  (void)node, (void)caller, (void)f;
}

}  // namespace vesk::parsers::code::dart
