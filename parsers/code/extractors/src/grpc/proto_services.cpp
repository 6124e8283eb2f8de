// Proto service definitions read line by line: package, three language options, services and
// their rpcs (streams included), then the GRPC_SERVICE and METHOD nodes of the file and the
// known-service summaries the cross-file passes look for.
#include <fmt/format.h>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::grpc {
namespace {


// Cuts at the first // outside double quotes, so a quoted value such as "a//b" stays whole.
std::string_view cut_comment(std::string_view line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') in_string = !in_string;
    else if (!in_string && line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/')
      return line.substr(0, i);
  }
  return line;
}

// Trims on both sides of the stripping, so that "acme.v1 ;" gives acme.v1 with no blank left over.
std::string_view strip_semicolons(std::string_view s) {
  s = vesk::text::trim(s);
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  return vesk::text::trim(s);
}

}  // namespace

// The blank after the keyword is required: "stream Note" gives true and Note, while a type called
// streamNote is an ordinary message. The cut of 7 is the length of the keyword and its blank.
std::pair<bool, std::string> parse_stream_type(std::string_view type) {
  std::string_view t = vesk::text::trim(type);
  if (t.starts_with("stream ")) return {true, std::string(vesk::text::trim(t.substr(7)))};
  return {false, std::string(t)};
}

// Keeps at most one open service and counts braces to find its end. Line numbers are zero-based,
// and a final newline does not add a line.
ProtoFile read_proto_text(std::string_view text, graph::NodeId file_node) {
  ProtoFile f;
  std::optional<ProtoService> open;
  int depth = 0;
  // Tells depth 0 before the first brace from depth 0 after the last, so a service whose "{"
  // stands on a later line is not closed early.
  bool opened = false;
  uint32_t index = 0;
  // Must be called only while a service is open; it moves that service out and resets the brace
  // state for the next.
  auto close = [&](uint32_t end) {
    open->end_line = end;
    f.services.push_back(std::move(*open));
    open.reset();
    depth = 0;
    opened = false;
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view raw = text.substr(start, nl == npos ? npos : nl - start);
    start = nl == npos ? text.size() : nl + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view code = cut_comment(raw);
    std::string_view line = vesk::text::trim(code);
    if (line.starts_with("package ")) {
      auto v = strip_semicolons(line.substr(8));
      // The first package statement wins, whereas for the options below a later non-empty value
      // replaces an earlier one.
      if (!v.empty() && !f.package) f.package = std::string(v);
    } else if (line.starts_with("option ") && line.find('=') != npos) {
      size_t eq = line.find('=');
      auto key = vesk::text::trim(line.substr(7, eq - 7));
      // Semicolons go before quotes. From "a/b;c"; the outer semicolon is removed, then the
      // quotes, leaving a/b;c with the inner one intact.
      auto v = strip_semicolons(line.substr(eq + 1));
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      if (!v.empty()) {
        if (key == "go_package") f.go_package = std::string(v);
        else if (key == "java_package") f.java_package = std::string(v);
        else if (key == "csharp_namespace") f.csharp_namespace = std::string(v);
      }
    } else if (line.starts_with("service ")) {
      // A new service while another is open ends the earlier one on the preceding line. The zero
      // check keeps the unsigned index from wrapping.
      if (open) close(index == 0 ? 0 : index - 1);
      auto rest = line.substr(8);
      auto name = vesk::text::trim(rest.substr(0, rest.find('{')));
      if (!name.empty()) {
        // The end line starts equal to the start line and is set when the service closes.
        open = ProtoService{std::string(name), {}, {}, file_node, index, index};
        depth = 0;
        opened = false;
      }
    } else if (open && line.starts_with("rpc ")) {
      auto rest = line.substr(4);
      ProtoMethod m;
      m.line = index;
      size_t lp = rest.find('(');
      if (lp == npos) {
        // With no parenthesis on the line the rpc is kept by name alone, with its types empty.
        m.name = std::string(strip_semicolons(rest));
      } else {
        m.name = std::string(vesk::text::trim(rest.substr(0, lp)));
        size_t rp = rest.find(')', lp + 1);
        if (rp != npos) {
          std::tie(m.request_stream, m.request_type) =
              parse_stream_type(rest.substr(lp + 1, rp - lp - 1));
          // Each search depends on the one before, and a miss is passed on as npos, so an
          // incomplete signature keeps its request type and leaves the response empty.
          size_t ret = rest.find("returns", rp + 1);
          size_t lp2 = ret == npos ? npos : rest.find('(', ret);
          size_t rp2 = lp2 == npos ? npos : rest.find(')', lp2 + 1);
          if (rp2 != npos)
            std::tie(m.response_stream, m.response_type) =
                parse_stream_type(rest.substr(lp2 + 1, rp2 - lp2 - 1));
        }
      }
      if (!m.name.empty()) {
        // Both lists get the name together, so they stay equal in length and order.
        open->method_names.push_back(m.name);
        open->methods.push_back(std::move(m));
      }
    }
    if (open) {
      // Braces are counted after the line is interpreted, so the "{" of a service line belongs to
      // the service just opened. An rpc ending in {} goes from 1 to 2 and back, and only the
      // service's own "}" reaches 0. Comments are already cut, so their braces do not count.
      for (char c : code) {
        if (c == '{') {
          ++depth;
          opened = true;
        } else if (c == '}') {
          --depth;
        }
      }
      if (opened && depth < 1) close(index);
    }
    ++index;
  }
  // A service still open at the end of the text is kept and ends on the last line.
  if (open) close(index == 0 ? 0 : index - 1);
  f.line_count = index;
  return f;
}

// Doubled braces are literal braces to fmt. The path is escaped because it is placed inside a JSON
// string.
graph::Cell position_cell(std::string_view path, uint32_t start, uint32_t end) {
  return graph::json_cell(graph::CellType::POSITION,
                          fmt::format("{{\"file\":\"{}\",\"start_line\":{},\"end_line\":{}}}",
                                      json_escape(path), start, end));
}

// Gives nothing when no field is set, so that the caller adds no RPC_PACKAGE cell at all.
std::optional<std::string> package_json(const ProtoFile& f) {
  std::string members;
  auto add = [&](std::string_view key, const std::optional<std::string>& v) {
    if (!v) return;
    members += fmt::format("{}\"{}\":\"{}\"", members.empty() ? "" : ",", key, json_escape(*v));
  };
  add("package", f.package);
  add("go_package", f.go_package);
  add("java_package", f.java_package);
  add("csharp_namespace", f.csharp_namespace);
  if (members.empty()) return std::nullopt;
  return "{" + members + "}";
}

// Ids come from qualified names: service Echo in package acme.v1 is grpc:acme.v1.Echo and its rpc
// Say is grpc:acme.v1.Echo::Say. Each method is defined under its service and linked from it by a
// DEFINES edge.
ProtoExtraction extract_proto_services(std::string_view text, std::string_view path,
                                       graph::NodeId file_node, graph::RepoId repo) {
  ProtoFile f = read_proto_text(text, file_node);
  ProtoExtraction out;
  auto pkg = package_json(f);
  for (const auto& s : f.services) {
    std::string qname = f.package ? fmt::format("grpc:{}.{}", *f.package, s.name)
                                  : fmt::format("grpc:{}", s.name);
    graph::NodeId id = graph::node_id(repo, graph::NodeKind::GRPC_SERVICE, qname);
    graph::Node node{id, repo, graph::Confidence::Strong, {}};
    node.cells.push_back(graph::text_cell(
        graph::CellType::INTENT,
        fmt::format("gRPC service {} with {} methods", s.name, s.method_names.size())));
    node.cells.push_back(position_cell(path, s.start_line, s.end_line));
    if (pkg) node.cells.push_back(graph::json_cell(graph::CellType::RPC_PACKAGE, *pkg));
    out.nodes.push_back(std::move(node));
    graph::define(out.nav, id, s.name, qname, graph::NodeKind::GRPC_SERVICE, file_node);
    for (const auto& m : s.methods) {
      std::string mq = fmt::format("{}::{}", qname, m.name);
      graph::NodeId mid = graph::node_id(repo, graph::NodeKind::METHOD, mq);
      graph::Node mn{mid, repo, graph::Confidence::Strong, {}};
      mn.cells.push_back(position_cell(path, m.line, m.line));
      mn.cells.push_back(graph::text_cell(
          graph::CellType::INTENT,
          fmt::format("rpc {}({}{}) returns ({}{})", m.name, m.request_stream ? "stream " : "",
                      m.request_type, m.response_stream ? "stream " : "", m.response_type)));
      out.nodes.push_back(std::move(mn));
      graph::define(out.nav, mid, m.name, mq, graph::NodeKind::METHOD, id);
      out.edges.push_back(
          graph::Edge{id, mid, graph::EdgeCategory::DEFINES, graph::Confidence::Strong, {}});
      ++out.method_count;
    }
  }
  // An empty file gets the range 0 to 0, since subtracting from a zero count would wrap.
  out.file_cells.push_back(position_cell(path, 0, f.line_count == 0 ? 0 : f.line_count - 1));
  out.service_count = f.services.size();
  // The package is moved out last, because the names built above still read it.
  out.package = std::move(f.package);
  return out;
}

std::vector<ProtoServiceSummary> proto_method_index(std::string_view text) {
  // The summaries carry no file node, so the 0 passed here never reaches the result.
  ProtoFile f = read_proto_text(text, 0);
  std::vector<ProtoServiceSummary> out;
  // Names are moved out of each service, but the package and options are copied, as all services
  // of the file share them.
  for (auto& s : f.services)
    out.push_back({std::move(s.name), std::move(s.method_names), f.package, f.go_package,
                   f.java_package, f.csharp_namespace});
  return out;
}

}  // namespace vesk::parsers::code::extractors::grpc
