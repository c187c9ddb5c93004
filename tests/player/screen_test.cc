// What the player prints: the header lines, the progress line in place on a
// terminal and once elsewhere, widths that fit the service's 80 columns, and
// tag text that cannot steer the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/player_process.h"
#include "support/song_fixtures.h"

namespace cuedeck::testing {
namespace {

// Both carriage return and newline end a line and empty pieces are dropped, so a terminal's `\r\n`
// yields no blank line and each redraw of the progress line counts separately: `a\r\nb\rc` gives
// `a`, `b`, `c`.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// `audio` replaces any `CUEDECK_AUDIO` in `env`. With `terminal` set, the child's standard error
// goes to the same terminal as its output, so both arrive in `out`.
Outcome play(const std::filesystem::path& song, const char* audio, bool terminal,
             std::map<std::string, std::optional<std::string>> env = {}) {
  PlayerRun run;
  run.args = {song.string()};
  run.env = std::move(env);
  run.env["CUEDECK_AUDIO"] = audio;
  run.terminal = terminal;
  return run_player(run);
}

// A 128-byte ID3v1 tag with these Latin-1 fields.
std::string id3v1(const std::string& title, const std::string& artist) {
  std::string tag = "TAG";
  // Fields are cut or padded with zero bytes to exactly 30: a 9-byte title gets 21. `std::min`
  // keeps the unsigned subtraction from wrapping when the text is longer than the field.
  tag += title.substr(0, 30) + std::string(30 - std::min<size_t>(30, title.size()), '\0');
  tag += artist.substr(0, 30) + std::string(30 - std::min<size_t>(30, artist.size()), '\0');
  // Album, year and comment stay empty; with the marker and the final genre byte the sum is 3 + 30
  // + 30 + 64 + 1 = 128.
  tag += std::string(30 + 4 + 30, '\0');
  tag += '\xff';
  return tag;
}

TEST(Screen, PipeGetsHeaderAndOneFinalLine) {
  SongFixtures songs;
  const auto song = songs.tone("song.mp3", 1.5, 440, "Night Drive", "The Testers");
  const Outcome outcome = play(song, "null", false);
  ASSERT_EQ(outcome.exit_code(), 0) << outcome.err;
  // No carriage return means no redraws, so a log or pipe receives the progress line once, in its
  // final state.
  EXPECT_EQ(outcome.out.find('\r'), std::string::npos);
  const std::vector<std::string> lines = split_lines(outcome.out);
  ASSERT_EQ(lines.size(), 5u) << outcome.out;
  EXPECT_EQ(lines[0], "File:   song.mp3");
  EXPECT_EQ(lines[1], "Title:  Night Drive");
  EXPECT_EQ(lines[2], "Artist: The Testers");
  EXPECT_EQ(lines[3], "Format: MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo");
  EXPECT_EQ(lines[4].front(), '[');
  // The 1.5 s song shows as 00:01: fractions of a second are dropped, not rounded up.
  EXPECT_NE(lines[4].find("] 00:01 / 00:01"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[4].find('-'), std::string::npos) << "the bar is full at the end: " << lines[4];
}

TEST(Screen, TerminalGetsProgressInPlaceWithinTheRow) {
  SongFixtures songs;
  const auto song = songs.tone("song.mp3", 1.5, 440, std::string(200, 'T'), "A");
  // `silent` keeps real time, which spreads the redraws over the song; `null` would rush through
  // and leave too few to count.
  const Outcome outcome = play(song, "silent", true);
  ASSERT_EQ(outcome.exit_code(), 0) << outcome.out;
  // Updates a few times a second over 1.5 s, each starting with a carriage return.
  const std::string progress = outcome.out.substr(outcome.out.find("Format:"));
  // The terminal turns each newline into `\r\n`, so the end of the format line adds a carriage
  // return that is no redraw, hence the extra one.
  EXPECT_GE(std::count(progress.begin(), progress.end(), '\r'), 4 + 1) << progress;
  EXPECT_LE(std::count(progress.begin(), progress.end(), '\r'), 30) << progress;
  // At most 79 characters, since filling the last column can make a terminal wrap and spoil the
  // redraw in place.
  for (const std::string& line : split_lines(outcome.out)) EXPECT_LT(line.size(), 80u) << line;
  EXPECT_NE(outcome.out.find("Title:  TTTT"), std::string::npos);
  EXPECT_NE(outcome.out.find("TTT...\r\n"), std::string::npos) << "long title is cut";
  EXPECT_TRUE(outcome.out.ends_with("00:01 / 00:01\r\n")) << outcome.out;
}

TEST(Screen, TagTextCannotSteerTheTerminal) {
  SongFixtures songs;
  // The title tries to clear the screen and set the window title, the artist to change the colour.
  // The run is not on a terminal, so the filtering must not depend on one.
  const auto song = songs.tone("song.mp3", 0.5, 440, "\x1b[2J\x1b]0;owned\x07Hit", "Band\x1b[31m");
  const Outcome outcome = play(song, "null", false);
  EXPECT_EQ(outcome.out.find('\x1b'), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find('\x07'), std::string::npos) << outcome.out;
  // The readable part of the title must survive; dropping the whole title would not do.
  EXPECT_NE(outcome.out.find("Hit"), std::string::npos) << outcome.out;
}

// Layer II frames in joint stereo whose stereo bound lies beyond the bands of
// their bit rate: libmpg123 writes a note to standard error for each one.
TEST(Screen, DecoderNotesOnDamagedFramesStayOffTheScreen) {
  SongFixtures songs;
  std::string frames;
  // Each frame is a 4-byte header and 92 zero bytes, 96 in all. The zeros need the counted
  // constructor, because a string literal would end at the first one.
  for (int i = 0; i < 50; ++i) frames += std::string("\xff\xfd\x14\x70") + std::string(92, '\0');
  const auto song = songs.write("bound.mp3", frames);
  // Off a terminal a stray note would show up in `err`. On one it would land in `out`, where the
  // exact newline count below catches it.
  for (const bool terminal : {false, true}) {
    const Outcome outcome = play(song, "null", terminal);
    EXPECT_EQ(outcome.exit_code(), 0) << outcome.err;
    EXPECT_EQ(outcome.err, "") << "terminal " << terminal;
    // The file and format lines and the final progress line, nothing more.
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 3) << outcome.out;
  }
}

TEST(Screen, Id3v1TagIsReadAndShownInTheLocalesCharset) {
  SongFixtures songs;
  const std::string bare = read_bytes(songs.tone("bare.mp3", 0.5));
  // An ID3v1 tag is looked for in the last 128 bytes of a file, so it goes after the audio.
  const auto song = songs.write("v1.mp3", bare + id3v1("Caf\xe9 Song", "Bj\xf6rk"));
  struct Case { const char* locale; const char* title; const char* artist; };
  // The Latin-1 byte `\xe9` must become the two bytes `\xc3\xa9` in UTF-8, and a single `?` where
  // the charset lacks the letter.
  const Case cases[] = {
      {"C.UTF-8", "Title:  Caf\xc3\xa9 Song", "Artist: Bj\xc3\xb6rk"},
      {"C", "Title:  Caf? Song", "Artist: Bj?rk"},
  };
  for (const Case& c : cases) {
    // `LC_ALL` outranks the other locale variables, so the machine's own settings cannot alter the
    // result.
    const Outcome outcome = play(song, "null", false, {{"LC_ALL", c.locale}});
    EXPECT_NE(outcome.out.find(c.title), std::string::npos) << c.locale << ": " << outcome.out;
    EXPECT_NE(outcome.out.find(c.artist), std::string::npos) << c.locale << ": " << outcome.out;
  }
}

TEST(Screen, UntaggedSongShowsNoTitleOrArtist) {
  SongFixtures songs;
  const Outcome outcome = play(songs.tone("bare.mp3", 0.5), "null", false);
  EXPECT_EQ(outcome.out.find("Title:"), std::string::npos);
  EXPECT_EQ(outcome.out.find("Artist:"), std::string::npos);
  // Without the two tag lines, the file, format and progress lines remain.
  EXPECT_EQ(split_lines(outcome.out).size(), 3u) << outcome.out;
}

}  // namespace
}  // namespace cuedeck::testing
