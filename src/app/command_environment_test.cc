// The commands' PATH puts the installed player first; the drive is passed
// in its absolute form; the start line names what the service will use.
#include "app/command_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace cuedeck::app {
namespace {

namespace fs = std::filesystem;

// Gives "(unset)" for a missing entry, so that it differs from one set to nothing. A name given
// twice fails the test here, which checks for every caller that old entries are replaced and not
// merely followed by new ones.
std::string value(const std::vector<std::string>& entries, const std::string& name) {
  std::string found = "(unset)";
  int count = 0;
  for (const auto& entry : entries) {
    if (entry.starts_with(name + "=")) {
      found = entry.substr(name.size() + 1);
      ++count;
    }
  }
  EXPECT_LE(count, 1) << name << " given twice";
  return found;
}

// Each case gives the PATH before, the player's folder and the PATH expected after. The case with
// no PATH at all expects the default folders behind the player's own, so the player's folder must
// not hide the system's programs.
TEST(CommandEnvironment, PlayerFolderGoesFirstOnPathAndTheDriveIsAbsolute) {
  Settings settings;
  settings.drive_root = "/srv/cuedeck/drive_c";
  struct Case {
    std::vector<std::string> given;
    std::optional<fs::path> player_folder;
    std::string path;
  };
  const Case cases[] = {
      {{"PATH=/usr/bin:/bin"}, "/opt/cd/libexec/cuedeck", "/opt/cd/libexec/cuedeck:/usr/bin:/bin"},
      {{"PATH=/home/u/bin:/usr/bin"}, "/usr/local/libexec/cuedeck",
       "/usr/local/libexec/cuedeck:/home/u/bin:/usr/bin"},
      {{}, "/usr/libexec/cuedeck", "/usr/libexec/cuedeck:/usr/local/bin:/usr/bin:/bin"},
      {{"PATH=/usr/bin"}, std::nullopt, "/usr/bin"},  // a build tree: PATH as given
  };
  for (const Case& c : cases) {
    std::vector<std::string> given = c.given;
    // A relative drive is already there in each case, so the absolute one has to replace it;
    // adding a second entry would fail in value().
    given.push_back("CUEDECK_DRIVE_C=relative/drive");
    const auto entries = environment_for_commands(given, settings, c.player_folder, std::nullopt);
    EXPECT_EQ(value(entries, "PATH"), c.path);
    EXPECT_EQ(value(entries, "CUEDECK_DRIVE_C"), "/srv/cuedeck/drive_c");
  }
}

TEST(CommandEnvironment, JournalDescriptorIsPassedOnOnlyWhenThereIsOne) {
  Settings settings;
  settings.drive_root = "/d";
  // The inherited 7 must give way to 12, the descriptor passed in.
  EXPECT_EQ(value(environment_for_commands({"CUEDECK_JOURNAL_FD=7"}, settings, std::nullopt, 12),
                  "CUEDECK_JOURNAL_FD"),
            "12");
  // A number the service's own environment carried names nothing of its own.
  EXPECT_EQ(value(environment_for_commands({"CUEDECK_JOURNAL_FD=7"}, settings, std::nullopt, std::nullopt),
                  "CUEDECK_JOURNAL_FD"),
            "(unset)");
}

TEST(CommandEnvironment, InstalledPlayerIsFoundBesideTheServicesBinFolder) {
  // An array and not a pointer to a literal, because mkdtemp writes the folder's real name over
  // the X's.
  char pattern[] = "/tmp/cuedeck-install-XXXXXX";
  const fs::path prefix = ::mkdtemp(pattern);
  const fs::path service = prefix / "bin/cuedeck";
  // Nothing exists below the prefix yet, so no player is found.
  EXPECT_EQ(installed_player_folder(service), std::nullopt);
  // Built with the same expression as the function under test, so equality alone would accept any
  // value of the macro. The check for "libexec" below pins the place itself.
  const fs::path folder = (service.parent_path() / CUEDECK_PLAYER_FROM_BIN).lexically_normal();
  fs::create_directories(folder);
  // The content does not matter: only a regular file named mp3 is looked for.
  std::ofstream(folder / "mp3") << "player";
  EXPECT_EQ(installed_player_folder(service), folder);
  EXPECT_EQ(folder.parent_path().filename(), "libexec");
  fs::remove_all(prefix);
}

// Only an installed service (its player folder there) with no COMSPEC takes
// the interpreter beside it; a build tree keeps the design's error 5.
TEST(CommandEnvironment, AnInstalledServiceWithoutComspecTakesTheInterpreterBesideIt) {
  char pattern[] = "/tmp/cuedeck-install-XXXXXX";
  const fs::path prefix = ::mkdtemp(pattern);
  const fs::path service = prefix / "bin/cuedeck";
  const fs::path interpreter = prefix / "bin/cuedeck-cmd";
  fs::create_directories(prefix / "bin");
  // Never created on disk: interpreter_beside only asks whether a player folder was found, not
  // what is in it.
  const std::optional<fs::path> player = prefix / "libexec/cuedeck";
  const std::vector<std::string> no_comspec = {"PATH=/usr/bin"};
  EXPECT_EQ(interpreter_beside(service, player, no_comspec), std::nullopt) << "none there";
  // A file made through a stream gets no execute permission, so this step reaches the access check
  // and is refused there.
  std::ofstream(interpreter) << "#!/bin/sh\n";
  EXPECT_EQ(interpreter_beside(service, player, no_comspec), std::nullopt) << "not executable";
  // Adds the owner's execute permission, the one thing still lacking; the same call as before now
  // finds the interpreter.
  fs::permissions(interpreter, fs::perms::owner_all);
  EXPECT_EQ(interpreter_beside(service, player, no_comspec), interpreter);
  // From here the file stays usable, so each refusal comes from the argument that changed: first
  // no player folder, then a COMSPEC already in the entries.
  EXPECT_EQ(interpreter_beside(service, std::nullopt, no_comspec), std::nullopt) << "a build tree";
  EXPECT_EQ(interpreter_beside(service, player, {"COMSPEC=/elsewhere/cuedeck-cmd"}), std::nullopt);
  EXPECT_EQ(interpreter_beside(service, player, {"COMSPEC="}), std::nullopt) << "set, though empty";
  fs::remove_all(prefix);
  // The files are gone by now, yet the line still names the interpreter: it reports the path
  // COMSPEC gives. The flag alone brings in the words about where it was found.
  EXPECT_NE(start_line({"COMSPEC=" + interpreter.string()}, Settings{}, true)
                .find(", interpreter " + interpreter.string() + " (installed beside cuedeck; COMSPEC is not set), "),
            std::string::npos);
}

TEST(CommandEnvironment, StartLineNamesDriveInterpreterPlayerAudioAndLoudness) {
  Settings settings;
  settings.drive_root = "/srv/drive_c";
  // A PATH naming a folder that is not there makes the player's part the same on every machine, so
  // the whole line can be compared. Audio and loudness are left at their defaults here.
  EXPECT_EQ(start_line({"COMSPEC=/usr/bin/cuedeck-cmd", "PATH=/nonexistent"}, settings),
            "cuedeck: Cuedeck " CUEDECK_VERSION
            " starts: drive C: is /srv/drive_c, interpreter /usr/bin/cuedeck-cmd, player (no mp3 on "
            "PATH=/nonexistent), audio the default device, songs levelled to -16 LUFS\n");
  settings.audio = "alsa";
  settings.loudness.target_lufs = -20.5;
  // With no PATH given, the default folders are searched and the player's part depends on the
  // machine, so only the end of the line is compared.
  EXPECT_TRUE(start_line({}, settings).ends_with(", audio alsa, songs levelled to -20.5 LUFS\n"));
  // An empty target, not a number such as 0, is what stands for levelling switched off.
  settings.loudness.target_lufs.reset();
  EXPECT_TRUE(start_line({}, settings).ends_with(", audio alsa, levelling off\n"));
  EXPECT_NE(start_line({}, settings).find("interpreter (COMSPEC is not set)"), std::string::npos);
}

}  // namespace
}  // namespace cuedeck::app
