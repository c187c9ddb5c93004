// The temporary drive: a TempFolder, removed with all it holds when the
// owner goes unless it is kept.
#include "crash_drive.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "crash_song.h"

namespace cuedeck::testing {

CrashDrive::CrashDrive(std::filesystem::path bin_dir, std::filesystem::path player_dir)
    : bin_dir_(std::move(bin_dir)), player_dir_(std::move(player_dir)) {
  std::filesystem::create_directories(upload());
  std::filesystem::create_directories(playing());
  write_file(service() / "intro.dat", song_content(kIntroId, 512));
}

std::vector<std::string> CrashDrive::environment() const {
  std::vector<std::string> entries = {
      "CUEDECK_DRIVE_C=" + root().string(),
      "COMSPEC=" + program("cuedeck-cmd").string(),
      "PATH=" + player_dir_.string() + ":/usr/bin:/bin",
      "HOME=" + base_.string(),
      "CUEDECK_SETTLE_SECONDS=0",
      "CUEDECK_AUDIO=null",
      "CRASH_EVENTS_LOG=" + events_log().string(),
  };
  // A sanitizer build keeps the options it was run with.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  return entries;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace cuedeck::testing
