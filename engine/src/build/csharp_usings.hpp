// The global usings of each C# project: the `global using` directives of any of its files and
// the `<Using Include="…"/>` items of its project file (or of the Directory.Build.props above
// it), which the compiler applies to every file of the project.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build/walk_records.hpp"

namespace vesk::engine::build {

// The C# project of a file: the deepest .NET project root enclosing it (the folder of its
// nearest project file), "" for the repository root or none.
std::string_view csharp_project_of(std::string_view path, std::span<const ProjectRootEntry> projects);

// Per project folder ("" for files of no project), its global usings written as directives,
// one a line ("global using Grpc.Core;\n"), whatever blanks the source parts the words with.
std::unordered_map<std::string, std::string> project_global_usings(
    const std::vector<WalkedFile>& files, std::span<const ProjectRootEntry> projects);

// The `<Using …/>` items of an MSBuild file as directives ("global using X;\n", with
// `static` or `Alias = ` where the item says so); items in XML comments and `Remove` items
// give none.
std::string msbuild_usings(std::string_view xml);

}  // namespace vesk::engine::build
