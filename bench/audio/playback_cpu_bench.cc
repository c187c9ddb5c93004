// What playing costs, per minute of audio, at a private sound server: songs
// played one after another by `mp3` with levelling on (each song measured
// once, as it is either before it starts or while the one before it plays),
// by `mp3` with levelling off, and by a loop of Debian's mpg123, in the same
// run. `mp3`'s figure counts its audio relay too, which plays for it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/audio/sound_server.h"
#include "support/temp_folder.h"
#include "support/tone_songs.h"

using namespace cuedeck::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kSongs = 2;
// The variants take turns, round after round, and each gives its median:
// the machine's load drifts over minutes.
constexpr int kRounds = 3;
constexpr double kSongSeconds = 10;
constexpr const char* kLoopPlayer = "/usr/bin/mpg123";

// A failed run (-1) sorts first and so shows in the median only when
// most runs failed.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// One program to its end: its CPU (user + system, its threads and children).
double run_cpu(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args, e = env;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// The CPU a running process has used so far, from /proc.
double process_cpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The songs one after another; for `mp3`, its relay's CPU added once the
// last song has played out, and the relay ended, so each variant starts one.
double play_all(SoundServer& sound, const std::vector<std::string>& songs, const std::string& player,
                const std::vector<std::string>& player_args, const std::vector<std::string>& env) {
  double cpu = 0;
  for (const auto& song : songs) {
    std::vector<std::string> args = {player};
    args.insert(args.end(), player_args.begin(), player_args.end());
    args.push_back(song);
    const double one = run_cpu(args, env);
    if (one < 0) return -1;
    cpu += one;
  }
  std::this_thread::sleep_for(500ms);  // the relay's tail
  for (const pid_t relay : sound.relay_pids()) cpu += process_cpu(relay);
  sound.end_relays();
  return cpu;
}

}  // namespace

// argv[1]: the programs' folder; argv[2], when given: another build's, whose
// `mp3` is played levelled in the same rounds, for a before and after.
int main(int argc, char** argv) {
  const std::string bin = cuedeck::testing::bench_programs_folder(argc, argv, CUEDECK_BIN_DIR).string();
  const std::string other_bin = argc > 2 ? argv[2] : "";
  std::printf("Playback CPU per minute of audio at a PulseAudio null sink (%s)\n", bin.c_str());
  if (::access(kLoopPlayer, X_OK) != 0) {
    std::printf("  skipped: %s is not installed\n", kLoopPlayer);
    return 0;
  }
  SoundServer sound;
  if (!sound.problem().empty()) {
    std::printf("  skipped: %s\n", sound.problem().c_str());
    return 0;
  }
  TempFolder folder("cuedeck-playback-bench");
  std::vector<std::string> songs;
  for (int i = 0; i < kSongs; ++i) {
    const auto song = folder.path() / ("song" + std::to_string(i) + ".mp3");
    if (!make_tone_song(song, std::to_string(kSongSeconds), 300 + 100 * i)) {
      std::printf("  skipped: the songs could not be made (lame)\n");
      return 0;
    }
    songs.push_back(song.string());
  }
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + folder.path().string(),
                                  "CUEDECK_DRIVE_C=" + folder.path().string()};
  for (const auto& e : sound.client_environment()) env.push_back(e);
  std::vector<std::string> off = env;
  off.push_back("CUEDECK_LOUDNESS=off");

  const double minutes = kSongs * kSongSeconds / 60;
  std::vector<double> levelled_runs, plain_runs, loop_runs, other_runs;
  for (int round = 0; round < kRounds; ++round) {
    // Each round measures every song again, as a song is measured once in
    // its life in the queue: the loudness kept with it from the last round
    // is dropped.
    for (const auto& song : songs) ::removexattr(song.c_str(), "user.cuedeck.loudness");
    levelled_runs.push_back(play_all(sound, songs, bin + "/mp3", {}, env) / minutes);
    plain_runs.push_back(play_all(sound, songs, bin + "/mp3", {}, off) / minutes);
    loop_runs.push_back(play_all(sound, songs, kLoopPlayer, {"-q", "-o", "pulse"}, env) / minutes);
    if (!other_bin.empty()) {
      for (const auto& song : songs) ::removexattr(song.c_str(), "user.cuedeck.loudness");
      other_runs.push_back(play_all(sound, songs, other_bin + "/mp3", {}, env) / minutes);
    }
  }
  const double levelled = median(levelled_runs), plain = median(plain_runs), loop = median(loop_runs);
  if (levelled < 0 || plain < 0 || loop <= 0) {
    std::printf("  a player failed\n");
    return 1;
  }
  std::printf("  mp3 levelled %.3f s, levelling off %.3f s, an mpg123 loop %.3f s per audio minute (medians of %d)\n",
              levelled, plain, loop, kRounds);
  std::printf("  levelled against the mpg123 loop: %.2fx (goal <= 1.6x); levelling off: %.2fx\n", levelled / loop,
              plain / loop);
  if (!other_runs.empty()) {
    const double other = median(other_runs);
    std::printf("  %s/mp3 levelled, same rounds: %.3f s per audio minute, %.2fx the loop\n", other_bin.c_str(), other,
                other / loop);
  }
  return 0;
}
