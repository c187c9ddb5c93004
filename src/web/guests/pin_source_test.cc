// Which PIN the page takes: the unit's credential, the named file or the
// variable, and what it refuses or says about each.
#include "web/guests/pin_source.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/temp_folder.h"

namespace cuedeck::web {
namespace {

namespace fs = std::filesystem;

// Runs take_pin_from_file() against real files and a hand-built environment. Each table row gets a
// fresh temporary folder, where the credential and the named file are written with their modes.
// Their locations become environment entries, while the variable's PIN is put straight into the
// settings, as it would be by the time the function is called. The result is then compared with
// the row, and a second test covers a relative file name.
TEST(PinSource, FileBeforeVariableAndWhatEachSays) {
  const struct Case {
    const char* what;
    // An empty string still creates the file, unlike nullptr, so an empty credential can be told
    // from none at all.
    const char* credential;  // in the credentials directory; nullptr: none
    const char* file;        // named by CUEDECK_WEB_PIN_FILE; nullptr: not named
    // Used only when the row's file is written; 0 stands in the rows without one.
    mode_t file_mode;
    const char* variable;  // CUEDECK_WEB_PIN as read_web_settings took it
    bool ok;
    int exit_status;
    std::optional<std::string> pin;
    // Matched as a substring, since full messages can hold the temporary folder's path or a user's
    // name.
    const char* message;  // a part of it; empty: none
  } cases[] = {
      {"the unit's credential", "1357", nullptr, 0, nullptr, true, 0, "1357", ""},
      {"the named file", nullptr, "2468\n", 0640, nullptr, true, 0, "2468", ""},
      {"the variable alone", nullptr, nullptr, 0, "1111", true, 0, "1111", "comes from CUEDECK_WEB_PIN"},
      {"an empty credential leaves the variable", "", nullptr, 0, "1111", true, 0, "1111",
       "comes from CUEDECK_WEB_PIN"},
      {"an empty credential is no PIN", "\n", nullptr, 0, nullptr, true, 0, std::nullopt, ""},
      {"a PIN in both", "1357", nullptr, 0, "1111", false, 2, "1111", "remove CUEDECK_WEB_PIN"},
      {"a file others may read", nullptr, "2468", 0644, nullptr, false, 1, std::nullopt, "mode 0644"},
      {"two lines", nullptr, "2468\n1357\n", 0600, nullptr, false, 1, std::nullopt, "more than one line"},
      {"a named file that is missing", nullptr, "", 0, nullptr, false, 1, std::nullopt, "No such file"},
  };
  for (const Case& c : cases) {
    const testing::TempFolder folder("pin-source");
    std::vector<std::string> entries;
    if (c.credential) {
      fs::create_directory(folder / "credentials");
      std::ofstream(folder / "credentials" / kPinCredential) << c.credential;
      ::chmod((folder / "credentials" / kPinCredential).c_str(), 0400);
      entries.push_back("CREDENTIALS_DIRECTORY=" + (folder / "credentials").string());
    }
    if (c.file) {
      // An empty name here means the variable points at a file that is never created, which is how
      // the missing-file row works.
      if (*c.file) {
        // The mode is set by chmod after writing, so the umask of whoever runs the test cannot
        // turn 0644 into something stricter.
        std::ofstream(folder / "pin") << c.file;
        ::chmod((folder / "pin").c_str(), c.file_mode);
      }
      entries.push_back("CUEDECK_WEB_PIN_FILE=" + (folder / "pin").string());
    }
    std::vector<const char*> environment;
    // These pointers reach into the strings of entries, so they are gathered only once that vector
    // has stopped growing.
    for (const auto& entry : entries) environment.push_back(entry.c_str());
    environment.push_back(nullptr);
    WebSettings settings;
    if (c.variable) settings.pin = c.variable;
    const PinSourceResult got = take_pin_from_file(environment.data(), &settings);
    EXPECT_EQ(got.ok, c.ok) << c.what << ": " << got.message;
    // The PIN is compared only on success; in a refused row the pin column is not checked.
    if (c.ok) {
      EXPECT_EQ(settings.pin, c.pin) << c.what;
    } else {
      EXPECT_EQ(got.exit_status, c.exit_status) << c.what;
    }
    if (*c.message) {
      EXPECT_NE(got.message.find(c.message), std::string::npos) << c.what << ": " << got.message;
    } else {
      EXPECT_EQ(got.message, "") << c.what;
    }
  }
}

TEST(PinSource, ARelativeFileNameIsRefused) {
  // No file is needed: the name is turned down for its first character, before anything is opened.
  const char* const environment[] = {"CUEDECK_WEB_PIN_FILE=web-pin", nullptr};
  WebSettings settings;
  const PinSourceResult got = take_pin_from_file(environment, &settings);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.exit_status, 2);
  EXPECT_NE(got.message.find("absolute"), std::string::npos) << got.message;
}

}  // namespace
}  // namespace cuedeck::web
