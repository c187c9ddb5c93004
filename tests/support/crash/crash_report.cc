// One cause often repeats (a song stranded in the play folder shifts every
// later play by one), so each kind of fault is listed only up to a limit.
#include "crash_report.h"

#include <map>
#include <sstream>

namespace cuedeck::testing {
namespace {

// Counted for each kind separately: 15 lost songs give 12 lines and then "(3 more lost)", and do
// not use up the room of another kind.
constexpr int kFaultsListedPerKind = 12;

}  // namespace

std::string describe(const CrashReport& report, const CrashOptions& options) {
  std::ostringstream out;
  const std::string layout = options.upload_on_own_file_system ? "upload folder on a tmpfs of its own"
                                                               : "upload folder on the queue's file system";
  out << "crash run, " << layout << ", seed " << options.seed << "\n";
  // A skipped run has no figures worth showing, so the text ends after the reason.
  if (!report.skipped.empty()) {
    out << "  skipped: " << report.skipped << "\n";
    return out.str();
  }
  const Tally& t = report.tally;
  out << "  kills: " << options.kills << " (";
  // The run counts its kills under the numeric value of the target, so kTargets must list the
  // targets in the order of those values, or the names and figures would not match.
  for (std::size_t i = 0; i < kTargets.size(); ++i) {
    out << (i == 0 ? "" : ", ") << target_name(kTargets[i]) << " " << report.kills[i];
  }
  out << "); moments without the chosen process: " << report.missed << "; restarts: " << report.restarts
      << "\n";
  out << "  songs uploaded: " << t.uploaded << "; played once in full: " << t.played_once
      << "; still waiting: " << t.waiting
      << "; destroyed as the song playing at a kill: " << t.destroyed_at_kill
      << "; put back into the queue by a stop: " << t.put_back_at_stop << "\n";
  // Every fault is counted here before any is listed, so the totals cover those the limit leaves
  // out.
  std::map<std::string_view, int> by_kind;
  for (const auto& fault : t.faults) ++by_kind[fault_name(fault.kind)];
  out << "  faults: " << t.faults.size();
  for (const auto& [kind, count] : by_kind) {
    // The first kind opens the bracket and later ones follow a comma, as in " (lost 2, truncated
    // 1)". Without faults neither bracket is written.
    out << (kind == by_kind.begin()->first ? " (" : ", ") << kind << " " << count;
  }
  out << (by_kind.empty() ? "" : ")") << "\n";
  std::map<std::string_view, int> listed;
  for (const auto& fault : t.faults) {
    // The count goes up before the comparison, so the twelfth fault is still listed and the
    // thirteenth is not. Faults keep the order of the tally.
    if (++listed[fault_name(fault.kind)] <= kFaultsListedPerKind) {
      out << "    " << fault_name(fault.kind) << ": " << fault.detail << "\n";
    }
  }
  for (const auto& [kind, count] : by_kind) {
    if (count > kFaultsListedPerKind) {
      out << "    (" << count - kFaultsListedPerKind << " more " << kind << ")\n";
    }
  }
  if (t.unreadable_event_lines > 0) {
    out << "  unreadable event log lines: " << t.unreadable_event_lines << "\n";
  }
  for (const auto& note : report.notes) out << "  note: " << note << "\n";
  if (!report.kept_at.empty()) {
    out << "  drive, event log and service output kept in " << report.kept_at << "\n";
  }
  out << "  time: " << static_cast<int>(report.seconds) << " s\n";
  return out.str();
}

}  // namespace cuedeck::testing
