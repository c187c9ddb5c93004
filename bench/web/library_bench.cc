// The library at party size: 50,000 generated songs (small MP3 files of a
// few silent frames, each with an ID3v2.4 title, artist and album from a
// made-up vocabulary), indexed into an SQLite file as cuedeck-web does.
// Prints the first index's rate, a restart's rescan of the unchanged
// library, search times as a guest types (prefixes of one to three
// words), and memory; then cuedeck-web itself on the same library: how
// soon it answers after a restart, search over HTTP, and its memory.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/web_process.h"
#include "web/library/library_shelf.h"
#include "support/silent_mpeg_audio.h"

namespace fs = std::filesystem;
using namespace cuedeck::web;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a folder of tagged MP3 files and a database, then measures them in stages that depend on
// each other. main writes the songs, indexes them through one LibraryShelf, drops it, opens a
// second on the same database for the rescan and the direct searches, and drops that too before
// bench_server starts the real server on the same folder. One random generator runs through all
// stages, and the words searched for come from the vocabulary the tags were made of. A missed goal
// does not change the exit status; the goals are only printed.
constexpr int kSongs = 50'000;
constexpr int kSongsPerFolder = 100;
constexpr int kSearches = 2000;

// ID3v2.4 stores sizes as four bytes of seven bits, highest first, with each top bit clear. A size
// of 300 becomes 0, 0, 2, 44, since 2 * 128 + 44 = 300. Sizes must stay below 2^28, as higher bits
// are dropped.
std::string syncsafe(std::size_t size) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i, size >>= 7) out[static_cast<std::size_t>(i)] = static_cast<char>(size & 0x7f);
  return out;
}

// The size counts the encoding byte as well as the text, so "kalo" gives 5. The two zero bytes are
// the frame's flags, and \x03 marks the text as UTF-8.
std::string text_frame(std::string_view id, const std::string& text) {
  return std::string(id) + syncsafe(text.size() + 1) + std::string(2, '\0') + '\x03' + text;
}

std::vector<std::string> vocabulary(std::mt19937& random) {
  const char* syllables[] = {"ka", "lo", "mi", "ra", "su", "te", "vo", "ni", "pa", "del", "mar", "sun", "ny", "ro",
                             "ba", "ze", "li", "qua", "on", "est", "ri", "ta", "mo", "chi"};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    const int parts = 2 + static_cast<int>(random() % 2);
    for (int p = 0; p < parts; ++p) word += syllables[random() % std::size(syllables)];
    words.push_back(word);
  }
  return words;
}

// A count of 0 gives an empty string, which the searches use for a guest who has typed only part
// of one word.
std::string phrase(std::mt19937& random, const std::vector<std::string>& words, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + words[random() % words.size()];
  return out;
}

void generate(const fs::path& music, std::mt19937& random, const std::vector<std::string>& words) {
  const std::string audio = cuedeck::testing::silent_mpeg_audio(4);
  for (int i = 0; i < kSongs; ++i) {
    const fs::path folder = music / ("Album " + std::to_string(i / kSongsPerFolder));
    // Songs are numbered in folder order, so a folder is made once, on its first song: 0, 100, 200
    // and so on.
    if (i % kSongsPerFolder == 0) fs::create_directories(folder);
    const std::string frames = text_frame("TIT2", phrase(random, words, 2 + static_cast<int>(random() % 3))) +
                               text_frame("TPE1", phrase(random, words, 2)) +
                               text_frame("TALB", phrase(random, words, 2));
    // The length 6 is given because the literal holds zero bytes that would otherwise end the
    // string: the ID3 mark, version 4.0 and no flags. The tag size leaves out this ten-byte
    // header. The temporary stream closes the file at the end of the statement.
    std::ofstream(folder / ("Track " + std::to_string(i) + ".mp3"), std::ios::binary)
        << std::string("ID3\x04\0\0", 6) << syncsafe(frames.size()) << frames << audio;
  }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // field must include the colon; stol then skips the blanks before the number and stops at the
    // unit after it.
    if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
  }
  return 0;
}

std::unique_ptr<LibraryShelf> shelf_on(const fs::path& music, const fs::path& database) {
  std::string error;
  auto index = LibraryIndex::open(database.string(), &error);
  if (!index) {
    std::fprintf(stderr, "library_bench: %s\n", error.c_str());
    std::exit(1);
  }
  return std::make_unique<LibraryShelf>(std::vector<fs::path>{music}, std::move(index));
}

void bench_searches(LibraryShelf& shelf, std::mt19937& random, const std::vector<std::string>& words) {
  std::vector<double> times;
  std::size_t found = 0;
  for (int i = 0; i < kSearches; ++i) {
    // As typed: whole words, then the start of the last one.
    std::string query = phrase(random, words, static_cast<int>(random() % 3));
    const std::string last = words[random() % words.size()];
    // Takes from one letter to the whole word: with "lomira" and a remainder of 2, the prefix is
    // "lom".
    query += (query.empty() ? "" : " ") + last.substr(0, 1 + random() % last.size());
    const auto start = Clock::now();
    found += shelf.with_index([&](LibraryIndex& index) { return index.search(query, 30); }).size();
    times.push_back(seconds_since(start) * 1000);
  }
  std::sort(times.begin(), times.end());
  std::printf("  search as a guest types (%d searches, up to 30 results, %.1f found on average):\n", kSearches,
              static_cast<double>(found) / kSearches);
  // With 2000 sorted times the 99th percentile is the one at index 1980, with 19 after it.
  std::printf("    median %.2f ms, 99th percentile %.2f ms (goal < 50 ms), slowest %.2f ms\n", times[times.size() / 2],
              times[times.size() * 99 / 100], times.back());
}

using Server = cuedeck::testing::PageServer;

// cuedeck-web itself on the library, with the index the bench made as its
// state, as after a restart.
Server start_server(const fs::path& work, const fs::path& music) {
  fs::create_directories(work / "drive_c" / "mp3serv" / "upload");
  const std::vector<std::string> environment = {
      "CUEDECK_DRIVE_C=" + (work / "drive_c").string(), "CUEDECK_WEB_LIBRARY=" + music.string(),
      "CUEDECK_WEB_STATE=" + work.string(), "CUEDECK_WEB_LISTEN=127.0.0.1:0", "CUEDECK_SETTLE_SECONDS=0", "HOME=/tmp"};
  return cuedeck::testing::start_page_server(CUEDECK_WEB_PROGRAM, environment);
}

void bench_server(const fs::path& work, const fs::path& music, std::mt19937& random,
                  const std::vector<std::string>& words) {
  // The clock starts before the spawn, so the figure takes in the process start, and the 20 ms
  // pause between polls limits its precision.
  const auto start = Clock::now();
  Server server = start_server(work, music);
  httplib::Client client("127.0.0.1", server.port);
  for (;;) {
    const auto answer = client.Get("/api/library?q=");
    if (answer && answer->body.find("\"ready\":true") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("  cuedeck-web on it: searchable %.2f s after its start\n", seconds_since(start));
  std::vector<double> times;
  for (int i = 0; i < kSearches / 4; ++i) {
    const std::string last = words[random() % words.size()];
    const std::string query = phrase(random, words, static_cast<int>(random() % 2)) + " " +
                              last.substr(0, 1 + random() % last.size());
    const auto asked = Clock::now();
    client.Get("/api/library", httplib::Params{{"q", query}}, httplib::Headers{});
    times.push_back(seconds_since(asked) * 1000);
  }
  std::sort(times.begin(), times.end());
  std::printf("    GET /api/library as a guest types: median %.2f ms, 99th percentile %.2f ms\n",
              times[times.size() / 2], times[times.size() * 99 / 100]);
  // Read before SIGTERM, since the process's memory figures are gone once it has exited.
  std::printf("    the server's memory: %ld MB resident, %ld MB at the peak\n", cuedeck::testing::status_kib(server.process.pid(), "VmRSS:") / 1024,
              cuedeck::testing::status_kib(server.process.pid(), "VmHWM:") / 1024);
  server.process.signal(SIGTERM);
  server.process.wait();
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / ("cuedeck-library-bench-" + std::to_string(::getpid()));
  const fs::path music = work / "music", database = work / "library.sqlite";
  // A fixed seed gives the same sequence of numbers on each run, so that runs can be compared.
  std::mt19937 random(32);
  const auto words = vocabulary(random);
  auto start = Clock::now();
  generate(music, random, words);
  std::printf("library of %d generated songs (%.1f s to write them):\n", kSongs, seconds_since(start));
  {
    // This shelf lives only in the block, so the rescan below has the database file to go by and
    // not what this shelf held in memory.
    auto shelf = shelf_on(music, database);
    start = Clock::now();
    const ScanCount first = shelf->rescan();
    const double took = seconds_since(start);
    std::printf("  first index: %d songs in %.2f s, %.0f songs/s (goal >= 1,000)\n", first.read, took, first.read / took);
  }
  auto shelf = shelf_on(music, database);  // as after a restart
  start = Clock::now();
  const ScanCount again = shelf->rescan();
  std::printf("  rescan at restart, unchanged: %d kept, %d read, in %.2f s (goal < 2 s)\n", again.kept, again.read,
              seconds_since(start));
  bench_searches(*shelf, random, words);
  std::printf("  this bench's memory: %ld MB resident now, %ld MB at the peak; index file %.1f MB\n",
              status_kb("VmRSS:") / 1024, status_kb("VmHWM:") / 1024,
              static_cast<double>(fs::file_size(database)) / 1e6);
  shelf.reset();
  bench_server(work, music, random, words);
  fs::remove_all(work);
  return 0;
}
