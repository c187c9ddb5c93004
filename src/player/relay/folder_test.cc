#include "player/relay/folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "player/relay/client.h"

namespace cuedeck::player::relay {
namespace {

namespace fs = std::filesystem;

// An unused uid, for a folder that another user made first.
constexpr uid_t kStranger = 65534;

fs::path temporary_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / name).string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::size_t entries_in(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder at `place` of this mode and owner.
void make_folder(const fs::path& place, mode_t mode, uid_t owner) {
  ASSERT_EQ(::mkdir(place.c_str(), 0700), 0) << place;
  if (owner != ::geteuid()) {
    ASSERT_EQ(::chown(place.c_str(), owner, owner), 0);
  }
  ASSERT_EQ(::chmod(place.c_str(), mode), 0);
}

class RelayFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = temporary_folder("cuedeck-runtime");
    shared_ = temporary_folder("cuedeck-shared");
    elsewhere_ = temporary_folder("cuedeck-elsewhere");
    home_ = temporary_folder("cuedeck-home");
    ASSERT_FALSE(runtime_.empty() || shared_.empty() || elsewhere_.empty() || home_.empty());
  }
  void TearDown() override {
    for (const fs::path& folder : {runtime_, shared_, elsewhere_, home_}) fs::remove_all(folder);
  }

  fs::path fallback() const { return home_ / ".cache" / "cuedeck"; }

  fs::path runtime_, shared_, elsewhere_, home_;
};

// A folder made in the relay's place beforehand: used only when it is a real
// folder of this user's that no one else may write, and nothing is ever put
// into one that is refused: the relay goes to the fallback under the home
// folder instead, and the one line says so.
TEST_F(RelayFolder, OnlyAFolderOfTheUsersAloneIsUsed) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const fs::path& place, const fs::path& elsewhere)> make;
    bool usable;
    const char* named_in_refusal;
  };
  const auto folder = [](mode_t mode, uid_t owner) {
    return [mode, owner](const fs::path& place, const fs::path&) { make_folder(place, mode, owner); };
  };
  std::vector<Case> cases = {
      {"nothing there yet", [](const fs::path&, const fs::path&) {}, true, nullptr},
      {"a folder of ours, mode 0700", folder(0700, ::geteuid()), true, nullptr},
      {"a folder of ours others may read", folder(0755, ::geteuid()), true, nullptr},
      {"a folder of ours, mode 0777", folder(0777, ::geteuid()), false, "mode 0777"},
      {"a folder of ours the group may write", folder(0770, ::geteuid()), false, "mode 0770"},
      {"a symbolic link to a folder of ours",
       [](const fs::path& place, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, place); }, false,
       "symbolic link"},
      {"a regular file",
       [](const fs::path& place, const fs::path&) { std::ofstream(place) << "x"; }, false, "not a folder"},
  };
  if (root) {
    cases.push_back({"another user's folder, mode 0777", folder(0777, kStranger), false, "uid 65534"});
    cases.push_back({"another user's folder, mode 0700", folder(0700, kStranger), false, "uid 65534"});
  }
  for (const Case& c : cases) {
    const fs::path place = runtime_ / "cuedeck";
    c.make(place, elsewhere_);
    std::string why;
    const auto chosen = private_folder(runtime_.c_str(), shared_, home_.c_str(), &why);
    ASSERT_TRUE(chosen.has_value()) << c.what << ": " << why;
    if (c.usable) {
      EXPECT_EQ(*chosen, place) << c.what;
      EXPECT_EQ(mode_of(place) & 022, 0u) << c.what;
      EXPECT_EQ(why, "") << c.what;
      EXPECT_EQ(entries_in(home_), 0u) << c.what << ": no fallback without a refusal";
    } else {
      EXPECT_EQ(*chosen, fallback()) << c.what;
      EXPECT_EQ(mode_of(fallback()), 0700u) << c.what;
      EXPECT_TRUE(why.starts_with("audio relay in " + fallback().string() + " instead of " + place.string() +
                                  ", which "))
          << why;
      EXPECT_TRUE(contains(why, c.named_in_refusal)) << why;
      EXPECT_TRUE(contains(why, "remove it")) << why;
      EXPECT_FALSE(contains(why, "\n")) << why;
      if (fs::is_directory(fs::symlink_status(place))) {
        EXPECT_EQ(entries_in(place), 0u) << c.what;
      }
    }
    EXPECT_EQ(entries_in(elsewhere_), 0u) << c.what;
    EXPECT_EQ(entries_in(shared_), 0u) << c.what << ": never a name in the shared folder instead";
    ::chmod(place.c_str(), 0700);
    fs::remove_all(place);
    fs::remove_all(home_ / ".cache");
  }
  if (!root) GTEST_SKIP() << "folders of another user need root to make";
}

TEST_F(RelayFolder, MadeAfreshWithMode0700) {
  const mode_t umask = ::umask(0);  // the mode asked for is what the folder gets
  const auto chosen = private_folder(runtime_.c_str(), shared_, home_.c_str(), nullptr);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(mode_of(*chosen), 0700u);
  // Refused from now on: the fallback is made.
  ASSERT_EQ(::chmod(chosen->c_str(), 0777), 0);
  const auto instead = private_folder(runtime_.c_str(), shared_, home_.c_str(), nullptr);
  ::umask(umask);
  ASSERT_EQ(instead, std::optional<fs::path>(fallback()));
  EXPECT_EQ(mode_of(home_ / ".cache"), 0700u);
  EXPECT_EQ(mode_of(fallback()), 0700u);
}

// Without a runtime folder of the user's alone, the shared temporary one.
TEST_F(RelayFolder, RuntimeFolderOnlyWhenItIsPrivate) {
  const fs::path in_shared = shared_ / ("cuedeck-" + std::to_string(::geteuid()));
  struct Case {
    const char* what;
    const char* runtime_dir;
    mode_t runtime_mode;
    fs::path expected;
  };
  const std::string runtime = runtime_.string();
  const std::string relative = "relative/run";
  const Case cases[] = {
      {"a private runtime folder", runtime.c_str(), 0700, runtime_ / "cuedeck"},
      {"none set", nullptr, 0700, in_shared},
      {"a relative path", relative.c_str(), 0700, in_shared},
      {"a runtime folder anyone may write", runtime.c_str(), 0777, in_shared},
  };
  for (const Case& c : cases) {
    ::chmod(runtime_.c_str(), c.runtime_mode);
    std::string why;
    EXPECT_EQ(private_folder(c.runtime_dir, shared_, home_.c_str(), &why), std::optional<fs::path>(c.expected))
        << c.what << why;
    ::chmod(runtime_.c_str(), 0700);
    fs::remove_all(runtime_ / "cuedeck");
    fs::remove_all(in_shared);
  }
}

// Another user made /tmp/cuedeck-UID first, as anyone can: every player of
// the user finds the same fallback, and takes no other name in /tmp.
TEST_F(RelayFolder, AnotherUsersFolderInTheSharedFolder) {
  const fs::path taken = shared_ / ("cuedeck-" + std::to_string(::geteuid()));
  const bool root = ::geteuid() == 0;
  // Without root, a folder of our own that anyone may write stands in for it.
  make_folder(taken, 0777, root ? kStranger : ::geteuid());
  std::string first_why;
  std::string second_why;
  const auto first = private_folder(nullptr, shared_, home_.c_str(), &first_why);
  const auto second = private_folder(nullptr, shared_, home_.c_str(), &second_why);
  ASSERT_EQ(first, std::optional<fs::path>(fallback())) << first_why;
  EXPECT_EQ(second, first);
  EXPECT_EQ(second_why, first_why);
  EXPECT_TRUE(first_why.starts_with("audio relay in " + fallback().string() + " instead of " + taken.string() +
                                    ", which "))
      << first_why;
  EXPECT_TRUE(contains(first_why, root ? "is not this user's: owner uid 65534" : "can be written by others"))
      << first_why;
  EXPECT_EQ(entries_in(taken), 0u);
  EXPECT_EQ(entries_in(shared_), 1u) << "another name in the shared folder";
}

// A preferred folder that cannot be made at all: the fallback, and no
// advice to remove what is not there.
TEST_F(RelayFolder, PreferredFolderThatCannotBeMade) {
  const fs::path missing = shared_ / "missing";
  std::string why;
  EXPECT_EQ(private_folder(nullptr, missing, home_.c_str(), &why), std::optional<fs::path>(fallback())) << why;
  const fs::path place = missing / ("cuedeck-" + std::to_string(::geteuid()));
  EXPECT_EQ(why, "audio relay in " + fallback().string() + " instead of " + place.string() +
                     ", which cannot be made (No such file or directory)");
}

// Ways to the fallback folder, each made by `make` in a fresh home folder
// (and a folder elsewhere), for the test below.
struct FallbackCase {
  const char* what;
  std::function<void(const fs::path& home, const fs::path& elsewhere)> make;
  // The HOME given, from the home folder; "" for none.
  std::function<std::string(const fs::path& home)> home_value;
  bool usable;
  const char* named_in_refusal;  // with the fallback's problem
};

// The ways any user can make.
std::vector<FallbackCase> fallback_cases(uid_t us) {
  const auto as_is = [](const fs::path& home) { return home.string(); };
  const auto nothing = [](const fs::path&, const fs::path&) {};
  return {
      {"a home folder of ours", nothing, as_is, true, nullptr},
      {"a home folder of ours, sticky, anyone may write",
       [](const fs::path& home, const fs::path&) { ::chmod(home.c_str(), 01777); }, as_is, true, nullptr},
      {"a .cache of ours others may read", [](const fs::path& home, const fs::path&) { make_folder(home / ".cache", 0755, ::geteuid()); },
       as_is, true, nullptr},
      {"a home folder reached through a link",
       [](const fs::path& home, const fs::path&) { fs::create_directory_symlink(home, home.string() + "-link"); },
       [](const fs::path& home) { return home.string() + "-link"; }, true, nullptr},
      {"no HOME", nothing, [](const fs::path&) { return std::string(); }, false, "HOME is not set"},
      {"a relative HOME", nothing, [](const fs::path&) { return std::string("relative/home"); }, false,
       "HOME is not set to an absolute path"},
      {"a HOME that is not there", nothing, [](const fs::path& home) { return (home / "missing").string(); }, false,
       "cannot be opened"},
      {"a home folder of ours anyone may write",
       [](const fs::path& home, const fs::path&) { ::chmod(home.c_str(), 0777); }, as_is, false,
       "can be changed by others"},
      {"a home folder in a folder anyone may write",
       [us](const fs::path& home, const fs::path&) {
         make_folder(home / "me", 0700, us);
         ::chmod(home.c_str(), 0777);
       },
       [](const fs::path& home) { return (home / "me").string(); }, false, "can be changed by others"},
      {"a .cache anyone may write", [us](const fs::path& home, const fs::path&) { make_folder(home / ".cache", 0777, us); },
       as_is, false, "can be changed by others"},
      {"a .cache that is a link",
       [](const fs::path& home, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, home / ".cache"); },
       as_is, false, "symbolic link"},
      {"a .cache/cuedeck anyone may write",
       [us](const fs::path& home, const fs::path&) {
         make_folder(home / ".cache", 0700, us);
         make_folder(home / ".cache" / "cuedeck", 0777, us);
       },
       as_is, false, "can be written by others"},
      {"a .cache/cuedeck that is a file",
       [us](const fs::path& home, const fs::path&) {
         make_folder(home / ".cache", 0700, us);
         std::ofstream(home / ".cache" / "cuedeck") << "x";
       },
       as_is, false, "not a folder"},
      {"a home folder too deep for a socket",
       [](const fs::path& home, const fs::path&) { fs::create_directories(home / std::string(90, 'd')); },
       [](const fs::path& home) { return (home / std::string(90, 'd')).string(); }, false, "too long"},
  };
}

// The ways through another user's folders (only root can make them).
std::vector<FallbackCase> other_users_cases(uid_t us) {
  const auto as_is = [](const fs::path& home) { return home.string(); };
  return {
      {"another user's home folder",
       [](const fs::path& home, const fs::path&) { ::chown(home.c_str(), kStranger, kStranger); }, as_is, false,
       "is another user's: owner uid 65534"},
      {"another user's .cache",
       [](const fs::path& home, const fs::path&) { make_folder(home / ".cache", 0755, kStranger); }, as_is, false,
       "is another user's: owner uid 65534"},
      {"another user's .cache/cuedeck",
       [us](const fs::path& home, const fs::path&) {
         make_folder(home / ".cache", 0700, us);
         make_folder(home / ".cache" / "cuedeck", 0700, kStranger);
       },
       as_is, false, "is not this user's: owner uid 65534"},
  };
}

// The fallback only at the end of a way from / that no other user can
// change; when it is refused too, no relay, and the one line says why.
TEST_F(RelayFolder, FallbackOnlyWhereNoOtherUserCanChangeTheWay) {
  const bool root = ::geteuid() == 0;
  std::vector<FallbackCase> cases = fallback_cases(::geteuid());
  if (root) {
    for (FallbackCase& c : other_users_cases(::geteuid())) cases.push_back(std::move(c));
  }
  const fs::path place = runtime_ / "cuedeck";
  for (const FallbackCase& c : cases) {
    make_folder(place, 0777, ::geteuid());
    const fs::path home = temporary_folder("cuedeck-home");
    ASSERT_FALSE(home.empty());
    c.make(home, elsewhere_);
    const std::string home_value = c.home_value(home);
    std::string why;
    const auto chosen =
        private_folder(runtime_.c_str(), shared_, home_value.empty() ? nullptr : home_value.c_str(), &why);
    EXPECT_FALSE(contains(why, "\n")) << why;
    if (c.usable) {
      // The real path: no link in the way after the check.
      EXPECT_EQ(chosen, std::optional<fs::path>(fs::canonical(home_value) / ".cache" / "cuedeck")) << c.what << why;
      EXPECT_TRUE(why.starts_with("audio relay in ")) << why;
    } else {
      EXPECT_EQ(chosen, std::nullopt) << c.what;
      EXPECT_TRUE(why.starts_with("no audio relay: " + place.string() + " can be written by others")) << why;
      EXPECT_TRUE(contains(why, "; nor in the fallback: ")) << why;
      EXPECT_TRUE(contains(why, c.named_in_refusal)) << c.what << ": " << why;
      EXPECT_TRUE(why.ends_with("; until then each song opens the sound device itself")) << why;
    }
    EXPECT_EQ(entries_in(place), 0u) << c.what;
    EXPECT_EQ(entries_in(elsewhere_), 0u) << c.what;
    EXPECT_EQ(entries_in(shared_), 0u) << c.what;
    ::chmod(home.c_str(), 0700);
    fs::remove_all(home.string() + "-link");
    fs::remove_all(home);
    fs::remove_all(place);
  }
  if (!root) GTEST_SKIP() << "folders of another user need root to make";
}

// The names the relay puts in its folder fit the room a folder must leave.
TEST(RelayFolderNames, LongestEntryName) {
  const Place place{"/folder", relay_name({"", "/drive"})};
  EXPECT_EQ(place.socket().filename().string().size(), kLongestEntryName);
  EXPECT_EQ(place.lock().filename().string().size(), kLongestEntryName);
}

}  // namespace
}  // namespace cuedeck::player::relay
