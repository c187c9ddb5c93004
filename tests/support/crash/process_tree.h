// The processes the harness started and their offspring. The harness is
// their subreaper, so every process of a killed service comes back to it to
// be reaped; a frozen tree lets it look and kill without racing them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace cuedeck::testing {

// Makes this process the reaper of its orphaned descendants.
bool become_subreaper();
// Every living process below `root`, zombies left out.
std::vector<pid_t> descendants_of(pid_t root);
// The children of one process, read from its own records: far cheaper
// than a scan of every process.
std::vector<pid_t> children_of(pid_t pid);
// The program a process runs; empty once it has gone.
std::string executable_of(pid_t pid);
// Reaps this process's ended children other than `keep`, without waiting.
void reap_orphans(pid_t keep);
// Reaps until this process has no child left; what is still alive after
// `timeout` is killed. False when something had to be killed.
bool reap_everything(std::chrono::milliseconds timeout);

// Every descendant of this process stopped with SIGSTOP, so none starts,
// ends or forks while the harness looks; those not killed are continued
// when it goes.
class FrozenTree {
 public:
  FrozenTree();
  ~FrozenTree();
  FrozenTree(const FrozenTree&) = delete;
  FrozenTree& operator=(const FrozenTree&) = delete;

  const std::vector<pid_t>& pids() const { return pids_; }
  std::vector<pid_t> running(const std::string& executable) const;
  void kill(pid_t pid);
  void kill_all();

 private:
  std::vector<pid_t> pids_;
  std::set<pid_t> killed_;
};

}  // namespace cuedeck::testing
