// The secret reader: where it looks, what it trusts, and what it gives back.
#include "base/credential.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace cuedeck {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Writes the file first and sets its mode afterwards, so a mode such as 0400 does not stand in the
// way of writing, and the umask has no say in the result. The unnamed stream is closed at the end
// of its statement, which puts the bytes in the file before chmod.
void write_file(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Both results of one read_credential() call. They are needed together: no secret with an empty
// error means not set, no secret with a text means refused.
struct Outcome {
  std::optional<std::string> secret;
  std::string error;
};

// Calls read_credential() with an environment block of its own, so the variables of the test
// process play no part. An empty `credentials` leaves CREDENTIALS_DIRECTORY out of the block
// altogether, and only the fallback is looked at.
Outcome read_in(const fs::path& credentials, const fs::path& fallback) {
  const std::string entry = "CREDENTIALS_DIRECTORY=" + credentials.string();
  // The block holds a pointer into `entry`, which therefore has to live until the call returns.
  const char* const with[] = {entry.c_str(), nullptr};
  const char* const without[] = {nullptr};
  Outcome outcome;
  outcome.secret = read_credential(credentials.empty() ? without : with, "web-pin", fallback, &outcome.error);
  return outcome;
}

// Each row lays out up to two files, then states the secret and a part of the error expected from
// them.
TEST(Credential, WhereItLooksAndWhatItTrusts) {
  const struct Case {
    const char* what;
    const char* in_directory;  // nullptr: no credential there
    mode_t directory_mode;
    const char* in_fallback;  // nullptr: no fallback file
    mode_t fallback_mode;
    // Tells a named but missing fallback, which is an error when no credential is found, from no
    // fallback at all, which is just "not set".
    bool name_fallback;  // the fallback file is named even when missing
    std::optional<std::string> secret;
    const char* error;  // a part of the error; empty: none
  } cases[] = {
      {"the unit's credential", "1234", 0400, nullptr, 0, false, "1234", ""},
      {"the credential before the file", "1234", 0400, "9999", 0600, true, "1234", ""},
      {"no credential: the file", nullptr, 0, "9999", 0600, true, "9999", ""},
      {"a file of the service's group", nullptr, 0, "9999", 0640, true, "9999", ""},
      {"a file others may read", nullptr, 0, "9999", 0644, true, std::nullopt, "mode 0644"},
      {"a file the group may write", nullptr, 0, "9999", 0660, true, std::nullopt, "mode 0660"},
      {"a file others may write", nullptr, 0, "9999", 0602, true, std::nullopt, "mode 0602"},
      {"a credential others may read", "1234", 0444, "9999", 0600, true, std::nullopt, "mode 0444"},
      {"the credential's source others may read", "1234", 0400, "1234", 0644, true, std::nullopt, "mode 0644"},
      {"the credential's source elsewhere", "1234", 0400, nullptr, 0, true, "1234", ""},
      {"a named file that is missing", nullptr, 0, nullptr, 0, true, std::nullopt, "No such file"},
      {"neither: not set", nullptr, 0, nullptr, 0, false, std::nullopt, ""},
      {"one final line end goes", "1234\n", 0400, nullptr, 0, false, "1234", ""},
      {"a CR LF line end goes", nullptr, 0, "1234\r\n", 0600, true, "1234", ""},
      {"only one line end goes", nullptr, 0, "1234\n\n", 0600, true, "1234\n", ""},
      {"blanks stay", nullptr, 0, " 12 34 ", 0600, true, " 12 34 ", ""},
      {"an empty file is an empty secret", nullptr, 0, "", 0640, true, "", ""},
      {"a line end alone is an empty secret", nullptr, 0, "\n", 0640, true, "", ""},
  };
  for (const Case& c : cases) {
    // Made inside the loop, so that a file or mode from one row cannot decide the next.
    const TempFolder folder("credential");
    fs::create_directory(folder / "credentials");
    if (c.in_directory) write_file(folder / "credentials" / "web-pin", c.in_directory, c.directory_mode);
    if (c.in_fallback) write_file(folder / "web-pin", c.in_fallback, c.fallback_mode);
    const Outcome got = read_in(folder / "credentials", c.name_fallback ? folder / "web-pin" : fs::path());
    // Compares the optionals themselves: an empty secret and no secret are different results.
    EXPECT_EQ(got.secret, c.secret) << c.what;
    // Only a part is compared, since the message also holds the path of the temporary folder. Rows
    // without an error text demand an empty error.
    if (*c.error) {
      EXPECT_NE(got.error.find(c.error), std::string::npos) << c.what << ": " << got.error;
    } else {
      EXPECT_EQ(got.error, "") << c.what;
    }
  }
}

// The bound counts the file's bytes before the line end is taken off: 4095 letters and "\n" make
// 4096 and pass, giving 4095 back, while 4097 letters are refused.
TEST(Credential, SizeIsBounded) {
  const TempFolder folder("credential");
  write_file(folder / "largest", std::string(kLargestCredential, 'k'), 0600);
  write_file(folder / "largest-and-line-end", std::string(kLargestCredential - 1, 'k') + "\n", 0600);
  write_file(folder / "too-long", std::string(kLargestCredential + 1, 'k'), 0600);
  EXPECT_EQ(read_in({}, folder / "largest").secret, std::string(kLargestCredential, 'k'));
  EXPECT_EQ(read_in({}, folder / "largest-and-line-end").secret, std::string(kLargestCredential - 1, 'k'));
  const Outcome too_long = read_in({}, folder / "too-long");
  EXPECT_FALSE(too_long.secret.has_value());
  // The number is written out here, so a change of kLargestCredential has to be made in this text
  // too.
  EXPECT_NE(too_long.error.find("larger than 4096 bytes"), std::string::npos) << too_long.error;
}

TEST(Credential, OnlyRegularFilesAndPlainNames) {
  const TempFolder folder("credential");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  // A pipe is refused at once, never waited on.
  const Outcome pipe = read_in({}, folder / "pipe");
  EXPECT_FALSE(pipe.secret.has_value());
  // The type is checked before mode, owner and size, so this is the reason given whatever else
  // holds for the pipe.
  EXPECT_NE(pipe.error.find("not a regular file"), std::string::npos) << pipe.error;
  fs::create_directory(folder / "folder");
  ::chmod((folder / "folder").c_str(), 0700);
  // A folder can be opened for reading, so it is the check of the opened file that turns it down.
  EXPECT_NE(read_in({}, folder / "folder").error.find("not a regular file"), std::string::npos);

  // A name that would leave the credentials directory is no name.
  write_file(folder / "secret", "1234", 0600);
  // This folder is not created, and need not be: the name is checked before a path is made from
  // it.
  const std::string entry = "CREDENTIALS_DIRECTORY=" + (folder / "credentials").string();
  const char* const environment[] = {entry.c_str(), nullptr};
  for (const char* name : {"../secret", "", "..", "a/b"}) {
    std::string error;
    EXPECT_FALSE(read_credential(environment, name, {}, &error).has_value()) << name;
    // The text has to be checked as well, because a credential that is merely missing also gives
    // no secret, but with an empty error.
    EXPECT_NE(error.find("no credential name"), std::string::npos) << name << ": " << error;
  }
}

// Another user who owns the file can read it whatever its mode says now.
TEST(Credential, AFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const TempFolder folder("credential");
  write_file(folder / "web-pin", "1234", 0600);
  // Mode 0600 and the size pass, which leaves the owner, neither root nor the reading user, as the
  // only ground for refusal.
  ASSERT_EQ(::chown((folder / "web-pin").c_str(), 65534, 0), 0);
  const Outcome got = read_in({}, folder / "web-pin");
  EXPECT_FALSE(got.secret.has_value());
  EXPECT_NE(got.error.find("belongs to"), std::string::npos) << got.error;
  // Now the other way round: root owns the file and only its group is foreign. That is accepted,
  // as the group's permission bits are checked but not which group it is.
  ASSERT_EQ(::chown((folder / "web-pin").c_str(), 0, 65534), 0);
  EXPECT_EQ(read_in({}, folder / "web-pin").secret, "1234");
}

}  // namespace
}  // namespace cuedeck
