// Each process's own list of children and its state from /proc; prctl for
// the subreaper role.
#include "process_tree.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace cuedeck::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The state letter of "pid (name) state ...": the name may hold blanks
// and parentheses. None once the process has gone.
std::optional<char> state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= text.size()) return std::nullopt;
  return text[name_end + 2];
}

bool is_dead(char state) { return state == 'Z' || state == 'X'; }

// Stopped, gone, or blocked in the kernel (such as a parent waiting for
// its vfork child, which is frozen too): none of these runs any more code.
bool has_halted(pid_t pid, bool blocked_counts) {
  const auto state = state_of(pid);
  if (!state) return true;
  const char s = *state;
  return s == 'T' || s == 't' || is_dead(s) || (blocked_counts && s == 'D');
}

void wait_until_halted(const std::vector<pid_t>& pids) {
  const auto start = Clock::now();
  for (;;) {
    const auto waited = Clock::now() - start;
    const bool blocked_counts = waited > 50ms;
    if (std::all_of(pids.begin(), pids.end(), [&](pid_t p) { return has_halted(p, blocked_counts); })) return;
    if (waited > 2s) return;
    std::this_thread::sleep_for(200us);
  }
}

}  // namespace

bool become_subreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

std::vector<pid_t> descendants_of(pid_t root) {
  std::vector<pid_t> found;
  std::vector<pid_t> parents{root};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const pid_t child : children_of(parent)) {
      parents.push_back(child);
      const auto state = state_of(child);
      if (state && !is_dead(*state)) found.push_back(child);
    }
  }
  return found;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ignored;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) children.push_back(child);
  }
  return children;
}

std::string executable_of(pid_t pid) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : target.string();
}

void reap_orphans(pid_t keep) {
  for (const pid_t child : children_of(::getpid())) {
    const auto state = state_of(child);
    if (child != keep && state && is_dead(*state)) ::waitpid(child, nullptr, WNOHANG);
  }
}

bool reap_everything(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  bool clean = true;
  for (;;) {
    const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
    if (pid > 0) continue;
    if (pid < 0 && errno == ECHILD) return clean;
    if (pid < 0 && errno != EINTR) return clean;
    if (Clock::now() > deadline) {
      clean = false;
      for (const pid_t left : descendants_of(::getpid())) ::kill(left, SIGKILL);
    }
    std::this_thread::sleep_for(1ms);
  }
}

FrozenTree::FrozenTree() {
  // Each process is stopped the moment it is found, before its children
  // are looked for; a process forked before its parent stopped shows up in
  // the next round.
  for (int round = 0; round < 50; ++round) {
    bool added = false;
    std::vector<pid_t> parents{::getpid()};
    while (!parents.empty()) {
      const pid_t parent = parents.back();
      parents.pop_back();
      for (const pid_t child : children_of(parent)) {
        if (std::find(pids_.begin(), pids_.end(), child) == pids_.end()) {
          ::kill(child, SIGSTOP);
          pids_.push_back(child);
          added = true;
        }
        parents.push_back(child);
      }
    }
    wait_until_halted(pids_);
    if (!added) return;
  }
}

FrozenTree::~FrozenTree() {
  for (const pid_t pid : pids_) {
    if (!killed_.contains(pid)) ::kill(pid, SIGCONT);
  }
}

std::vector<pid_t> FrozenTree::running(const std::string& executable) const {
  std::vector<pid_t> found;
  for (const pid_t pid : pids_) {
    if (!killed_.contains(pid) && executable_of(pid) == executable) found.push_back(pid);
  }
  return found;
}

void FrozenTree::kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  killed_.insert(pid);
}

void FrozenTree::kill_all() {
  for (const pid_t pid : pids_) kill(pid);
}

}  // namespace cuedeck::testing
