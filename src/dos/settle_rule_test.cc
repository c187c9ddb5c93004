// The settle rule: a moment where the lease can tell that no one writes,
// the whole settle time where it cannot, and no end while a writer holds
// the file open.
#include "dos/settle_rule.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "base/unique_fd.h"
#include "dos/file_times.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Writer { none, holds_it_open, cannot_be_told };

struct SettleCase {
  const char* name;
  std::chrono::milliseconds age;  // before now; negative: ahead of the clock
  Writer writer;
  std::chrono::seconds settle_time;
  bool listed_as_still_written;
  bool still_written_for_a_move;
};

void PrintTo(const SettleCase& c, std::ostream* out) { *out << c.name; }

constexpr SettleCase kCases[] = {
    {"JustWrittenNoWriter", 10ms, Writer::none, 2s, true, true},
    {"PastTheMomentNoWriter", 300ms, Writer::none, 2s, false, false},
    {"PastTheMomentStillOpen", 300ms, Writer::holds_it_open, 2s, true, true},
    {"PausedPastTheSettleTimeStillOpen", 10s, Writer::holds_it_open, 2s, false, true},
    {"PastTheMomentNoLease", 300ms, Writer::cannot_be_told, 2s, true, true},
    {"PastTheSettleTimeNoLease", 3s, Writer::cannot_be_told, 2s, false, false},
    {"AheadOfTheClock", -1000ms, Writer::none, 2s, true, true},
    {"ZeroSettleTimeJustWritten", 0ms, Writer::holds_it_open, 0s, false, false},
};

class SettleRuleTest : public ::testing::TestWithParam<SettleCase> {
 protected:
  void SetUp() override {
    char name[] = "/tmp/cuedeck-settle-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_P(SettleRuleTest, JudgesAsTheEvidenceSays) {
  const SettleCase& c = GetParam();
  const fs::path file = folder_ / "song.mp3";
  UniqueFd writer;
  if (c.writer == Writer::cannot_be_told) {
    // No lease can be taken on what is not a regular file.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  } else {
    std::ofstream(file) << "song";
    if (c.writer == Writer::holds_it_open) writer = UniqueFd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
  }
  const std::int64_t now = wall_clock_ns();
  const std::int64_t modified = now - std::chrono::nanoseconds(c.age).count();
  EXPECT_EQ(listed_as_still_written(file, modified, c.settle_time, now), c.listed_as_still_written);
  EXPECT_EQ(still_being_written_now(file, modified, c.settle_time, now), c.still_written_for_a_move);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettleRuleTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuedeck::dos
