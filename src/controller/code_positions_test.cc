// The table of code positions against the controller's sources: every
// position is used at exactly one call site, the sites stand in the order of
// the table, and the numbers grow with room for each helper's calls; and
// each helper uses every position its Positions<N> declares, no more (the
// compiler holds it to that) and no fewer. A comment or a reflowed line
// changes nothing here; a new call site without its own entry, an entry out
// of order, or a helper whose count is not what it uses, fails.
#include "controller/code_positions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cuedeck {
namespace {

struct Entry {
  std::string name;
  int number;
};

const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = {
#define CUEDECK_LIST_POSITION(name, number) {#name, number},
      CUEDECK_CODE_POSITIONS(CUEDECK_LIST_POSITION)
#undef CUEDECK_LIST_POSITION
  };
  return entries;
}

// The controller's files in the order of the table's blocks.
constexpr const char* kControllerFiles[] = {"startup.cc", "service_cycle.cc", "idle_wait.cc",
                                            "screens.cc"};

std::string without_comments(const std::string& source) {
  static const std::regex comment(R"(//[^\n]*|/\*[\s\S]*?\*/)");
  return std::regex_replace(source, comment, " ");
}

std::string source_code(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return without_comments(text.str());
}

// Every at::kName in the sources, in the order they stand.
std::vector<std::string> positions_used() {
  std::vector<std::string> used;
  static const std::regex use(R"(\bat::(k\w+))");
  for (const char* file : kControllerFiles) {
    const std::string code = source_code(std::string(CUEDECK_CONTROLLER_DIR) + "/" + file);
    for (std::sregex_iterator it(code.begin(), code.end(), use), end; it != end; ++it) {
      used.push_back((*it)[1]);
    }
  }
  return used;
}

struct Helper {
  int declared = 0;
  std::set<int> used;  // offsets from the helper's first position
};

// The body of the function whose parameter list ends at `from`: from its
// opening brace to the matching closing one.
std::string body_after(const std::string& code, std::size_t from) {
  const std::size_t open = code.find('{', from);
  if (open == std::string::npos || code.find(';', from) < open) return {};  // a declaration
  int depth = 0;
  for (std::size_t i = open; i < code.size(); ++i) {
    if (code[i] == '{') ++depth;
    if (code[i] == '}' && --depth == 0) return code.substr(open, i - open + 1);
  }
  return {};
}

// The offsets a body uses of `where`: the bare name is the first position,
// where.plus<M>() the M-th after it, where.part<M, K>() K of them from M.
std::set<int> offsets_used(const std::string& body) {
  std::set<int> used;
  static const std::regex bare(R"(\bwhere\b(?!\s*\.))");
  static const std::regex plus(R"(\bwhere\s*\.\s*plus<\s*(\d+)\s*>)");
  static const std::regex part(R"(\bwhere\s*\.\s*part<\s*(\d+)\s*,\s*(\d+)\s*>)");
  if (std::regex_search(body, bare)) used.insert(0);
  for (std::sregex_iterator it(body.begin(), body.end(), plus), end; it != end; ++it) {
    used.insert(std::stoi((*it)[1]));
  }
  for (std::sregex_iterator it(body.begin(), body.end(), part), end; it != end; ++it) {
    const int first = std::stoi((*it)[1]), count = std::stoi((*it)[2]);
    for (int i = 0; i < count; ++i) used.insert(first + i);
  }
  return used;
}

// Every helper defined in the controller's sources with a Positions<N>
// parameter named `where`, by its name.
std::map<std::string, Helper> helpers() {
  std::map<std::string, Helper> found;
  static const std::regex definition(R"((\w+)\s*\([^;{)]*\bPositions<\s*(\d+)\s*>\s+where\b[^;{]*\))");
  for (const auto& file : std::filesystem::directory_iterator(CUEDECK_CONTROLLER_DIR)) {
    const std::string name = file.path().filename().string();
    if (!name.ends_with(".cc") || name.ends_with("_test.cc")) continue;
    const std::string code = source_code(file.path().string());
    for (std::sregex_iterator it(code.begin(), code.end(), definition), end; it != end; ++it) {
      const std::string body = body_after(code, static_cast<std::size_t>(it->position() + it->length()));
      if (body.empty()) continue;
      Helper& helper = found[(*it)[1]];
      helper.declared = std::stoi((*it)[2]);
      helper.used = offsets_used(body);
    }
  }
  return found;
}

TEST(CodePositions, NumbersGrowWithRoomForEachHelpersCalls) {
  ASSERT_FALSE(table().empty());
  EXPECT_GE(table().front().number, 1);
  EXPECT_LE(table().back().number + CodePosition::kHelperCalls - 1, 65535);
  for (std::size_t i = 1; i < table().size(); ++i) {
    EXPECT_GE(table()[i].number - table()[i - 1].number, CodePosition::kHelperCalls)
        << table()[i - 1].name << " and " << table()[i].name;
  }
}

TEST(CodePositions, EachIsUsedOnceInTheOrderOfTheTable) {
  std::vector<std::string> listed;
  for (const Entry& entry : table()) listed.push_back(entry.name);
  EXPECT_EQ(positions_used(), listed);
}

TEST(CodePositions, EachHelperUsesEveryPositionItDeclares) {
  const auto found = helpers();
  // The helpers of more than one call, at least, are found.
  for (const char* name : {"printed_line", "bar", "append", "advance", "select_song", "run_or_do_directly",
                           "return_to_queue"}) {
    EXPECT_TRUE(found.contains(name)) << name;
  }
  for (const auto& [name, helper] : found) {
    std::set<int> all;
    for (int i = 0; i < helper.declared; ++i) all.insert(i);
    EXPECT_EQ(helper.used, all) << name << " declares Positions<" << helper.declared << ">";
  }
}

}  // namespace
}  // namespace cuedeck
