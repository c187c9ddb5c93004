#include "player/relay_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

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

class RelayFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = temporary_folder("cuedeck-runtime");
    shared_ = temporary_folder("cuedeck-shared");
    elsewhere_ = temporary_folder("cuedeck-elsewhere");
    ASSERT_FALSE(runtime_.empty() || shared_.empty() || elsewhere_.empty());
  }
  void TearDown() override {
    for (const fs::path& folder : {runtime_, shared_, elsewhere_}) fs::remove_all(folder);
  }

  fs::path runtime_, shared_, elsewhere_;
};

// A folder made in the relay's place beforehand: used only when it is a real
// folder of this user's that no one else may write, and nothing is ever put
// into one that is refused.
TEST_F(RelayFolder, OnlyAFolderOfTheUsersAloneIsUsed) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const fs::path& place, const fs::path& elsewhere)> make;
    bool usable;
    const char* named_in_refusal;
  };
  const auto folder = [](mode_t mode, uid_t owner) {
    return [mode, owner](const fs::path& place, const fs::path&) {
      ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
      if (owner != ::geteuid()) {
        ASSERT_EQ(::chown(place.c_str(), owner, owner), 0);
      }
      ASSERT_EQ(::chmod(place.c_str(), mode), 0);
    };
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
    const auto chosen = private_folder(runtime_.c_str(), shared_, &why);
    EXPECT_EQ(chosen.has_value(), c.usable) << c.what;
    if (chosen) {
      EXPECT_EQ(*chosen, place) << c.what;
      EXPECT_EQ(mode_of(place) & 022, 0u) << c.what;
      EXPECT_EQ(why, "") << c.what;
    } else {
      EXPECT_NE(why.find(place.string()), std::string::npos) << why;
      EXPECT_NE(why.find(c.named_in_refusal), std::string::npos) << why;
      EXPECT_NE(why.find("remove it"), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos) << why;
      if (fs::is_directory(place)) {
        EXPECT_EQ(entries_in(place), 0u) << c.what;
      }
    }
    EXPECT_EQ(entries_in(elsewhere_), 0u) << c.what;
    EXPECT_EQ(entries_in(shared_), 0u) << c.what << ": a refused folder is no reason to go elsewhere";
    ::chmod(place.c_str(), 0700);
    fs::remove_all(place);
  }
  if (!root) GTEST_SKIP() << "folders of another user need root to make";
}

TEST_F(RelayFolder, MadeAfreshWithMode0700) {
  const mode_t umask = ::umask(0);  // the mode asked for is what the folder gets
  const auto chosen = private_folder(runtime_.c_str(), shared_, nullptr);
  ::umask(umask);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(mode_of(*chosen), 0700u);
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
    EXPECT_EQ(private_folder(c.runtime_dir, shared_, &why), std::optional<fs::path>(c.expected)) << c.what << why;
    ::chmod(runtime_.c_str(), 0700);
    fs::remove_all(runtime_ / "cuedeck");
    fs::remove_all(in_shared);
  }
}

}  // namespace
}  // namespace cuedeck::player::relay
