// The folders of src/ are layers: a file includes headers of its own folder
// and of the folders below it, never above. Read from the sources
// themselves, so that an upward include fails here before it tangles the
// libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// Layer of every folder, bottom first (doc/ARCHITECTURE.md draws them).
const std::map<std::string, int> layer_of = {
    {"base", 0},  {"sequence", 1}, {"scoring", 1}, {"seed", 2},   {"align", 3},
    {"group", 4}, {"sort", 4},     {"output", 4},  {"driver", 5},
};

struct Include {
  std::string file;  // relative to src/
  std::string from;  // folder of the file
  std::string to;    // folder of the header
};

std::vector<Include> project_includes() {
  const std::filesystem::path src = std::filesystem::path(LUMO_SOURCE_DIR) / "src";
  const std::regex include_line(R"re(^\s*#\s*include\s*"([a-z_]+)/[^"]+")re");
  std::vector<Include> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string relative = std::filesystem::relative(entry.path(), src).string();
    const std::string from = relative.substr(0, relative.find('/'));
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, include_line)) out.push_back({relative, from, m[1].str()});
  }
  return out;
}

// Why an include breaks the layers, or "" when it keeps them.
std::string layering_fault(const Include& inc) {
  const auto from = layer_of.find(inc.from);
  const auto to = layer_of.find(inc.to);
  if (from == layer_of.end()) return "folder " + inc.from + " has no layer";
  if (to == layer_of.end()) return "folder " + inc.to + " has no layer";
  if (inc.from == inc.to || to->second < from->second) return "";
  return inc.file + " includes a header of " + inc.to + ", " +
         (to->second > from->second ? "a layer above" : "a folder of its own layer");
}

TEST(Layering, EveryIncludeGoesDownwards) {
  const std::vector<Include> includes = project_includes();
  ASSERT_GT(includes.size(), 100u) << "the sources were not found under " << LUMO_SOURCE_DIR;
  for (const Include& inc : includes) EXPECT_EQ(layering_fault(inc), "");
}

// The rule itself, on includes made up for the purpose.
TEST(Layering, TheRuleRefusesUpwardAndSidewaysIncludes) {
  const struct {
    Include include;
    bool keeps;
  } cases[] = {
      {{"seed/x.cpp", "seed", "seed"}, true},         {{"seed/x.cpp", "seed", "base"}, true},
      {{"driver/x.cpp", "driver", "output"}, true},   {{"sort/x.cpp", "sort", "align"}, true},
      {{"seed/x.cpp", "seed", "align"}, false},       {{"base/x.h", "base", "sequence"}, false},
      {{"output/x.cpp", "output", "sort"}, false},    {{"sort/x.cpp", "sort", "output"}, false},
      {{"group/x.cpp", "group", "sort"}, false},      {{"scoring/x.cpp", "scoring", "sequence"}, false},
      {{"align/x.cpp", "align", "driver"}, false},    {{"tools/x.cpp", "tools", "base"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(layering_fault(c.include).empty(), c.keeps) << c.include.file << " -> " << c.include.to;
}

}  // namespace
