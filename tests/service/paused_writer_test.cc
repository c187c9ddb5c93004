// An upload whose writer pauses for longer than the settle time, while
// the real service waits idle for songs: it is taken in only once its
// writer has closed it, and plays whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "support/service_drive.h"
#include "support/program_in_terminal.h"
#include "support/test_song.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

bool write_part(int fd, std::string_view part) {
  return ::write(fd, part.data(), part.size()) == static_cast<ssize_t>(part.size());
}

TEST(PausedWriter, AnUploadStillOpenForWritingWaitsForItsWriter) {
  ServiceDrive drive;
  drive.write(drive.service() / "intro.dat", test_song("INTRO"));
  auto environment = drive.environment(false, 0);
  for (auto& variable : environment) {
    if (variable.starts_with("CUEDECK_SETTLE_SECONDS=")) variable = "CUEDECK_SETTLE_SECONDS=1";
  }
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string());
  ASSERT_TRUE(term.wait_for_text(8, "Press Q to terminate", 30s)) << term.output();

  const std::string song = test_song("slow");
  UniqueFd writer(::open((drive.upload() / "slow.mp3").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_TRUE(writer.valid());
  ASSERT_TRUE(write_part(writer.get(), std::string_view(song).substr(0, song.size() / 2)));
  // Three settle times and more than two idle intakes, the writer silent.
  term.pump(3500ms);
  EXPECT_EQ(drive.plays().size(), 1u) << "only the intro has played";
  ASSERT_TRUE(write_part(writer.get(), std::string_view(song).substr(song.size() / 2)));
  writer.reset();

  ASSERT_TRUE(term.wait_until([&] { return drive.plays().size() == 2; }, 30s)) << term.output();
  ASSERT_TRUE(term.wait_for_text(8, "Press Q to terminate", 30s)) << term.output();
  term.type("q");
  EXPECT_EQ(term.wait_exit(10s), 0);
  EXPECT_EQ(drive.plays(), (std::vector<std::string>{"intro.dat|INTRO", "c:\\mp3serv\\playing\\playing.mp3|slow"}));
}

}  // namespace
}  // namespace cuedeck::testing
