// A private Samba server for the tests: Debian's smbd on a free loopback
// port, sharing a drive's upload folder through the packaged recipe
// (packaging/samba-share.conf.in), with every folder it keeps state in
// under a temporary folder of its own. Its users and groups come from
// files of its own through nss_wrapper, so nothing in /etc is touched.
// The destructor ends smbd and every process it started.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_program.h"
#include "support/temp_folder.h"

namespace cuedeck::testing {

struct CommandResult {
  int status = -1;  // the shell's view: exit code, or 128 + signal; -1 when it never ran
  std::string output;  // standard output and standard error together
};

// Runs argv[0] (a full path) with exactly `environment` and `input` on its
// standard input, for at most 120 s.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment,
                          const std::string& input = "");

// The server's view of who is who.
struct SmbAccounts {
  gid_t uploaders;      // the group cuedeck-upload
  uid_t uploader;       // alice, a member of it
  uid_t outsider;       // eve, a Samba user who is no member
};

class PrivateSmbd {
 public:
  static constexpr char kShare[] = "jukebox";
  static constexpr char kPassword[] = "Jukebox-Test-1";

  PrivateSmbd(const std::filesystem::path& drive_root, const SmbAccounts& accounts);
  ~PrivateSmbd();
  PrivateSmbd(const PrivateSmbd&) = delete;
  PrivateSmbd& operator=(const PrivateSmbd&) = delete;

  int port() const { return port_; }
  std::filesystem::path folder() const { return folder_; }
  // The server's whole configuration file, the recipe included.
  std::filesystem::path configuration() const { return folder_ / "smb.conf"; }
  // smb://127.0.0.1:PORT/jukebox/NAME
  std::string url(const std::string& name) const;
  // An environment for SMB clients: their own configuration, caches in the
  // server's folder, no /etc/samba needed.
  std::vector<std::string> client_environment() const;

  // smbclient on the share with `commands` (its -c), as `user` with the
  // password, or with no account at all when user is empty.
  CommandResult smbclient(const std::string& user, const std::string& commands) const;
  std::string log() const;

 private:
  void start(const std::filesystem::path& drive_root, const SmbAccounts& accounts);
  void stop();

  TempFolder temp_{"cuedeck-smbd"};
  std::filesystem::path folder_ = temp_.path();
  int port_ = 0;
  std::optional<ChildProgram> smbd_;
};

}  // namespace cuedeck::testing
