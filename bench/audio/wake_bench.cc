// How fast the real service reacts to an upload, as heard at a private
// sound server, with its default settle time: ten songs closed in the
// upload folder of an idle jukebox, from each close to its first sound;
// and five songs closed 0.5 s before the playing one ends, with the
// silence heard between the two.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/audio/sound_server.h"
#include "support/audio/tone_recording.h"
#include "support/program_in_terminal.h"
#include "support/program_run.h"
#include "support/service_drive.h"
#include "support/tone_songs.h"
#include "words/history_texts.h"

using namespace cuedeck::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kRate = 44100;
constexpr int kIdleWakes = 10;
constexpr int kFollows = 5;
constexpr auto kLeadSong = 2s;
constexpr auto kClosedBeforeEnd = 500ms;

// Tones the recording tells apart: half periods three samples apart, as
// it tells tones by their half periods to a sample either way.
int tone_frequency(int k) { return static_cast<int>(kRate / (2 * (21 + 3 * k))); }

double ms_of(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string file_content(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Written and closed under its final name, as a plain copy does; the time
// of the close.
Clock::time_point upload(const std::string& content, const std::filesystem::path& to) {
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!::write(fd, content.data(), content.size());
    ::close(fd);
  }
  return Clock::now();
}

long history_lines_with(const ServiceDrive& drive, std::string_view message) {
  const auto lines = drive.history();
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(message) != std::string::npos; });
}

struct Tones {
  std::vector<ExpectedTone> expected;
  std::vector<std::string> contents;  // each tone's song file
  int add(ServiceDrive& drive, const std::string& seconds, int frequency) {
    const auto made = drive.root() / ("tone" + std::to_string(expected.size()) + ".mp3");
    make_tone_song(made, seconds, frequency);
    expected.push_back({static_cast<double>(frequency), static_cast<long>(std::stod(seconds) * kRate)});
    contents.push_back(file_content(made));
    std::filesystem::remove(made);
    return static_cast<int>(expected.size()) - 1;
  }
};

void print_spread(const char* what, std::vector<double> values, const char* goal) {
  if (values.empty()) {
    std::printf("  %s: nothing heard\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  std::printf("  %s: median %.1f ms, worst %.1f ms of %zu (%s)\n", what, values[values.size() / 2], values.back(),
              values.size(), goal);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = cuedeck::testing::bench_programs_folder(argc, argv, CUEDECK_BIN_DIR).string();
  std::printf("Uploads heard at a PulseAudio null sink (%s)\n", bin.c_str());
  SoundServer sound;
  if (!sound.problem().empty()) {
    std::printf("  skipped: %s\n", sound.problem().c_str());
    return 0;
  }
  ServiceDrive drive;
  Tones tones;
  make_tone_song(drive.service() / "intro.dat", "0.3", tone_frequency(20));
  tones.expected.push_back({static_cast<double>(tone_frequency(20)), kRate * 3 / 10});
  tones.contents.emplace_back();  // the intro is no upload
  std::vector<int> idle_songs, lead_songs, following_songs;
  for (int i = 0; i < kIdleWakes; ++i) idle_songs.push_back(tones.add(drive, "0.5", tone_frequency(i)));
  for (int i = 0; i < kFollows; ++i) {
    lead_songs.push_back(tones.add(drive, "2", tone_frequency(kIdleWakes + 2 * i)));
    following_songs.push_back(tones.add(drive, "0.5", tone_frequency(kIdleWakes + 2 * i + 1)));
  }
  std::vector<std::string> env;
  for (const auto& e : drive.environment(true)) {
    if (!e.starts_with("CUEDECK_AUDIO=") && !e.starts_with("CUEDECK_SETTLE_SECONDS=")) env.push_back(e);
  }
  for (const auto& e : sound.client_environment()) env.push_back(e);

  sound.start_recording();
  std::vector<Clock::time_point> idle_closed, follow_closed;
  {
    const cuedeck::UniqueFd journal = drive.open_journal();
    ProgramInTerminal term(ServiceDrive::bin("cuedeck"), env, drive.root().string(), journal.get());
    // One ran-out line after the intro and after each idle song; a lead
    // song leads into the one that follows it, which the line follows.
    long ran_out = 1;
    auto idle_again = [&] {
      const bool idle = term.wait_until(
          [&] { return history_lines_with(drive, cuedeck::history_text::kRanOut) >= ran_out; }, 60s);
      ++ran_out;
      term.pump(700ms);  // the relay plays the song's tail out
      return idle;
    };
    if (!idle_again()) {
      std::printf("  the service did not reach its idle screen\n");
      return 1;
    }
    for (int song : idle_songs) {
      idle_closed.push_back(upload(tones.contents[song], drive.upload() / ("idle" + std::to_string(song) + ".mp3")));
      if (!idle_again()) break;
    }
    for (int i = 0; i < kFollows; ++i) {
      // Timed from the lead song's started-playing line: its sound starts a
      // little later, so the close comes a little more than 0.5 s before
      // its end, as printed.
      const long started = history_lines_with(drive, cuedeck::history_text::kStartedPlaying);
      upload(tones.contents[lead_songs[i]], drive.upload() / ("lead" + std::to_string(i) + ".mp3"));
      term.wait_until([&] { return history_lines_with(drive, cuedeck::history_text::kStartedPlaying) > started; },
                      30s);
      term.pump(std::chrono::duration_cast<std::chrono::milliseconds>(kLeadSong - kClosedBeforeEnd));
      follow_closed.push_back(upload(tones.contents[following_songs[i]],
                                     drive.upload() / ("follow" + std::to_string(i) + ".mp3")));
      if (!idle_again()) break;
    }
    term.type("q");
    term.wait_exit(10s);
  }
  std::this_thread::sleep_for(700ms);
  const ToneReport report = read_tones(left_channel(sound.stop_recording()), tones.expected, 200, kRate / 20);
  for (const auto& fault : report.faults) std::printf("  fault: %s\n", fault.c_str());
  if (!report.faults.empty()) std::printf("  the service's journal:\n%s", drive.read(drive.journal()).c_str());

  auto heard_at = [&](int tone) -> const HeardTone* {
    for (const auto& heard : report.heard)
      if (heard.index == tone) return &heard;
    return nullptr;
  };
  std::vector<double> wakes;
  for (std::size_t i = 0; i < idle_closed.size(); ++i) {
    if (const HeardTone* heard = heard_at(idle_songs[i])) wakes.push_back(ms_of(sound.arrival_of(heard->first) - idle_closed[i]));
  }
  print_spread("upload closed -> first sound, jukebox idle", wakes, "goal <= 150 ms median, <= 300 ms worst");

  std::vector<double> silences, before_end;
  for (std::size_t i = 0; i < follow_closed.size(); ++i) {
    const HeardTone* lead = heard_at(lead_songs[i]);
    if (!lead) continue;
    before_end.push_back(ms_of(sound.arrival_of(lead->last) - follow_closed[i]));
    for (std::size_t h = 1; h < report.heard.size(); ++h) {
      if (report.heard[h].index == following_songs[i] && report.heard[h - 1].index == lead_songs[i])
        silences.push_back(static_cast<double>(report.gaps[h - 1]) * 1000.0 / kRate);
    }
  }
  print_spread("song closed before the playing one ends: closed before its end", before_end, "aimed at 500 ms");
  print_spread("song closed 0.5 s before the playing one ends -> silence after it", silences, "goal 0 ms");
  if (silences.size() < follow_closed.size())
    std::printf("  %zu of %zu such songs did not follow the one before\n", follow_closed.size() - silences.size(),
                follow_closed.size());
  return 0;
}
