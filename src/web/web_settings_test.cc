// CUEDECK_WEB_* from an environment block: defaults, values, and every
// malformed value refused with the variable's name.
#include "web/web_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace cuedeck::web {
namespace {

// Feeds small environment blocks to read_web_settings and checks what comes out: defaults,
// accepted values, and refusals with their message. Each block is a list of NAME=value literals,
// closed here with the null pointer that ends an environment block. A test that does not care
// about the message leaves error out, and a local string takes it, since the reader needs
// somewhere to write. Listen addresses are also tried directly on their parser.
std::optional<WebSettings> from(std::vector<const char*> entries, std::string* error = nullptr) {
  entries.push_back(nullptr);
  std::string ignored;
  return read_web_settings(entries.data(), error ? error : &ignored);
}

TEST(WebSettings, Defaults) {
  // The one entry is not a CUEDECK_WEB_ variable, so every field checked below must come from the
  // defaults.
  const auto settings = from({"CUEDECK_DRIVE_C=/srv/drive_c"});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->listen.host, "127.0.0.1");
  EXPECT_EQ(settings->listen.port, 8080);
  EXPECT_EQ(settings->max_song_bytes, 50u << 20);
  EXPECT_EQ(settings->per_guest, 3);
  EXPECT_FALSE(settings->pin);
  EXPECT_EQ(settings->timeout, std::chrono::seconds(30));
  EXPECT_EQ(settings->title, "Cuedeck");
  EXPECT_EQ(settings->state_folder, std::nullopt);
  EXPECT_TRUE(settings->fair_share);
  EXPECT_EQ(settings->skip_votes, 0) << "no skip by vote unless set";
  EXPECT_EQ(settings->skip_share_percent, 0);
}

TEST(WebSettings, TheFairShareAndSkipByVote) {
  const auto settings = from({"CUEDECK_WEB_FAIR_SHARE=off", "CUEDECK_WEB_SKIP_VOTES=4", "CUEDECK_WEB_SKIP_SHARE=50"});
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->fair_share);
  EXPECT_EQ(settings->skip_votes, 4);
  EXPECT_EQ(settings->skip_share_percent, 50);
}

TEST(WebSettings, Values) {
  // Includes values at the edge of what is allowed: 1 song per guest is the lowest accepted, and 0
  // MiB to keep free is valid where most numbers start at 1.
  const auto settings = from({"CUEDECK_WEB_LISTEN=0.0.0.0:80", "CUEDECK_WEB_MAX_MB=5", "CUEDECK_WEB_PER_GUEST=1",
                              "CUEDECK_WEB_PIN=2468", "CUEDECK_WEB_TIMEOUT_SECONDS=4",
                              "CUEDECK_WEB_MAX_CONNECTIONS=8", "CUEDECK_WEB_KEEP_FREE_MB=0",
                              "CUEDECK_WEB_TITLE=Anna's \xc3\x89t\xc3\xa9 <Party>", "CUEDECK_WEB_STATE=/var/lib/cuedeck-web"});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->listen.host, "0.0.0.0");
  EXPECT_EQ(settings->listen.port, 80);
  EXPECT_EQ(settings->max_song_bytes, 5u << 20);
  EXPECT_EQ(settings->per_guest, 1);
  EXPECT_EQ(settings->pin, "2468");
  EXPECT_EQ(settings->timeout, std::chrono::seconds(4));
  EXPECT_EQ(settings->max_connections, 8);
  EXPECT_EQ(settings->keep_free_bytes, 0u);
  // The title comes back byte for byte, with quote, angle brackets and two-byte letters unchanged;
  // nothing is escaped at this stage.
  EXPECT_EQ(settings->title, "Anna's \xc3\x89t\xc3\xa9 <Party>");
  EXPECT_EQ(settings->state_folder, std::filesystem::path("/var/lib/cuedeck-web"));
}

TEST(WebSettings, ListenAddresses) {
  const struct {
    const char* text;
    const char* host;  // null: refused
    int port;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080}, {"[::1]:8080", "::1", 8080}, {"[::]:0", "::", 0},
      {"jukebox.local:81", "jukebox.local", 81}, {"::1:8080", nullptr, 0}, {"127.0.0.1", nullptr, 0},
      {":8080", nullptr, 0}, {"127.0.0.1:", nullptr, 0}, {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0}, {"127.0.0.1:80x", nullptr, 0}, {"[::1]8080", nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto address = parse_listen_address(c.text);
    // Refused cases must leave the loop here: there is no address to look into, and a null host
    // cannot be compared with a string.
    if (!c.host) {
      EXPECT_FALSE(address) << c.text;
      continue;
    }
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
}

TEST(WebSettings, TheLibraryAndNeverSilent) {
  std::string error;
  // The doubled colon leaves an empty piece between the folders, which must not become a folder of
  // its own. The 45 seconds are accepted only because a library is set in the same block.
  const auto settings = from({"CUEDECK_WEB_LIBRARY=/srv/music::/home/sam/Music", "CUEDECK_WEB_NEVER_SILENT=45"}, &error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->library_folders,
            (std::vector<std::filesystem::path>{"/srv/music", "/home/sam/Music"}));
  EXPECT_EQ(settings->never_silent, std::chrono::seconds(45));
  // A block holding just the closing null: no library and 0 seconds together are valid.
  const auto plain = from({}, &error);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->library_folders.empty());
  EXPECT_EQ(plain->never_silent, std::chrono::seconds(0));
}

TEST(WebSettings, MalformedValuesStopTheStart) {
  // Each entry stands alone in its block. That is what makes CUEDECK_WEB_NEVER_SILENT=30 wrong:
  // the number is in range, but there is no library to pick from. In the library entry the first
  // folder is fine and the second must still be refused.
  for (const char* entry : {"CUEDECK_WEB_LISTEN=8080", "CUEDECK_WEB_MAX_MB=0", "CUEDECK_WEB_MAX_MB=lots",
                            "CUEDECK_WEB_PER_GUEST=-3", "CUEDECK_WEB_TIMEOUT_SECONDS=", "CUEDECK_WEB_PIN=",
                            "CUEDECK_WEB_MAX_CONNECTIONS=99999", "CUEDECK_WEB_KEEP_FREE_MB=1e3", "CUEDECK_WEB_TITLE=",
                            "CUEDECK_WEB_TITLE=two\nlines", "CUEDECK_WEB_TITLE=bad\xff",
                            "CUEDECK_WEB_TITLE=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                            "CUEDECK_WEB_STATE=", "CUEDECK_WEB_STATE=relative/state",
                            "CUEDECK_WEB_LIBRARY=/music:relative/music", "CUEDECK_WEB_NEVER_SILENT=soon",
                            "CUEDECK_WEB_NEVER_SILENT=30",
                            "CUEDECK_WEB_FAIR_SHARE=yes", "CUEDECK_WEB_SKIP_VOTES=0", "CUEDECK_WEB_SKIP_SHARE=101",
                            "CUEDECK_WEB_SKIP_SHARE=half"}) {
    // Fresh for each entry, so a message left by the one before cannot satisfy the check on the
    // name.
    std::string error;
    EXPECT_FALSE(from({entry}, &error)) << entry;
    // Takes the part before "=", for example CUEDECK_WEB_MAX_MB, which the message must contain so
    // the host knows which variable to correct.
    const std::string name(entry, std::string_view(entry).find('='));
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace cuedeck::web
