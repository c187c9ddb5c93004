// The private smbd: configuration, accounts, start, readiness and end.
#include "share/private_smbd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/unique_fd.h"
#include "support/child_program.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing or unreadable file gives an empty string, not an error. The log reader depends on this
// when smbd has not yet created its log, and the recipe's missing placeholder reports an
// unreadable recipe.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // A failed open leaves the stream in its failed state, so this one test also catches a missing
  // folder.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A port no one listens on now. Another program could take it before smbd
// binds it; on a test machine that is rare, and smbd's start then fails
// loudly rather than reaching the wrong server.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so bind lets the kernel pick a free port, and getsockname
  // writes the choice back into the same struct.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Used as the readiness probe: a completed connect shows that something listens on the port, and
// the connection is dropped at once with no SMB spoken. A failed socket call makes connect fail
// too, so it counts as not ready.
bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// What smbd and smbpasswd need to see the test's accounts.
std::vector<std::string> server_environment(const fs::path& folder) {
  return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
          "HOME=" + folder.string(),
          std::string("LD_PRELOAD=") + CUEDECK_NSS_WRAPPER,
          "NSS_WRAPPER_PASSWD=" + (folder / "passwd").string(),
          "NSS_WRAPPER_GROUP=" + (folder / "group").string()};
}

// The accounts smbd sees through nss_wrapper.
void write_accounts(const fs::path& folder, const SmbAccounts& accounts) {
  // The uploaders' group is alice's primary group, so files she creates get it by default. Eve's
  // own uid serves as her gid too: an outsider of 1002 gives "eve:x:1002:1002:...", which keeps
  // her out of the uploaders as long as the two numbers differ.
  const std::string uploaders = std::to_string(accounts.uploaders);
  write_file(folder / "passwd",
             "root:x:0:0:root:/root:/bin/sh\n"
             "alice:x:" + std::to_string(accounts.uploader) + ":" + uploaders +
                 ":alice:/nonexistent:/usr/sbin/nologin\n"
             "eve:x:" + std::to_string(accounts.outsider) + ":" + std::to_string(accounts.outsider) +
                 ":eve:/nonexistent:/usr/sbin/nologin\n"
             "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n");
  write_file(folder / "group",
             "root:x:0:\n"
             "cuedeck-upload:x:" + uploaders + ":alice\n"
             "eve:x:" + std::to_string(accounts.outsider) + ":\n"
             "nogroup:x:65534:\n");
}

void write_share(const fs::path& folder, const fs::path& drive_root) {
  // The share exactly as packaged, on this drive.
  std::string recipe = read_file(fs::path(CUEDECK_SOURCE_DIR) / "packaging" / "samba-share.conf.in");
  const std::string placeholder = "@CUEDECK_DRIVE@";
  // Only the first placeholder is replaced, so the recipe must name its drive exactly once.
  const auto at = recipe.find(placeholder);
  if (at == std::string::npos) throw std::runtime_error("the recipe names no drive");
  recipe.replace(at, placeholder.size(), drive_root.string());
  write_file(folder / "share.conf", recipe);
}

std::string server_configuration(const fs::path& folder, int port) {
  const std::string f = folder.string();
  std::ostringstream conf;
  // The share's include stays last, after all the global settings. The passdb line names the
  // database that smbpasswd fills through this same file, which is how smbd comes to know the
  // passwords.
  conf << "[global]\n"
       << "   server role = standalone server\n"
       << "   workgroup = CUEDECK\n"
       << "   netbios name = CUEDECKTEST\n"
       << "   interfaces = 127.0.0.1\n"
       << "   bind interfaces only = yes\n"
       << "   smb ports = " << port << "\n"
       << "   disable netbios = yes\n"
       << "   lock directory = " << f << "/lock\n"
       << "   state directory = " << f << "/state\n"
       << "   cache directory = " << f << "/cache\n"
       << "   pid directory = " << f << "/pid\n"
       << "   private dir = " << f << "/private\n"
       << "   binddns dir = " << f << "/bind-dns\n"
       << "   ncalrpc dir = " << f << "/ncalrpc\n"
       << "   usershare path =\n"
       << "   passdb backend = tdbsam:" << f << "/private/passdb.tdb\n"
       << "   log file = " << f << "/log/smbd.log\n"
       << "   load printers = no\n"
       << "   printcap name = /dev/null\n"
       << "   disable spoolss = yes\n"
       << "   include = " << f << "/share.conf\n";
  return conf.str();
}

std::string client_configuration(const fs::path& folder) {
  const std::string f = folder.string();
  // The clients' own: caches here, not in /var/cache/samba.
  std::ostringstream client;
  // Written to .smb/smb.conf under the folder that clients get as HOME, where libsmbclient looks
  // for it; smbclient is given the path outright.
  client << "[global]\n"
         << "   workgroup = CUEDECK\n"
         << "   lock directory = " << f << "/client\n"
         << "   state directory = " << f << "/client\n"
         << "   cache directory = " << f << "/client\n"
         << "   private dir = " << f << "/client\n";
  return client.str();
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment, const std::string& input) {
  // The -1 values let the owners below hold nothing for a pipe that was never made, so a failure
  // of the second pipe still closes the first.
  int out_fds[2] = {-1, -1};
  int in_fds[2] = {-1, -1};
  const bool piped = ::pipe2(out_fds, O_CLOEXEC) == 0 && ::pipe2(in_fds, O_CLOEXEC) == 0;
  UniqueFd out(out_fds[0]), out_end(out_fds[1]), in_end(in_fds[0]), in(in_fds[1]);
  // The default result carries status -1, the mark of a program that never ran.
  if (!piped) return {};
  ChildStart start{.argv = argv, .environment = environment};
  start.stdin_fd = in_end.get();
  start.stdout_fd = out_end.get();
  start.stderr_fd = out_end.get();
  ChildProgram child(start);
  // The child has its own copies by now. If the parent kept this write end open, the read loop
  // would never see end of file.
  out_end.reset();
  in_end.reset();
  // Small inputs only (passwords): they fit the pipe at once.
  if (!input.empty() && ::write(in.get(), input.data(), input.size()) < 0) {
    // The program never read it; its status says the rest.
  }
  // Closing the pipe gives the program end of file after the input, so one that reads to the end
  // does not hang.
  in.reset();
  CommandResult result;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  char buffer[4096];
  for (;;) {
    pollfd ready{out.get(), POLLIN, 0};
    // Measured afresh each round against a fixed deadline, so steady output cannot extend the
    // limit: after 100 s, 20,000 ms are left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      child.signal(SIGKILL);
      result.output += "\n[killed: still running after 120 s]";
      break;
    }
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0) break;
    const ssize_t got = ::read(out.get(), buffer, sizeof buffer);
    // Zero means that every holder of the write end has closed it, including any process the
    // program itself started.
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  // Closed before the wait, so a program still writing gets an error instead of blocking on a full
  // pipe that no one reads.
  out.reset();
  result.status = child.wait();
  return result;
}

// The destructor does not run for an object whose constructor throws, so a failed start must end
// smbd here before the error goes on.
PrivateSmbd::PrivateSmbd(const fs::path& drive_root, const SmbAccounts& accounts) {
  try {
    start(drive_root, accounts);
  } catch (...) {
    stop();
    throw;
  }
}

// The order matters: folders before the files in them, the port before the configuration that
// names it, and accounts and configuration before smbpasswd, which needs both.
void PrivateSmbd::start(const fs::path& drive_root, const SmbAccounts& accounts) {
  for (const char* sub : {"lock", "state", "cache", "pid", "private", "bind-dns", "ncalrpc", "log",
                          "client", ".smb"}) {
    fs::create_directory(folder_ / sub);
  }
  write_accounts(folder_, accounts);
  write_share(folder_, drive_root);
  port_ = free_loopback_port();
  write_file(configuration(), server_configuration(folder_, port_));
  write_file(folder_ / ".smb" / "smb.conf", client_configuration(folder_));
  // These names must match the entries in the passwd file, because smbpasswd adds a Samba user
  // only for an existing system account.
  for (const char* user : {"alice", "eve"}) {
    // With -s the password is read from standard input, new and then repeated, hence the two equal
    // lines.
    const CommandResult added =
        run_command({"/usr/bin/smbpasswd", "-c", configuration().string(), "-a", "-s", user},
                    server_environment(folder_),
                    std::string(kPassword) + "\n" + kPassword + "\n");
    if (added.status != 0) throw std::runtime_error("smbpasswd -a " + std::string(user) + ": " + added.output);
  }

  const UniqueFd output(::open((folder_ / "smbd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // In the foreground smbd stays the direct child, so its exit can be polled. It must not make a
  // process group itself, as the group is set below.
  ChildStart smbd{.argv = {"/usr/sbin/smbd", "--foreground", "--no-process-group", "--debug-stdout", "-s",
                           configuration().string()},
                  .environment = server_environment(folder_)};
  smbd.stdout_fd = output.get();
  smbd.stderr_fd = output.get();
  // A process group of its own, so the end takes every smbd it forked.
  smbd.group = ChildGroup::kOwnGroup;
  smbd_.emplace(smbd);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!accepts_connections(port_)) {
    // Checked on each round, so an early exit is reported at once with its log instead of after
    // the full 30 s.
    if (smbd_->poll_exit()) {
      throw std::runtime_error("smbd ended at start: " + log());
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("smbd never listened: " + log());
    std::this_thread::sleep_for(50ms);
  }
}

PrivateSmbd::~PrivateSmbd() { stop(); }

// The folder goes with its TempFolder, after the server.
void PrivateSmbd::stop() {
  // Nothing is held if start threw before the launch, and the reset below makes a second call
  // harmless.
  if (smbd_ && smbd_->running()) smbd_->stop(5s);
  smbd_.reset();
}

std::string PrivateSmbd::url(const std::string& name) const {
  return "smb://127.0.0.1:" + std::to_string(port_) + "/" + kShare + "/" + name;
}

std::vector<std::string> PrivateSmbd::client_environment() const {
  // Unlike the server's environment, this one preloads no nss_wrapper, so clients see the
  // machine's real accounts.
  return {"PATH=/usr/bin:/bin", "HOME=" + folder_.string(), "USER=nobody", "LC_ALL=C.UTF-8"};
}

CommandResult PrivateSmbd::smbclient(const std::string& user, const std::string& commands) const {
  std::vector<std::string> argv = {"/usr/bin/smbclient",
                                   std::string("//127.0.0.1/") + kShare,
                                   "-p", std::to_string(port_),
                                   "-s", (folder_ / ".smb" / "smb.conf").string()};
  // Both branches keep smbclient from prompting: -N asks for no password, and "user%password"
  // supplies it in one argument.
  if (user.empty()) {
    argv.push_back("-N");
  } else {
    argv.push_back("-U");
    argv.push_back(user + "%" + kPassword);
  }
  argv.push_back("-c");
  // One argument, however many commands it holds separated by semicolons; no shell reads it, so it
  // needs no shell quoting.
  argv.push_back(commands);
  return run_command(argv, client_environment());
}

std::string PrivateSmbd::log() const {
  // What smbd printed comes first, then its log file, so messages from before the log was opened
  // show too.
  return read_file(folder_ / "smbd.out") + read_file(folder_ / "log" / "smbd.log");
}

}  // namespace cuedeck::testing
