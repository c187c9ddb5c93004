// The table of code positions against the controller's sources: every
// position is used at exactly one call site, the sites stand in the order of
// the table, and the numbers grow with room for each helper's calls. A
// comment or a reflowed line changes nothing here; a new call site without
// its own entry, or an entry out of order, fails.
#include "controller/code_positions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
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

// Every at::kName in the sources, in the order they stand.
std::vector<std::string> positions_used() {
  std::vector<std::string> used;
  static const std::regex use(R"(\bat::(k\w+))");
  for (const char* file : kControllerFiles) {
    std::ifstream in(std::string(CUEDECK_CONTROLLER_DIR) + "/" + file);
    EXPECT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    const std::string code = without_comments(text.str());
    for (std::sregex_iterator it(code.begin(), code.end(), use), end; it != end; ++it) {
      used.push_back((*it)[1]);
    }
  }
  return used;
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

}  // namespace
}  // namespace cuedeck
