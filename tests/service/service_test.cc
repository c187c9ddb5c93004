// The real cuedeck as a user meets it: in a terminal, on a temporary drive,
// with the real interpreter and a scripted test player.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "support/service_drive.h"
#include "support/program_in_terminal.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

// The five lines that one song adds to the history, from the intake before it to its deletion, so
// three songs give 15 lines.
std::vector<std::string> song_lines(const std::string& name) {
  return {" Moved all new Mp3's to queue dir", " Moved next song into Play dir",
          " Started Playing: " + name, " Stopped Playing: " + name, " Destroyed " + name};
}

// The names of the first block read downwards, one letter a row. The picture has 15 rows, which
// puts the cursor at row 16, column 1 when the program has printed it all.
const std::string kCreditsScreen = screen_dump({
    "Cuedeck 1.2 was brought to you by:",
    "",
    "           B     A     H",
    "           r     t     a",
    "           i           r",
    "           s           b",
    "           k           o",
    "                       r",
    "",
    "",
    "Cuedeck HQ..............https://cuedeck.example.org",
    "Fernwold................https://fernwold.example.net",
    "Saffron Mechanics.......https://saffron-mechanics.example.com",
    "",
    "Down with the Man!!!!",
});

// The idle screen's banner, "FEED ME!" in blocks.
std::string idle_screen() {
  // Five banner rows, then a blank one and the Checking line put Press Q to terminate on row 8,
  // the row that idle() watches.
  const char* const banner[] = {
      "#####     #####     #####     ######       #######     ######     ##",
      "#         #         #         #     #      #  #  #     #          ##",
      "#####     #####     #####     #    #       #  #  #     ######     ##",
      "#         #         #         #   ##       #  #  #     #",
      "#         #####     #####     #####        #  #  #     ######     ##",
  };
  std::vector<std::string> rows;
  for (const char* row : banner) {
    std::string blocks;
    for (const char* c = row; *c; ++c) blocks += *c == '#' ? "\u2588" : " ";
    rows.push_back(blocks);
  }
  rows.insert(rows.end(), {"", "Checking for new files.....", "Press Q to terminate"});
  return screen_dump(rows);
}

// One drive with the program that runs on it. The drive is declared first and so destroyed last:
// the terminal object goes before the folders the program works in.
struct ServiceRun {
  ServiceDrive drive;
  std::unique_ptr<ProgramInTerminal> term;

  void start(bool real_player = false, double player_seconds = 0.2) {
    term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"),
                                             drive.environment(real_player, player_seconds),
                                             drive.root().string());
  }
  // Row 8 also carries the player's line during a song, so it is this text, not the row being
  // filled, that tells the idle screen from a playing one.
  bool idle() { return term->wait_for_text(8, "Press Q to terminate", 30s); }
};

TEST(Service, PlaysThreeQueuedSongsInArrivalOrderThenEndsOnQ) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  // Queued straight into the service root, in this order of arrival; the
  // listing plays them oldest first, not by name.
  for (const char* name : {"b first.mp3", "a second.mp3", "c third.MP3"}) {
    run.drive.write(run.drive.service() / name, name);
    std::this_thread::sleep_for(30ms);
  }
  run.start();
  ASSERT_TRUE(run.idle()) << run.term->output();
  EXPECT_EQ(run.term->colour(1, 1), 14);  // the banner in yellow
  run.term->type("Q");
  EXPECT_EQ(run.term->wait_exit(10s), 0);

  EXPECT_EQ(run.drive.plays(),
            (std::vector<std::string>{"intro.dat|INTRO",
                                      "c:\\mp3serv\\playing\\playing.mp3|b first.mp3",
                                      "c:\\mp3serv\\playing\\playing.mp3|a second.mp3",
                                      "c:\\mp3serv\\playing\\playing.mp3|c third.MP3"}));
  std::vector<std::string> expected = {" ------------Started Cuedeck 1.2------------",
                                       " Destroyed any Mp3's in the playing dir"};
  for (const char* name : {"b first.mp3", "a second.mp3", "c third.MP3"}) {
    for (auto& line : song_lines(name)) expected.push_back(line);
  }
  expected.push_back(" Moved all new Mp3's to queue dir");
  expected.push_back(" Ran out of Mp3's. Waiting for more...");
  expected.push_back(" ------------Terminated Cuedeck 1.2------------");
  EXPECT_EQ(history_messages(run.drive.history()), expected);

  EXPECT_EQ(run.drive.files_in(run.drive.upload()), std::vector<std::string>{});
  EXPECT_EQ(run.drive.files_in(run.drive.playing()), std::vector<std::string>{});
  EXPECT_EQ(run.drive.files_in(run.drive.service()),
            (std::vector<std::string>{".cuedeck-run", "history.txt", "intro.dat", "playing", "playlist.txt",
                                      "upload"}));
  EXPECT_EQ(run.term->dump(), kCreditsScreen);
  EXPECT_EQ(run.term->cursor(), std::make_pair(16, 1));
  EXPECT_TRUE(run.term->cursor_visible());
}

TEST(Service, NowPlayingScreenShowsTheSongInYellowAndTitleInItsColour) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  run.drive.write(run.drive.upload() / "Only Song.mp3", "x");
  run.start(false, 1.5);
  // The player's line comes after the rows above it are drawn, so once it shows, the whole
  // now-playing screen can be read; the 1.5 second play keeps it there for the checks.
  ASSERT_TRUE(run.term->wait_for_text(8, "test player: c:\\mp3serv\\playing\\playing.mp3", 20s))
      << run.term->output();
  EXPECT_EQ(run.term->row(2), "                                Cuedeck v1.1.1");
  EXPECT_EQ(run.term->row(4), "Preparing Next Song....");
  EXPECT_EQ(run.term->row(5), "Playing:");
  EXPECT_EQ(run.term->row(6), "Only Song.mp3");
  EXPECT_EQ(run.term->colour(6, 1), 14);
  EXPECT_EQ(run.term->colour(5, 1), 7);
  EXPECT_EQ(run.term->colour(1, 80), 1);   // first title frame: blue
  // The last cell of the last row is the delicate one: a line wrap there would scroll the screen
  // and shift the rows checked here.
  EXPECT_EQ(run.term->colour(25, 80), 1);
  std::string bottom_bar;
  for (int i = 0; i < 80; ++i) bottom_bar += "\u2588";
  EXPECT_EQ(run.term->row(1), bottom_bar);
  EXPECT_EQ(run.term->row(25), bottom_bar);
  EXPECT_TRUE(run.term->cursor_visible());  // shown while a command runs
  ASSERT_TRUE(run.idle());
  run.term->type("q");
  EXPECT_EQ(run.term->wait_exit(10s), 0);
}

TEST(Service, MissingIntroEndsAtTheGate) {
  ServiceRun run;
  run.start();
  EXPECT_EQ(run.term->wait_exit(20s), 0);
  EXPECT_EQ(run.term->dump(),
            screen_dump({"Intro.dat is missing. You cant run Cuedeck without listening to the intro..."}));
  EXPECT_EQ(run.term->cursor(), std::make_pair(2, 1));
  EXPECT_EQ(history_messages(run.drive.history()),
            (std::vector<std::string>{
                " ------------Started Cuedeck 1.2------------",
                " Destroyed any Mp3's in the playing dir",
                " ------------Terminated Cuedeck 1.2 (missing intro)--------"}));
  EXPECT_EQ(run.drive.read(run.drive.service() / "check.txt"), "bad\r\n");
  EXPECT_EQ(run.drive.plays(), std::vector<std::string>{"intro.dat|MISSING"});
}

TEST(Service, IdleWaitTakesAnUploadDropsOtherKeysAndLogsEachStretch) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  run.start();
  ASSERT_TRUE(run.idle()) << run.term->output();
  EXPECT_EQ(run.term->dump(), idle_screen());
  run.term->type("x");
  run.term->type("\x1bOP");  // F1
  run.term->type("\r");
  run.drive.write(run.drive.upload() / "late.mp3", "LATE");
  ASSERT_TRUE(run.term->wait_until([&] { return run.drive.plays().size() == 2; }, 20s));
  ASSERT_TRUE(run.idle());
  run.term->type("Q");
  EXPECT_EQ(run.term->wait_exit(10s), 0);

  std::vector<std::string> expected = {" ------------Started Cuedeck 1.2------------",
                                       " Destroyed any Mp3's in the playing dir",
                                       " Moved all new Mp3's to queue dir",
                                       " Ran out of Mp3's. Waiting for more..."};
  for (auto& line : song_lines("late.mp3")) expected.push_back(line);
  expected.push_back(" Moved all new Mp3's to queue dir");
  expected.push_back(" Ran out of Mp3's. Waiting for more...");
  expected.push_back(" ------------Terminated Cuedeck 1.2------------");
  EXPECT_EQ(history_messages(run.drive.history()), expected);
}

// One song makes one pass, and the frame takes the next colour on each pass: 1 to 10, then 1 again
// on the eleventh.
TEST(Service, TitleFrameColourCyclesOverElevenPasses) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  for (int i = 0; i < 11; ++i) {
    run.drive.write(run.drive.service() / ("song" + std::to_string(10 + i) + ".mp3"), "s");
    std::this_thread::sleep_for(5ms);
  }
  run.start(false, 0.4);
  std::vector<int> colours;
  std::string last_song;
  // The predicate also collects: each time it runs it looks for a new song and stores one colour
  // for it. Songs are told apart by name, so two equal names in a row would count once.
  ASSERT_TRUE(run.term->wait_until(
      [&] {
        const std::string song = run.term->row(6);
        // Row 8 must show the player already, or the colour could be read from a screen that is
        // only half redrawn.
        if (run.term->row(5) == "Playing:" && song != last_song &&
            run.term->row(8).starts_with("test player")) {
          last_song = song;
          colours.push_back(run.term->colour(1, 1));
        }
        return run.term->row(8) == "Press Q to terminate";
      },
      60s));
  run.term->type("q");
  EXPECT_EQ(run.term->wait_exit(10s), 0);
  EXPECT_EQ(colours, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}));
}

// Run by hand, standard error on the terminal: the report as designed, and
// below it, once the terminal is given back, what it means in one line,
// ended, so that the shell's prompt starts a line of its own.
TEST(Service, MissingPlayFolderEndsWithErrorReportOnRowTwo) {
  ServiceRun run;
  std::filesystem::remove(run.drive.playing());
  run.start();
  const int status = run.term->wait_exit(20s);
  EXPECT_EQ(status, 76);
  // The first change of folder, the play folder's, at its own position.
  EXPECT_EQ(run.term->row(1), "");
  EXPECT_EQ(run.term->row(2), "Error 76 at pgm-ctr: 1030");
  EXPECT_FALSE(std::filesystem::exists(run.drive.service() / "history.txt"));
  const std::string folder = (std::filesystem::canonical(run.drive.service()) / "playing").string();
  const std::string line = "cuedeck: run-time error 76 (path not found) at pgm-ctr 1030: c:\\mp3serv\\playing: the folder " +
                           folder + " does not exist; create it";
  // The line as the terminal wraps it, 80 columns a row (a row reads
  // without its trailing blanks).
  int row = 3;
  for (std::size_t at = 0; at < line.size(); at += 80, ++row) {
    std::string part = line.substr(at, 80);
    part.erase(part.find_last_not_of(' ') + 1);
    EXPECT_EQ(run.term->row(row), part) << "row " << row;
  }
  EXPECT_EQ(run.term->cursor(), std::make_pair(row, 1));
  EXPECT_TRUE(run.term->output().ends_with(line + "\r\n")) << run.term->output();
}

// The journal names the folder as the operator would make it: the real
// path of the folder that is there, and the missing one in lower case.
TEST(Service, MissingPlayFolderIsNamedForCreatingIt) {
  ServiceRun run;
  std::filesystem::remove(run.drive.playing());
  std::filesystem::remove(run.drive.upload());
  const UniqueFd journal_fd = run.drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"),
                                                 run.drive.environment(false, 0.2),
                                                 run.drive.root().string(), journal_fd.get());
  EXPECT_EQ(run.term->wait_exit(20s), 76);
  // With the journal elsewhere the terminal holds the report alone, the
  // cursor after its last digit.
  EXPECT_EQ(run.term->dump(), screen_dump({"", "Error 76 at pgm-ctr: 1030"}));
  EXPECT_EQ(run.term->cursor(), std::make_pair(2, 26));
  const std::string folder = (std::filesystem::canonical(run.drive.service()) / "playing").string();
  EXPECT_NE(run.drive.read(run.drive.journal())
                .find("cuedeck: run-time error 76 (path not found) at pgm-ctr 1030: c:\\mp3serv\\playing: the folder " +
                      folder + " does not exist; create it\n"),
            std::string::npos)
      << run.drive.read(run.drive.journal());
}

// Keys typed during a song go to the player's terminal: Ctrl-C ends that
// song only (the intro too), and the service goes on.
TEST(Service, CtrlCDuringASongEndsThatSongOnly) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  run.drive.write(run.drive.upload() / "long.mp3", "LONG");
  run.start(false, 30);
  ASSERT_TRUE(run.term->wait_for_text(3, "test player: intro.dat", 10s)) << run.term->output();
  run.term->type("\x03");
  ASSERT_TRUE(run.term->wait_for_text(8, "test player: c:\\mp3serv", 10s)) << run.term->output();
  run.term->type("\x03");
  ASSERT_TRUE(run.term->wait_for_text(8, "Press Q to terminate", 10s));
  const std::vector<std::string> tail = {" Stopped Playing: long.mp3", " Destroyed long.mp3",
                                         " Moved all new Mp3's to queue dir",
                                         " Ran out of Mp3's. Waiting for more..."};
  const auto logged = history_messages(run.drive.history());
  ASSERT_GE(logged.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(logged.end() - 4, logged.end()), tail);
  run.term->type("Q");
  EXPECT_EQ(run.term->wait_exit(10s), 0);
}

// A q typed while a song plays, and not read by the player, waits for the
// idle wait, whose first poll ends the service.
TEST(Service, KeyLeftUnreadDuringASongIsPolledLater) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  run.drive.write(run.drive.upload() / "song.mp3", "SONG");
  run.start(false, 1.5);
  ASSERT_TRUE(run.term->wait_for_text(8, "test player: c:\\mp3serv", 20s)) << run.term->output();
  run.term->type("q");
  EXPECT_EQ(run.term->wait_exit(20s), 0);
  EXPECT_EQ(history_messages(run.drive.history()).back(),
            " ------------Terminated Cuedeck 1.2------------");
  EXPECT_EQ(run.term->row(1), "Cuedeck 1.2 was brought to you by:");
}

// A service manager's log pipe whose reader has gone: the run still
// reports on the screen, gives the terminal back and ends with the error.
TEST(Service, ClosedLogPipeDoesNotKillTheRunBeforeItEnds) {
  ServiceRun run;
  std::filesystem::remove(run.drive.playing());
  int log_pipe[2];
  ASSERT_EQ(pipe(log_pipe), 0);
  // With the read end closed before the start, a write to the program's standard error fails. A
  // SIGPIPE left to its default action would kill it, and the status would then be 141 (128 + 13)
  // instead of 76.
  close(log_pipe[0]);
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"),
                                               run.drive.environment(), run.drive.root().string(),
                                               log_pipe[1]);
  close(log_pipe[1]);
  EXPECT_EQ(run.term->wait_exit(20s), 76);
  EXPECT_TRUE(std::regex_match(run.term->row(2), std::regex(R"(Error 76 at pgm-ctr: \d+)")));
  EXPECT_TRUE(run.term->cursor_visible());
}

TEST(Service, StopSignalGivesTheTerminalBackWithoutAHistoryLine) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  run.start();
  ASSERT_TRUE(run.idle());
  // Counted while idle, when passes add no lines, so an equal count after the signal means that no
  // closing line was written.
  const auto lines = run.drive.history().size();
  kill(run.term->pid(), SIGTERM);
  const int status = run.term->wait_exit(10s);
  // -1 is the timeout's value, so it is excluded too: the program has to end by itself, with a
  // status that is not success.
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_EQ(run.drive.history().size(), lines);
  EXPECT_TRUE(run.term->cursor_visible());
}

// Whether any process still runs the test player of this drive.
bool player_still_running(const ServiceDrive& drive) {
  // The full path includes this drive's temporary folder, so players of other tests running at the
  // same time do not match.
  const std::string player = (drive.root().parent_path() / "player" / "mp3").string();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    // A process may end while it is read: its file then reads as empty.
    std::string cmdline;
    // Entries of /proc that are not processes have no cmdline below them; the open fails and the
    // empty string matches nothing.
    if (std::FILE* in = std::fopen((entry.path() / "cmdline").c_str(), "rb")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) cmdline.append(buffer, n);
      std::fclose(in);
    }
    if (cmdline.find(player) != std::string::npos) return true;
  }
  return false;
}

// A player that never ends is ended by a stop signal; the operator's line
// says what was running.
TEST(Service, StopSignalDuringASongEndsThePlayerToo) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  const std::filesystem::path journal = run.drive.journal();
  const UniqueFd journal_fd = run.drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"),
                                               run.drive.environment(false, 30),
                                               run.drive.root().string(), journal_fd.get());
  ASSERT_TRUE(run.term->wait_for_text(3, "test player: intro.dat", 10s)) << run.term->output();
  ASSERT_TRUE(player_still_running(run.drive));
  kill(run.term->pid(), SIGTERM);
  EXPECT_EQ(run.term->wait_exit(10s), 128 + SIGTERM);
  EXPECT_FALSE(player_still_running(run.drive));
  EXPECT_TRUE(run.term->cursor_visible());
  EXPECT_EQ(history_messages(run.drive.history()).back(), " Destroyed any Mp3's in the playing dir");
  const std::string lines = run.drive.read(journal);
  EXPECT_TRUE(lines.starts_with("cuedeck: Cuedeck 1.2 starts: drive C: is ")) << lines;
  EXPECT_TRUE(lines.ends_with("\ncuedeck: destroyed any songs left in " +
                              run.drive.playing().string() +
                              "\ncuedeck: stopped by signal 15 while running: mp3 intro.dat\n"))
      << lines;
}

// Under a service manager the journal gets a line for every history line,
// in UTF-8 with host paths; a name the history gives in code page 437
// reads there as the host has it.
TEST(Service, JournalTellsEveryHistoryLineInUtf8WithHostPaths) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  run.drive.write(run.drive.upload() / "Beyonc\xC3\xA9.mp3", "song");
  const std::filesystem::path journal = run.drive.journal();
  const UniqueFd journal_fd = run.drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"),
                                                 run.drive.environment(false, 0.2),
                                                 run.drive.root().string(), journal_fd.get());
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.term->type("Q");
  ASSERT_EQ(run.term->wait_exit(10s), 0);

  const std::string upload = run.drive.upload().string();
  const std::string playing = run.drive.playing().string();
  const std::string song = "Beyonc\xC3\xA9.mp3";
  const std::vector<std::string> expected_history = {
      " ------------Started Cuedeck 1.2------------",
      " Destroyed any Mp3's in the playing dir",
      " Moved all new Mp3's to queue dir",
      " Moved next song into Play dir",
      " Started Playing: Beyonc\x82.mp3",
      " Stopped Playing: Beyonc\x82.mp3",
      " Destroyed Beyonc\x82.mp3",
      " Moved all new Mp3's to queue dir",
      " Ran out of Mp3's. Waiting for more...",
      " ------------Terminated Cuedeck 1.2------------",
  };
  EXPECT_EQ(history_messages(run.drive.history()), expected_history);
  std::vector<std::string> lines;
  std::istringstream text(run.drive.read(journal));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with("cuedeck: Cuedeck 1.2 starts: drive C: is " +
                                        run.drive.root().string() + ", interpreter "))
      << lines.front();
  lines.erase(lines.begin());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "cuedeck: started",
                       "cuedeck: destroyed any songs left in " + playing,
                       "cuedeck: moved all new songs from " + upload + " to the queue",
                       "cuedeck: moved the next song into " + playing,
                       "cuedeck: started playing " + song + " (" + playing + "/" + song + ")",
                       "cuedeck: stopped playing " + song + " (" + playing + "/playing.mp3)",
                       "cuedeck: destroyed " + song + ", played as " + playing + "/playing.mp3",
                       "cuedeck: moved all new songs from " + upload + " to the queue",
                       "cuedeck: ran out of songs; waiting for more in " + upload,
                       "cuedeck: terminated",
                   }));
}

// Under journald (JOURNAL_STREAM names the descriptor standard error is)
// every line of the service and of its commands starts with its priority,
// which journald takes off: the history's lines as information, the start
// as a notice, a file the intake leaves as a warning.
TEST(Service, UnderJournaldEveryLineCarriesItsPriority) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  run.drive.write(run.drive.upload() / "junk.mp3", "not a song\n");
  // A second link makes the move take a copy, which checks it: it stays.
  std::filesystem::create_hard_link(run.drive.upload() / "junk.mp3", run.drive.root().parent_path() / "junk-link");
  const UniqueFd journal_fd = run.drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  struct stat stream {};
  ASSERT_EQ(::fstat(journal_fd.get(), &stream), 0);
  std::vector<std::string> environment = run.drive.environment(false, 0.2);
  environment.push_back("JOURNAL_STREAM=" + std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino));
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"), environment,
                                                 run.drive.root().string(), journal_fd.get());
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.term->type("Q");
  ASSERT_EQ(run.term->wait_exit(10s), 0);

  std::vector<std::string> lines;
  std::istringstream text(run.drive.read(run.drive.journal()));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines.front().starts_with("<5>cuedeck: Cuedeck 1.2 starts: ")) << lines.front();
  EXPECT_EQ(lines[1], "<6>cuedeck: started");
  EXPECT_EQ(lines.back(), "<6>cuedeck: terminated");
  const std::string left = "<4>cuedeck: " + (run.drive.upload() / "junk.mp3").string() + " (owner ";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(left); }),
            1)
      << run.drive.read(run.drive.journal());
  for (const auto& line : lines) {
    EXPECT_TRUE(line.size() > 3 && line[0] == '<' && line[1] >= '3' && line[1] <= '6' && line[2] == '>') << line;
  }
}

// A player's failure cuts a song short without a word on the screen or in
// the history: the journal names how the player ended, and the service goes on.
TEST(Service, JournalNamesHowAFailedPlayerEnded) {
  struct Case {
    const char* what;
    const char* player;  // a stand-in's script; nullptr: the real player
    const char* ending;
  };
  const Case cases[] = {
      {"the real player on an intro that is no song", nullptr, "ended with status 1"},
      {"a player out of memory", "#!/bin/sh\nexit 3\n", "ended with status 3"},
      {"a player that aborts", "#!/bin/sh\nkill -ABRT $$\n", "ended by signal 6 (Aborted)"},
  };
  for (const Case& c : cases) {
    ServiceRun run;
    run.drive.write(run.drive.service() / "intro.dat", "This is a text file, not a song.\n");
    if (c.player) run.drive.write(run.drive.root().parent_path() / "player" / "mp3", c.player);
    const UniqueFd journal_fd = run.drive.open_journal();
    ASSERT_TRUE(journal_fd.valid());
    run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"),
                                                   run.drive.environment(c.player == nullptr, 0),
                                                   run.drive.root().string(), journal_fd.get());
    ASSERT_TRUE(run.idle()) << c.what << "\n" << run.term->output();
    run.term->type("Q");
    EXPECT_EQ(run.term->wait_exit(10s), 0) << c.what;
    EXPECT_NE(run.drive.read(run.drive.journal())
                  .find("\ncuedeck: the player failed: mp3 intro.dat " + std::string(c.ending) + "\n"),
              std::string::npos)
        << c.what << "\n" << run.drive.read(run.drive.journal());
  }
}

// A terminal smaller than the screen loses its edge; the operator hears of
// it in the journal, once, and never on the screen itself. With standard
// error on the terminal there is no journal, and nothing is said.
TEST(Service, TerminalSmallerThanTheScreenIsToldToTheJournalOnly) {
  struct Case {
    int rows;
    int columns;
    bool journal;
    int lines;  // journal lines about the terminal's size
  };
  // Either dimension one short of 25x80 gives one line, the exact size gives none, and a small
  // terminal without a journal gives none either.
  const Case cases[] = {{24, 80, true, 1}, {25, 79, true, 1}, {25, 80, true, 0}, {24, 80, false, 0}};
  const std::string told = "cuedeck: the terminal is ";
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.rows) + "x" + std::to_string(c.columns) +
                             (c.journal ? " with a journal" : " without one");
    ServiceRun run;
    run.drive.write(run.drive.service() / "intro.dat", "INTRO");
    const UniqueFd journal_fd = run.drive.open_journal();
    ASSERT_TRUE(journal_fd.valid());
    TerminalStart start;
    start.argv = {ServiceDrive::bin("cuedeck")};
    start.environment = run.drive.environment(false, 0);
    start.working_directory = run.drive.root().string();
    // With -1 standard error stays on the terminal. The journal file is opened all the same, so
    // that reading it below works in each case and finds nothing in this one.
    start.stderr_fd = c.journal ? journal_fd.get() : -1;
    start.rows = c.rows;
    start.columns = c.columns;
    run.term = std::make_unique<ProgramInTerminal>(start);
    ASSERT_TRUE(run.term->wait_for_text(8, "Press Q to terminate", 30s)) << what << "\n" << run.term->output();
    run.term->type("Q");
    EXPECT_EQ(run.term->wait_exit(10s), 0) << what;
    EXPECT_EQ(run.term->output().find(told), std::string::npos) << what;
    const std::string journal = run.drive.read(run.drive.journal());
    int lines = 0;
    // Moving one character on after each hit counts all the occurrences, so a message repeated on
    // later passes would fail the test.
    for (std::size_t at = journal.find(told); at != std::string::npos; at = journal.find(told, at + 1)) ++lines;
    EXPECT_EQ(lines, c.lines) << what << "\n" << journal;
    if (c.lines > 0) {
      EXPECT_NE(journal.find(told + std::to_string(c.rows) + " rows x " + std::to_string(c.columns) +
                             " columns, smaller than the 80x25 the screen needs"),
                std::string::npos)
          << journal;
    }
  }
}

// A drive that is not there is reported as such, not as a missing folder.
TEST(Service, MissingDriveIsNamedInTheJournal) {
  ServiceRun run;
  // The path is taken before the drive's root is removed and the file opened after it, so the
  // journal has to lie outside that root.
  const std::filesystem::path journal = run.drive.journal();
  std::filesystem::remove_all(run.drive.root());
  const UniqueFd journal_fd = run.drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  // The working directory is / because the usual one, the drive's root, no longer exists.
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"),
                                                 run.drive.environment(false, 0.2), "/", journal_fd.get());
  EXPECT_EQ(run.term->wait_exit(20s), 76);
  EXPECT_EQ(run.term->dump(), screen_dump({"", "Error 76 at pgm-ctr: 1030"}));
  EXPECT_NE(run.drive.read(journal).find("run-time error 76 (path not found) at pgm-ctr 1030: drive C: " +
                                         run.drive.root().string() +
                                         " (CUEDECK_DRIVE_C) is not a folder"),
            std::string::npos)
      << run.drive.read(journal);
}

}  // namespace
}  // namespace cuedeck::testing

namespace cuedeck::testing {
namespace {

// Every history line goes through the interpreter: one that cannot be
// started fails the run at the first of them, the start line, which is
// therefore never written.
TEST(Service, AnInterpreterThatCannotBeStartedFailsTheFirstHistoryLine) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  const auto not_a_program = run.drive.root().parent_path() / "not-a-program";
  run.drive.write(not_a_program, "this is text, not a program\n");
  // Marked executable so that the start fails because of the content and not for want of
  // permission.
  std::filesystem::permissions(not_a_program, std::filesystem::perms(0755));
  auto environment = run.drive.environment();
  for (auto& variable : environment) {
    if (variable.starts_with("COMSPEC=")) variable = "COMSPEC=" + not_a_program.string();
  }
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"), environment,
                                               run.drive.root().string());
  // 51 here and 53 in the next test: an interpreter that is there but cannot run is a different
  // error from one that is gone.
  EXPECT_EQ(run.term->wait_exit(20s), 51);
  EXPECT_NE(run.term->dump().find("Error 51 at pgm-ctr: 1052"), std::string::npos) << run.term->dump();
  EXPECT_FALSE(std::filesystem::exists(run.drive.service() / "history.txt"));
}

// Without COMSPEC the built service, though its interpreter is built
// beside it, fails its first command with error 5, as designed: only an
// installed service takes the interpreter beside it.
TEST(Service, WithoutComspecTheBuiltServiceStopsWithError5) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  auto environment = run.drive.environment();
  std::erase_if(environment, [](const std::string& variable) { return variable.starts_with("COMSPEC="); });
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"), environment,
                                               run.drive.root().string());
  EXPECT_EQ(run.term->wait_exit(20s), 5);
  EXPECT_TRUE(std::regex_match(run.term->row(2), std::regex(R"(Error 5 at pgm-ctr: \d+)"))) << run.term->dump();
  EXPECT_NE(run.term->output().find("run-time error 5 ("), std::string::npos) << run.term->output();
}

// An interpreter gone by the time Q is pressed: the credits are shown, the
// terminate line cannot be written, and the run ends with error 53 there;
// the log ends on the ran-out line.
TEST(Service, AnInterpreterGoneAtQFailsTheTerminateLine) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  const auto interpreter = run.drive.root().parent_path() / "cuedeck-cmd";
  std::filesystem::copy_file(ServiceDrive::bin("cuedeck-cmd"), interpreter);
  auto environment = run.drive.environment();
  for (auto& variable : environment) {
    if (variable.starts_with("COMSPEC=")) variable = "COMSPEC=" + interpreter.string();
  }
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"), environment,
                                               run.drive.root().string());
  ASSERT_TRUE(run.idle()) << run.term->output();
  std::filesystem::remove(interpreter);
  run.term->type("q");
  EXPECT_EQ(run.term->wait_exit(10s), 53);
  EXPECT_NE(run.term->dump().find("Error 53 at pgm-ctr: 3152"), std::string::npos) << run.term->dump();
  const auto lines = history_messages(run.drive.history());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " Ran out of Mp3's. Waiting for more...");
}

// The commands an interpreter is handed in a run of one song, recorded by
// a stand-in that writes each down and hands it on to the real one: the
// design's list, every history line an echo among them.
TEST(Service, ARunOfOneSongHandsTheInterpreterTheDesignsCommandsInOrder) {
  ServiceRun run;
  run.drive.write(run.drive.service() / "intro.dat", "INTRO");
  run.drive.write(run.drive.upload() / "song one.mp3", "ONE");
  const auto recorder = run.drive.root().parent_path() / "recording-cmd";
  const auto recorded = run.drive.root().parent_path() / "commands.log";
  run.drive.write(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + recorded.string() + "'\nexec '" +
                                ServiceDrive::bin("cuedeck-cmd") + "' \"$@\"\n");
  std::filesystem::permissions(recorder, std::filesystem::perms(0755));
  auto environment = run.drive.environment();
  for (auto& variable : environment) {
    if (variable.starts_with("COMSPEC=")) variable = "COMSPEC=" + recorder.string();
  }
  run.term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"), environment,
                                               run.drive.root().string());
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.term->type("q");
  ASSERT_EQ(run.term->wait_exit(10s), 0);

  const std::string stamp = R"(/C echo \d\d-\d\d-\d{4} \d\d:\d\d:\d\d)";
  const std::string to_history = R"(>>c:\\mp3serv\\history\.txt)";
  const std::vector<std::string> expected = {
      stamp + " ------------Started Cuedeck 1\\.2------------" + to_history,
      R"(/C del playing\.mp3>nul)",
      R"(/C move \*\.mp3 c:\\mp3serv>nul)",
      stamp + " Destroyed any Mp3's in the playing dir" + to_history,
      R"(/C if exist intro\.dat echo good>check\.txt)",
      R"(/C echo bad>>check\.txt)",
      R"(/C mp3 intro\.dat)",
      R"(/C del check\.txt>nul)",
      R"(/C move \*\.mp3 c:\\mp3serv>nul)",
      stamp + " Moved all new Mp3's to queue dir" + to_history,
      R"(/C dir \*\.mp3 /b>playlist\.txt)",
      R"(/C echo EMPTY>>c:\\mp3serv\\playlist\.txt)",
      R"(/C move "song one\.mp3" c:\\mp3serv\\playing>nul)",
      stamp + " Moved next song into Play dir" + to_history,
      stamp + R"( Started Playing: "song one\.mp3">>history\.txt)",
      R"(/C rename "song one\.mp3" playing\.mp3>nul)",
      R"(/C mp3 c:\\mp3serv\\playing\\playing\.mp3)",
      stamp + R"( Stopped Playing: "song one\.mp3")" + to_history,
      R"(/C attrib \*\.mp3 -r)",
      R"(/C del playing\.mp3>nul)",
      stamp + R"( Destroyed "song one\.mp3")" + to_history,
      R"(/C move \*\.mp3 c:\\mp3serv>nul)",
      stamp + " Moved all new Mp3's to queue dir" + to_history,
      R"(/C dir \*\.mp3 /b>playlist\.txt)",
      R"(/C echo EMPTY>>c:\\mp3serv\\playlist\.txt)",
      stamp + R"( Ran out of Mp3's\. Waiting for more\.\.\.)" + to_history,
  };
  std::istringstream log(run.drive.read(recorded));
  std::vector<std::string> commands;
  for (std::string line; std::getline(log, line);) commands.push_back(line);
  // The idle passes go on until Q: their intake and listing, then the end.
  ASSERT_GE(commands.size(), expected.size() + 1) << run.drive.read(recorded);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(std::regex_match(commands[i], std::regex(expected[i]))) << i << ": " << commands[i];
  }
  EXPECT_TRUE(std::regex_match(commands.back(),
                               std::regex(stamp + " ------------Terminated Cuedeck 1\\.2------------" + to_history)))
      << commands.back();
  const auto lines = history_messages(run.drive.history());
  EXPECT_EQ(lines.size(), 10u);
}

}  // namespace
}  // namespace cuedeck::testing
