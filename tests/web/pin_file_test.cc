// The PIN as an administrator gives it: in the unit's credential (what
// cuedeck-web.service's LoadCredential= hands over) the page asks for it
// and the environment holds none; in a file others may read the page does
// not start, saying why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/program_run.h"
#include "support/web_process.h"
#include "support/web_guest.h"

namespace cuedeck::testing {
namespace {

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PinFile, TheUnitsCredentialSetsThePin) {
  WebDrive drive;
  const auto credentials = drive.work() / "credentials";
  std::filesystem::create_directory(credentials);
  std::ofstream(credentials / "web-pin") << "2468\n";
  ::chmod((credentials / "web-pin").c_str(), 0400);
  WebServer server(drive, {"CREDENTIALS_DIRECTORY=" + credentials.string()});
  Guest guest(server.port());
  EXPECT_EQ(guest.queue()["you"]["pin_required"], true);
  auto wrong = guest.post_form("/api/pin", "pin=2468%0A");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403) << "the line end is not part of the PIN";
  auto right = guest.post_form("/api/pin", "pin=2468");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200) << right->body;
  EXPECT_EQ(text_of(drive.work() / "web.log").find("CUEDECK_WEB_PIN"), std::string::npos);
}

TEST(PinFile, APinFileOthersMayReadStopsTheStart) {
  WebDrive drive;
  const auto pin = drive.work() / "web-pin";
  std::ofstream(pin) << "2468\n";
  ::chmod(pin.c_str(), 0644);
  const auto run = cuedeck::testing::run_program(WebDrive::bin("cuedeck-web"), {},
                                                 drive.environment({"CUEDECK_WEB_PIN_FILE=" + pin.string()}),
                                                 drive.work());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "cuedeck-web: the PIN: " + pin.string() +
                         " is not used: its mode 0644 lets other users read or change it; make it 0600 or 0640 "
                         "(chmod 0640)\n");
}

// A hand-run with the PIN in the environment still works, and says once
// who can read it there.
TEST(PinFile, APinInTheEnvironmentWorksWithOneLineAboutIt) {
  WebDrive drive;
  {
    WebServer server(drive, {"CUEDECK_WEB_PIN=2468"});
    Guest guest(server.port());
    EXPECT_EQ(guest.queue()["you"]["pin_required"], true);
    server.process().terminate();
  }
  const std::string log = text_of(drive.work() / "web.log");
  const std::string line = "cuedeck-web: the PIN comes from CUEDECK_WEB_PIN: the processes of user ";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

}  // namespace
}  // namespace cuedeck::testing
