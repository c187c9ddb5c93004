// Run command line against real processes: COMSPEC lookup and start
// errors, the command tail, output landing in the display memory, keys in
// and out, left-over processes, and no descriptor or child left behind.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/program_run.h"
#include "base/run_time_error.h"
#include "base/stop_signals.h"
#include "console/console.h"
#include "console/screen_output.h"
#include "host/interpreter_runner.h"
#include "support/temp_folder.h"

namespace cuedeck {
namespace {

namespace fs = std::filesystem;

// Keeps the cursor of each show() in order and ignores the display memory, so a test can compare
// the first and last cursor of a run.
class RecordingScreen final : public ScreenOutput {
 public:
  void show(const DisplayMemory&, CursorState cursor) override {
    shown.push_back(cursor);
  }
  std::vector<CursorState> shown;
};

// Keys typed beforehand plus whatever is written into a pipe standing for
// the terminal; records what is given back.
class PipeKeyboard final : public KeyboardBuffer {
 public:
  PipeKeyboard() {
    // Non-blocking, so that take_typed_bytes can drain the pipe until read() fails instead of
    // hanging on an empty one. Close-on-exec keeps both ends out of the programs that are started.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
  }
  ~PipeKeyboard() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int input_fd() const override { return fds_[0]; }
  std::string take_typed_bytes() override {
    // Earlier keys go ahead of those in the pipe, which keeps typing order. The exchange empties
    // typed, so no key is handed out twice.
    std::string bytes = std::exchange(typed, std::string());
    char chunk[256];
    ssize_t n;
    while ((n = ::read(fds_[0], chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
    return bytes;
  }
  void give_back(std::string_view bytes) override { given_back += bytes; }
  void type(std::string_view bytes) {
    if (::write(fds_[1], bytes.data(), bytes.size()) < 0) std::abort();
  }

  std::string typed;
  std::string given_back;

 private:
  int fds_[2];
};

// A keyboard with no terminal behind it: there is no descriptor to watch (-1) and nothing typed,
// but bytes given back are still kept.
class NoKeys final : public KeyboardBuffer {
 public:
  int input_fd() const override { return -1; }
  std::string take_typed_bytes() override { return {}; }
  void give_back(std::string_view bytes) override { given_back += bytes; }
  std::string given_back;
};

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

int open_descriptors() {
  int count = 0;
  // The iterator's own descriptor is counted too. It is there in both counts a test compares, so
  // it cancels out.
  for ([[maybe_unused]] auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

bool has_children() {
  // With WNOHANG, waitpid gives 0 for children still running and a pid for one that has ended;
  // only -1 with ECHILD means there are none. An ended child is collected by this call, so a
  // second call may answer differently.
  return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
}

// A working folder holding stand-in interpreters, made per test.
class CommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current directory belongs to the whole process, so it is saved here for TearDown to put
    // back.
    old_directory_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the process has left the folder by the
    // time temp_ goes.
    fs::current_path(old_directory_);
  }

  // A /bin/sh interpreter whose "/C text" argument is $1.
  fs::path interpreter(const std::string& name, const std::string& body) {
    fs::path path = folder_ / name;
    // The temporary stream is closed at the end of this statement. That matters because Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  std::vector<std::string> environment_with(const std::string& comspec_entry) {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                            "HOME=" + folder_.string()};
    // An empty entry leaves the variable out altogether, which differs from setting it to nothing.
    if (!comspec_entry.empty()) environment.push_back(comspec_entry);
    return environment;
  }

  // Gives the number of the RunTimeError thrown, or 0 when the command ran. Any other exception
  // passes through and fails the test.
  int run_error(const std::vector<std::string>& environment, const std::string& text) {
    InterpreterRunner runner(console_, screen_, keys_, environment);
    try {
      runner.run_command_line(text);
    } catch (const RunTimeError& e) {
      return e.number();
    }
    return 0;
  }

  // Members are built in this order: folder_ takes its path from temp_, and console_ needs
  // display_ to exist.
  cuedeck::testing::TempFolder temp_{"cuedeck-runner"};
  fs::path folder_ = temp_.path();
  fs::path old_directory_;
  DisplayMemory display_;
  Console console_{display_};
  RecordingScreen screen_;
  NoKeys keys_;
};

TEST_F(CommandRunnerTest, FindsTheInterpreterByComspecExactly) {
  fs::path fake = interpreter("cmd", "exit 3");
  fs::create_directory(folder_ / "folder");
  struct Case {
    std::string entry;
    int expected;
  };
  // A lower-case name counts as not set (5). Leading blanks are dropped but a trailing one is
  // kept. A missing file in an existing folder gives 53, a path through a missing folder or
  // through a plain file gives 76, and a folder in place of a program gives 75.
  const Case cases[] = {
      {"", 5},
      {"comspec=" + fake.string(), 5},
      {"COMSPEC=  " + fake.string(), 0},  // its exit status is never seen
      {"COMSPEC=" + fake.string(), 0},
      {"COMSPEC=" + (folder_ / "missing").string(), 53},
      {"COMSPEC=" + fake.string() + " ", 53},  // the blank is part of the name
      {"COMSPEC=" + (folder_ / "nofolder" / "cmd").string(), 76},
      {"COMSPEC=" + (fake / "cmd").string(), 76},
      {"COMSPEC=" + (folder_ / "folder").string(), 75},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so that a run which moves the position can't affect the next one.
    console_.locate(3, 4);
    EXPECT_EQ(run_error(environment_with(c.entry), "dir"), c.expected) << c.entry;
    EXPECT_EQ(console_.print_position(), (Position{3, 4})) << c.entry;
  }
}

TEST_F(CommandRunnerTest, NoComspecFailsBeforeAnythingIsDone) {
  console_.locate(3, 4);
  screen_.shown.clear();
  EXPECT_EQ(run_error(environment_with(""), "dir"), 5);
  EXPECT_TRUE(screen_.shown.empty());
}

// The interpreter's end status is the player's (it runs it in its place):
// a failed or killed player gets one journal line, other commands none.
TEST_F(CommandRunnerTest, APlayerThatFailsGetsAJournalLine) {
  struct Case {
    const char* body;
    const char* command;
    const char* expected;
  };
  const Case cases[] = {
      {"exit 3", "mp3 playing.mp3", "cuedeck: the player failed: mp3 playing.mp3 ended with status 3\n"},
      {"kill -ABRT $$", "mp3 intro.dat",
       "cuedeck: the player failed: mp3 intro.dat ended by signal 6 (Aborted)\n"},
      {"exit 0", "mp3 playing.mp3", ""},
      {"exit 1", "del playing.mp3>nul", ""},
  };
  for (const Case& c : cases) {
    const fs::path fake = interpreter("cmd", c.body);
    InterpreterRunner runner(console_, screen_, keys_, environment_with("COMSPEC=" + fake.string()));
    std::string journal;
    // The command's first word decides, not mp3 anywhere in it: "del playing.mp3>nul" ends with
    // status 1 and still gives no line.
    runner.journal_failures_of("mp3", [&](const std::string& line) { journal += line; });
    runner.run_command_line(c.command);
    EXPECT_EQ(journal, c.expected) << c.body << " | " << c.command;
  }
}

TEST_F(CommandRunnerTest, HandsOverSlashCAndAtMost124Characters) {
  // The script writes its argument count and then each argument, each closed by a bar, so "dir"
  // would give "1|/C dir|". Arguments split or joined on the way would show.
  fs::path fake = interpreter("cmd", "printf '%s|' \"$#\" \"$@\" > args.txt");
  InterpreterRunner runner(console_, screen_, keys_,
                           environment_with("COMSPEC=" + fake.string()));
  // "echo " is 5 characters, and 119 more make exactly 124.
  const std::string exact = "echo " + std::string(119, 'x');
  ASSERT_EQ(exact.size(), 124u);
  runner.run_command_line(exact);
  EXPECT_EQ(file_text("args.txt"), "1|/C " + exact + "|");
  runner.run_command_line(exact + "y");
  // The 125th character, the y, is dropped without an error, so the text is the same as before.
  EXPECT_EQ(file_text("args.txt"), "1|/C " + exact + "|");
  runner.run_command_line("");
  // An empty command starts the interpreter with no argument at all, not with a bare /C.
  EXPECT_EQ(file_text("args.txt"), "0|");
  // Bytes above 127, quotes and the redirection must arrive untouched; working out what >x means
  // is left to the interpreter.
  runner.run_command_line("echo \x82t\xe9 \"a b\" >x");
  EXPECT_EQ(file_text("args.txt"), "1|/C echo \x82t\xe9 \"a b\" >x|");
}

TEST_F(CommandRunnerTest, OutputLandsFromThePrintPositionAndIsPrintedOver) {
  fs::path fake = interpreter("cmd", "printf 'hello\\nworld'; printf 'err' >&2");
  InterpreterRunner runner(console_, screen_, keys_,
                           environment_with("COMSPEC=" + fake.string()));
  console_.set_colour(14);
  console_.locate(5, 10);
  screen_.shown.clear();
  runner.run_command_line("dir");

  // "hello" fills columns 10 to 14 of row 5. The line end leads to column 1 of row 6, where
  // "world" takes columns 1 to 5, so "err" starts at column 6.
  EXPECT_EQ(display_.at(5, 10).code, 'h');
  EXPECT_EQ(display_.at(5, 10).attribute, 14);
  EXPECT_EQ(display_.at(6, 1).code, 'w');
  EXPECT_EQ(display_.at(6, 6).code, 'e');  // standard error too
  EXPECT_EQ(console_.print_position(), (Position{5, 10}));

  // At least two updates are needed to tell the start of the run, with a visible cursor, from its
  // end, with the cursor hidden again.
  ASSERT_GE(screen_.shown.size(), 2u);
  EXPECT_TRUE(screen_.shown.front().visible);
  EXPECT_EQ(screen_.shown.front().position, (Position{5, 10}));
  EXPECT_FALSE(screen_.shown.back().visible);
  EXPECT_EQ(screen_.shown.back().position, (Position{5, 10}));

  // Printing goes on where it stood before the command: XY covers the "he" in columns 10 and 11,
  // and the first l in column 12 stays.
  console_.print_text("XY");
  EXPECT_EQ(display_.at(5, 10).code, 'X');
  EXPECT_EQ(display_.at(5, 12).code, 'l');
  EXPECT_EQ(display_.at(6, 1).code, 'w');
}

TEST_F(CommandRunnerTest, PutsAPendingScrollBackToo) {
  fs::path fake = interpreter("cmd", "printf 'x'");
  InterpreterRunner runner(console_, screen_, keys_,
                           environment_with("COMSPEC=" + fake.string()));
  console_.locate(24, 1);
  // Eighty characters from column 1 fill the row and leave a scroll pending. The assertion below
  // makes sure of that, since otherwise the comparison would prove little.
  console_.print_text(std::string(80, '='));
  const PrintState before = console_.print_state();
  ASSERT_TRUE(before.scroll_pending);
  runner.run_command_line("dir");
  EXPECT_EQ(console_.print_state(), before);
}

TEST_F(CommandRunnerTest, CommandReadsTypedKeysAndTheRestComeBack) {
  // head ends after five bytes. Of "ab" and "cdefg\r" it takes "abcde", and three bytes are left
  // over.
  fs::path fake = interpreter("cmd", "head -c 5 > read.txt");
  PipeKeyboard keyboard;
  InterpreterRunner runner(console_, screen_, keyboard,
                           environment_with("COMSPEC=" + fake.string()));
  keyboard.typed = "ab";
  std::thread typist([&] {
    // The two keys typed beforehand don't satisfy head, so it is still waiting when the others
    // arrive. This covers keys passed on during a run as well as before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    keyboard.type("cdefg\r");
  });
  runner.run_command_line("read");
  // The thread holds a reference to keyboard, so it must end before the results are read and the
  // keyboard is used again.
  typist.join();
  EXPECT_EQ(file_text("read.txt"), "abcde");
  EXPECT_EQ(keyboard.given_back, "fg\r");  // in order, the Enter unchanged

  // Keys given back reach the next command first.
  keyboard.typed = keyboard.given_back;
  keyboard.given_back.clear();
  // Three bytes given back and these two make exactly the five that head wants, so nothing may
  // come back this time.
  keyboard.type("hi");
  runner.run_command_line("read");
  EXPECT_EQ(file_text("read.txt"), "fg\rhi");
  EXPECT_EQ(keyboard.given_back, "");
}

TEST_F(CommandRunnerTest, KeysTheCommandIgnoresAreAllGivenBack) {
  fs::path fake = interpreter("cmd", "printf done");
  PipeKeyboard keyboard;
  InterpreterRunner runner(console_, screen_, keyboard,
                           environment_with("COMSPEC=" + fake.string()));
  // An arrow key is the three bytes ESC [ A; they must come back whole and in order behind the q.
  keyboard.typed = "q\x1b[A";
  runner.run_command_line("dir");
  EXPECT_EQ(keyboard.given_back, "q\x1b[A");
  EXPECT_EQ(display_.at(1, 1).code, 'd');  // no key was echoed
}

TEST_F(CommandRunnerTest, LeftOverBackgroundProcessesAreEnded) {
  // $! is the process number of the background job. In the second body exec keeps that number for
  // sleep, and ignored signals stay ignored through exec.
  const char* bodies[] = {
      "sleep 30 & echo $! > pid.txt",
      // Deaf to hang-up and termination: only SIGKILL ends it.
      "(trap '' HUP TERM; exec sleep 30) & echo $! > pid.txt",
  };
  for (const char* body : bodies) {
    fs::path fake = interpreter("cmd", body);
    InterpreterRunner runner(console_, screen_, keys_,
                             environment_with("COMSPEC=" + fake.string()));
    runner.run_command_line("start");
    pid_t left_over = std::stoi(file_text("pid.txt"));
    // Ended (gone, or a zombie waiting for init to collect it).
    bool ended = false;
    // Waits at most 200 times 10 ms, about two seconds, far less than the 30 seconds sleep would
    // take to end by itself.
    for (int i = 0; i < 200 && !ended; ++i) {
      std::ifstream stat("/proc/" + std::to_string(left_over) + "/stat");
      std::string pid, name, state;
      // The third field of the stat file is the state. The name, (sleep), holds no blank, so three
      // reads line up; a failed read means that the process is gone.
      ended = !(stat >> pid >> name >> state) || state == "Z";
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << body;
    // The interpreter itself must have been collected too, not just ended.
    EXPECT_FALSE(has_children()) << body;
  }
}

TEST_F(CommandRunnerTest, ThousandsOfRunsLeaveNoDescriptorOrChild) {
  // %.0s prints nothing of its argument, but printf repeats the format for each one, so 27
  // arguments give 27 lines.
  fs::path noisy = interpreter("noisy", "printf 'line\\n%.0s' 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27");
  PipeKeyboard keyboard;
  // Counted after the keyboard has opened its pipe, whose two descriptors are thus in both counts.
  // The runners live in the inner block, so whatever they hold must be released before the second
  // count.
  const int before = open_descriptors();
  {
    InterpreterRunner quiet(console_, screen_, keys_,
                            environment_with("COMSPEC=/bin/true"));
    InterpreterRunner keyed(console_, screen_, keyboard,
                            environment_with("COMSPEC=" + noisy.string()));
    InterpreterRunner missing(console_, screen_, keys_,
                              environment_with("COMSPEC=/nonexistent"));
    for (int i = 0; i < 2000; ++i) quiet.run_command_line("echo x");
    for (int i = 0; i < 200; ++i) {
      keyboard.typed = "k";
      keyed.run_command_line("type");
      // A failed start is mixed in with the good ones, because it leaves by an exception and must
      // clean up on that way as well.
      EXPECT_THROW(missing.run_command_line("dir"), RunTimeError);
    }
    // The noisy script reads no input, so each of the 200 runs gives its one k back.
    EXPECT_EQ(keyboard.given_back, std::string(200, 'k'));
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_FALSE(has_children());
}

// A file of every kind of output a broken or hostile command may write:
// text runs without a line end, colours and moves, binary junk, CSI
// parameters past any integer, repeats of nothing, strings that never end,
// queries, combining marks. About `size` bytes.
void write_flood(const fs::path& path, std::size_t size) {
  // Three hundred nines are more than any built-in integer type can hold.
  const std::string digits(300, '9');
  // First a repeat of nothing, which a terminal that has printed nothing yet
  // must not loop on.
  std::string unit = "\x1b[b" + std::string(300000, 'y') + "\r\n\x1b[1;31mred\x1b[0m\x1b[25;80Hx\x1b[2J\x1b[3;9r\x1b[9L";
  // Runs from @ to ~, the whole range of bytes that may end a CSI sequence, each with two
  // oversized parameters.
  for (char final = 0x40; final < 0x7f; ++final) unit += "\x1b[" + digits + ";" + digits + final;
  // The literal is split after \x1b because a hex escape takes in all the hex digits that follow,
  // and c is one. The last string, opened by ESC P, gets no end of its own before the junk.
  unit += "\x1b" "c\x1b[b\x1b[6n\x1b[99999b\x1b]0;" + std::string(100000, 't') + "\x07\x1bP" + std::string(1000, 'd');
  std::uint32_t state = 1;
  for (int i = 0; i < 200000; ++i) {
    // A fixed start and 32-bit wrap-around give the same junk in each run, so a failure can be
    // repeated. The top eight bits make the byte.
    state = state * 1664525 + 1013904223;
    unit += static_cast<char>(state >> 24);
  }
  unit += "a";
  // The two bytes are one combining accent in UTF-8, so 5000 of them pile up on the single a
  // before them.
  for (int i = 0; i < 5000; ++i) unit += "\xcc\x81";
  std::ofstream out(path, std::ios::binary);
  // Only whole units are written, so the file may pass size by less than one unit. A unit is about
  // 650,000 bytes, and 50 MiB takes 81 of them.
  for (std::size_t written = 0; written < size; written += unit.size()) out << unit;
}

TEST_F(CommandRunnerTest, FloodingCommandsLeaveTheRunnerWorking) {
  write_flood(folder_ / "flood.bin", 50u << 20);
  const char* floods[] = {
      "cat flood.bin",
      "head -c 30000000 /dev/zero | tr '\\0' y",  // one text run, at full speed
      "yes \"$(printf '\\033[6n')\" | head -c 10000000",  // queries never read
  };
  PipeKeyboard keyboard;
  for (const char* flood : floods) {
    InterpreterRunner runner(console_, screen_, keyboard,
                             environment_with("COMSPEC=" + interpreter("flood", flood).string()));
    // Serves twice: the flood must leave this position as it was, and the harmless command after
    // it prints from here.
    console_.locate(10, 7);
    runner.run_command_line("flood");
    EXPECT_EQ(console_.print_position(), (Position{10, 7})) << flood;
    // The answers it never read come back as keys, but only a few KiB.
    EXPECT_LT(keyboard.given_back.size(), 64u * 1024) << flood;
    keyboard.given_back.clear();

    InterpreterRunner after(console_, screen_, keys_,
                            environment_with("COMSPEC=" + interpreter("after", "printf '\\033[0mafter'").string()));
    after.run_command_line("after");
    // "after" takes columns 7 to 11, so its first and last letters prove that the whole word
    // landed in place. The colour reset before it takes up no column.
    EXPECT_EQ(display_.at(10, 7).code, 'a') << flood;
    EXPECT_EQ(display_.at(10, 11).code, 'r') << flood;
  }
}

// A command that floods for ever still gives way to a stop signal.
TEST_F(CommandRunnerTest, AStopEndsACommandThatNeverStopsWriting) {
  // $PPID is the process that started the script, here the one running the runner. The signal
  // comes after five million bytes of output, and yes then goes on without end.
  fs::path flood = interpreter(
      "flood", "head -c 5000000 /dev/zero | tr '\\0' y; kill -TERM $PPID; yes | tr -d '\\n'");
  InterpreterRunner runner(console_, screen_, keys_, environment_with("COMSPEC=" + flood.string()));
  // The block runs in a child process, so neither the signal handling nor the SIGTERM reaches the
  // test program itself.
  EXPECT_EXIT(
      {
        stop_signals::install();
        try {
          runner.run_command_line("flood");
        } catch (const ExternalStop&) {
          // 7 means stopped with no child left, 3 stopped with one left over; 1, further down,
          // means that the command returned without a stop.
          std::_Exit(has_children() ? 3 : 7);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(7), "");
}

// The real interpreter, when it has been built.
class RealInterpreterTest : public CommandRunnerTest {
 protected:
  void SetUp() override {
    // Comes first because it enters the temporary folder; the inherited TearDown leaves it again,
    // even when the test is skipped below.
    CommandRunnerTest::SetUp();
    const fs::path cmd = testing::built_program("cuedeck-cmd");
    if (!fs::exists(cmd)) GTEST_SKIP() << "cuedeck-cmd not built";
    fs::create_directories(folder_ / "mp3serv");
    fs::current_path(folder_ / "mp3serv");
    environment_ = environment_with("COMSPEC=" + cmd.string());
    // Makes the temporary folder drive C. The current directory is its mp3serv, so
    // c:\mp3serv\history.txt and plain history.txt are one file.
    environment_.push_back("CUEDECK_DRIVE_C=" + folder_.string());
  }
  std::vector<std::string> environment_;
};

TEST_F(RealInterpreterTest, HistoryEchoLandsByteExact) {
  InterpreterRunner runner(console_, screen_, keys_, environment_);
  const std::string line = "07-05-1999 14:05:09 Queued Song, Live.mp3";
  runner.run_command_line("echo " + line + ">>c:\\mp3serv\\history.txt");
  runner.run_command_line("echo " + line + ">>history.txt");
  // Both spellings of the path must have appended to the same file, each line ending in CR LF and
  // with no blank added before the redirection.
  EXPECT_EQ(file_text(folder_ / "mp3serv" / "history.txt"),
            line + "\r\n" + line + "\r\n");
}

TEST_F(RealInterpreterTest, TextIsCutAfter124Characters) {
  InterpreterRunner runner(console_, screen_, keys_, environment_);
  const std::string head = "echo ";
  const std::string tail = ">>cut.txt";
  // "echo " is 5 characters and ">>cut.txt" is 9, so 110 w's bring the command to exactly 124.
  const std::string words(124 - head.size() - tail.size(), 'w');
  runner.run_command_line(head + words + tail);
  // One more character pushes the last one of the file name past the cut.
  runner.run_command_line(head + "v" + words + tail);
  EXPECT_EQ(file_text("cut.txt"), words + "\r\n");
  // With the v the command is 125 characters long. The cut takes the last t of the name, so the
  // text goes to cut.tx and cut.txt keeps its single line.
  EXPECT_EQ(file_text("cut.tx"), "v" + words + "\r\n");
}

TEST_F(RealInterpreterTest, OutputShowsFromThePrintPosition) {
  InterpreterRunner runner(console_, screen_, keys_, environment_);
  console_.locate(10, 7);
  runner.run_command_line("echo hello");
  EXPECT_EQ(display_.at(10, 7).code, 'h');
  // The five letters of "hello" take columns 7 to 11.
  EXPECT_EQ(display_.at(10, 11).code, 'o');
  EXPECT_EQ(console_.print_position(), (Position{10, 7}));
}

}  // namespace
}  // namespace cuedeck
