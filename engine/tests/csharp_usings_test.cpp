// The global usings of C# projects: directives parted by any blank C# allows, the `<Using>`
// items of project files and of the Directory.Build.props above them.
#include <gtest/gtest.h>

#include "build/csharp_usings.hpp"

namespace {

using vesk::engine::ProjectRootEntry;
using vesk::engine::WalkedFile;

// Turns MSBuild Using items and C# global using directives into one text of "global using" lines
// per project and compares that text exactly. The first test gives msbuild_usings bare XML; the
// second gives project_global_usings a set of files and project roots and looks the results up by
// project path.
TEST(CSharpUsings, ProjectFileItems) {
  struct Case {
    const char* name;
    const char* xml;
    const char* want;
  };
  // A semicolon list gives one trimmed line per name. Commented-out items, Remove, the look-alike
  // elements UsingTask and Usings, and the unexpanded $(Ns) give none.
  constexpr Case kCases[] = {
      {"an item", "<ItemGroup>\n  <Using Include=\"Grpc.Core\" />\n</ItemGroup>", "global using Grpc.Core;\n"},
      {"static, aliased, single quotes, a list",
       "<Using Include='System.Math' Static='True'/><Using Include=\"A.B\" Alias=\"AB\"></Using>"
       "<Using Include=\"X; Y\" />",
       "global using static System.Math;\nglobal using AB = A.B;\nglobal using X;\nglobal using Y;\n"},
      {"comments, removals, other elements and properties",
       "<!-- <Using Include=\"Grpc.Core\" /> --><Using Remove=\"System\" /><UsingTask TaskName=\"T\" />"
       "<Usings>x</Usings><Using Include=\"$(Ns)\" />",
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vesk::engine::build::msbuild_usings(c.xml), c.want);
  }
}

TEST(CSharpUsings, EveryFormCountsForTheWholeProject) {
  auto file = [](std::string path, std::string text) { return vesk::engine::walked_file(std::move(path), std::move(text)); };
  std::vector<WalkedFile> files;
  // Opens with a UTF-8 byte order mark and parts the words with U+00A0. The plain using applies to
  // its own file only and must not show up.
  files.push_back(file("b/GlobalUsings.cs", "\xEF\xBB\xBFglobal\xC2\xA0using\xC2\xA0Grpc.Core;\nusing System;\n"));
  files.push_back(file("c/C.csproj", "<Project><ItemGroup><Using Include=\"Grpc.Core\" /></ItemGroup></Project>"));
  files.push_back(file("src/Directory.Build.props", "<Project><ItemGroup><Using Include=\"Shared\" /></ItemGroup></Project>"));
  files.push_back(file("src/d/Directory.Build.props", "<Project><ItemGroup><Using Include=\"Near\" /></ItemGroup></Project>"));
  std::vector<ProjectRootEntry> projects;
  // src/e has no file of its own and takes the props from src; src/d stops at its nearer one and
  // does not get Shared.
  for (const char* p : {"b", "c", "src/d", "src/e"}) {
    ProjectRootEntry e;
    e.path = p;
    e.ecosystem = "dotnet";
    projects.push_back(e);
  }
  auto usings = vesk::engine::build::project_global_usings(files, projects);
  EXPECT_EQ(usings["b"], "global using Grpc.Core;\n");
  EXPECT_EQ(usings["c"], "global using Grpc.Core;\n");
  EXPECT_EQ(usings["src/d"], "global using Near;\n");
  EXPECT_EQ(usings["src/e"], "global using Shared;\n");
  // The deepest project directory above the file owns it.
  EXPECT_EQ(vesk::engine::build::csharp_project_of("src/d/x/F.cs", projects), "src/d");
}

}  // namespace
