// del, attrib, move and rename: each takes wildcards, works on files in
// arrival order, reports every file it could not handle on standard error
// and goes on with the next.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "dos/dos_names.h"
#include "dos/file_operations.h"
#include "dos/refusal_report.h"
#include "shell/commands.h"
#include "shell/file_selection.h"

namespace cuedeck::shell {
namespace {

namespace fs = std::filesystem;

// Reports the first switch, when there is one: none of these takes any.
bool refuse_switches(Session& session, const std::vector<Argument>& arguments) {
  for (const auto& argument : arguments) {
    if (argument.is_switch) {
      session.err.line("Invalid switch - " + argument.text);
      return true;
    }
  }
  return false;
}

// The files an argument names; reports a wrong path, and a name that
// matches nothing unless `quiet_when_no_match` is set for a pattern.
std::vector<dos::FolderEntry> files_named(Session& session, const Argument& argument,
                                          bool quiet_when_no_match, int& status,
                                          dos::Unsettled unsettled = {}) {
  Selection selection = select_entries(session.drive, argument, Pick::files, false, unsettled);
  if (!selection.error.empty()) {
    session.err.line(selection.error);
    status = 1;
  } else if (selection.entries.empty() && !(quiet_when_no_match && argument.wildcards)) {
    session.err.line("File not found - " + argument.text);
    status = 1;
  }
  return std::move(selection.entries);
}

std::string dos_path(Session& session, const fs::path& host_path) {
  return session.drive.dos_path_of(host_path);
}

// A named destination file: an existing entry of that DOS name (exact, else
// in another case) is the target, so no case twin of it is ever created;
// the source itself may take a new case.
fs::path target_host_name(const fs::path& folder, const std::string& dos_name,
                          const dos::FolderEntry& source) {
  auto existing = dos::find_entry(folder, dos_name);
  if (existing && existing->host_path() != source.host_path()) return existing->host_name;
  return dos::host_name_from_dos(dos_name);
}

struct Destination {
  fs::path folder;
  std::string new_name;  // empty: into the folder under the same names
};

std::optional<Destination> move_destination(Session& session, const Argument& argument) {
  std::string error = "Invalid destination";
  auto location = argument.wildcards ? std::nullopt : session.drive.locate(argument.text, &error);
  if (!location) {
    session.err.line(error);
    return std::nullopt;
  }
  if (location->name.empty()) return Destination{location->folder, ""};
  if (location->entry && location->entry->is_folder) {
    if (!session.drive.contains(location->entry->host_path())) {
      session.err.line("Path not found");
      return std::nullopt;
    }
    return Destination{location->entry->host_path(), ""};
  }
  if (!dos::is_valid_new_name(location->name)) {
    session.err.line("Invalid file name");
    return std::nullopt;
  }
  return Destination{location->folder, location->name};
}

// The files a move left because they are still being written. One is
// reported as any file not moved; more are counted after the first.
struct HeldBack {
  dos::UnsettledTally files;

  std::string report(Session& session, const Destination& destination) const {
    const std::string reason = " [not moved: " + std::string(dos::kLeftForALaterMove) + "]";
    const dos::FolderEntry& first = *files.first;
    const std::string source = dos_path(session, first.host_path());
    if (files.count > 1) {
      return source + " and " + std::to_string(files.count - 1) + " more file(s) => " +
             dos_path(session, destination.folder) + reason;
    }
    const fs::path target_name = destination.new_name.empty()
                                     ? fs::path(first.host_name)
                                     : target_host_name(destination.folder, destination.new_name, first);
    return source + " => " + dos_path(session, destination.folder / target_name) + reason;
  }
};

// Files an earlier move of this run left for good and that have not
// changed since: not looked at again, and told on the screen in one line.
struct KnownLeft {
  dos::UnsettledTally files;

  std::string report(Session& session, const Destination& destination) const {
    return dos_path(session, files.first->host_path()) +
           (files.count > 1 ? " and " + std::to_string(files.count - 1) + " more file(s)" : std::string()) +
           " => " + dos_path(session, destination.folder) + " [not moved: left as before]";
  }
};

// The screen's report of a file not moved scrolls away, or goes to nul:
// the journal hears of each file left for good once, with what to do.
void journal_files_left(Session& session, dos::RefusalReport& report, const std::vector<dos::FolderEntry>& left,
                        const fs::path& destination) {
  for (const auto& file : left) {
    if (const auto refusal = dos::why_not_taken_in(file, destination, session.drive.settle_time())) {
      report.left(file, *refusal);
    }
  }
  report.finish();
}

}  // namespace

int run_del(Session& session, Output& /*out*/, const std::vector<Argument>& arguments) {
  if (refuse_switches(session, arguments)) return 1;
  if (arguments.empty()) {
    session.err.line("Required parameter missing");
    return 1;
  }
  int status = 0;
  for (const auto& argument : arguments) {
    for (const auto& entry : files_named(session, argument, false, status)) {
      std::string error;
      if (!dos::delete_entry(entry, &error)) {
        session.err.line(error + " - " + dos_path(session, entry.host_path()));
        status = 1;
      }
    }
  }
  return status;
}

int run_attrib(Session& session, Output& out, const std::vector<Argument>& arguments) {
  if (refuse_switches(session, arguments)) return 1;
  std::optional<bool> read_only;
  std::vector<Argument> patterns;
  for (const auto& argument : arguments) {
    const std::string flag = argument.quoted ? "" : ascii_lower(argument.text);
    if (flag == "+r" || flag == "-r") {
      read_only = flag == "+r";
    } else if (flag.size() == 2 && (flag[0] == '+' || flag[0] == '-')) {
      session.err.line("Invalid parameter - " + argument.text);
      return 1;
    } else {
      patterns.push_back(argument);
    }
  }
  if (patterns.empty()) patterns.push_back(Argument{"*", false, true, false});
  int status = 0;
  for (const auto& pattern : patterns) {
    for (const auto& entry : files_named(session, pattern, false, status)) {
      std::string error;
      if (!read_only) {
        out.line(std::string(dos::is_read_only(entry) ? "     R     " : "           ") +
                 dos_path(session, entry.host_path()));
      } else if (!dos::set_read_only(session.drive, entry, *read_only, &error)) {
        session.err.line(error + " - " + dos_path(session, entry.host_path()));
        status = 1;
      }
    }
  }
  return status;
}

namespace {

// Moves one listed file and says so; a file still being written is held
// back, to be told with the others. False when it stays for another reason
// (then in `left`).
bool move_one(Session& session, Output& out, const dos::FolderEntry& source, const Destination& destination,
              HeldBack& held_back, std::vector<dos::FolderEntry>& left) {
  // Checked first, from the listing: a flood of uploads costs no path
  // work per file held back.
  const bool still_written = dos::is_still_being_written(source, session.drive.settle_time());
  const fs::path host_name = destination.new_name.empty() || still_written
                                 ? fs::path()
                                 : target_host_name(destination.folder, destination.new_name, source);
  fs::path moved_to;
  std::string why;
  const bool moved = !still_written &&
                     dos::move_entry(source, destination.folder, host_name,
                                     session.drive.settle_time(), &moved_to, &why);
  if (still_written || (!moved && why == dos::kLeftForALaterMove)) {
    held_back.files.add(source);
    return true;
  }
  const std::string report =
      dos_path(session, source.host_path()) + " => " + dos_path(session, moved_to);
  if (moved) {
    out.line(report + " [ok]");
    return true;
  }
  left.push_back(source);
  session.err.line(report + " [not moved: " + why + "]");
  return false;
}

}  // namespace

int run_move(Session& session, Output& out, const std::vector<Argument>& arguments) {
  if (refuse_switches(session, arguments)) return 1;
  if (arguments.size() < 2) {
    session.err.line("Required parameter missing");
    return 1;
  }
  auto destination = move_destination(session, arguments.back());
  if (!destination) return 1;
  int status = 0;
  std::vector<dos::FolderEntry> sources;
  // Files still being written are reported together once the rest have
  // moved: a folder receiving thousands at once gets one line, not one
  // each, and the listing leaves them out rather than list them all.
  HeldBack held_back;
  std::vector<dos::FolderEntry> left;  // not moved, and not for being still written
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    // Nothing to move is no fault: the intake runs on an empty folder.
    for (auto& entry : files_named(session, arguments[i], true, status,
                                   dos::Unsettled{session.drive.settle_time(), &held_back.files})) {
      sources.push_back(std::move(entry));
    }
  }
  if (!destination->new_name.empty() && sources.size() + held_back.files.count > 1) {
    session.err.line("Cannot move multiple files to a single file");
    return 1;
  }
  // A copy an earlier move left half-done is finished or undone first
  // (a look through the whole folder: only when something is to move).
  if (!sources.empty()) dos::finish_interrupted_moves(destination->folder);
  // What earlier moves left is known only where there is a journal to tell.
  std::optional<dos::RefusalReport> report;
  if (session.journal_fd && !sources.empty()) {
    report.emplace(destination->folder, dos::service_run(), *session.journal_fd, dos::report_clock_ns());
  }
  KnownLeft known_left;
  for (const auto& source : sources) {
    if (report && report->known_left(source)) {
      report->left(source);
      known_left.files.add(source);
    } else if (!move_one(session, out, source, *destination, held_back, left)) {
      status = 1;
    }
  }
  if (held_back.files.count > 0) {
    session.err.line(held_back.report(session, *destination));
    status = 1;
  }
  if (known_left.files.count > 0) {
    session.err.line(known_left.report(session, *destination));
    status = 1;
  }
  // Nothing left, nothing to say: the memory of files told keeps until a
  // move leaves something again (a file back later is a new file).
  if (report && (!left.empty() || known_left.files.count > 0)) {
    journal_files_left(session, *report, left, destination->folder);
  }
  return status;
}

int run_rename(Session& session, Output& /*out*/, const std::vector<Argument>& arguments) {
  if (refuse_switches(session, arguments)) return 1;
  if (arguments.size() != 2) {
    session.err.line(arguments.size() < 2 ? "Required parameter missing" : "Too many parameters");
    return 1;
  }
  const Argument& new_name = arguments[1];
  if (new_name.wildcards || !dos::is_valid_new_name(new_name.text)) {
    session.err.line("Invalid file name - " + new_name.text);
    return 1;
  }
  int status = 0;
  for (const auto& source : files_named(session, arguments[0], false, status)) {
    const fs::path& folder = *source.folder;
    if (!dos::move_entry(source, folder, target_host_name(folder, new_name.text, source),
                         std::chrono::seconds(0), nullptr, nullptr)) {
      session.err.line("Duplicate file name or file not found - " + dos_path(session, source.host_path()));
      status = 1;
    }
  }
  return status;
}

}  // namespace cuedeck::shell
