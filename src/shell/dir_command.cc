// dir: the entries of a folder or of a pattern, in arrival order. With /b
// (before or after the pattern) only the bare names of the queue as the
// service will play it (see dos/play_queue.h), one per line;
// a name that a field reader would cut short (one holding a comma or
// beginning with a blank) is written as a quoted field, "name", which reads
// back whole because a DOS-side name never holds a double quote.
#include <sys/stat.h>

#include <string>

#include "base/ascii.h"
#include "dos/file_operations.h"
#include "dos/file_times.h"
#include "dos/play_queue.h"
#include "shell/commands.h"
#include "shell/file_selection.h"

namespace cuedeck::shell {
namespace {

std::string listed_name(const std::string& dos_name) {
  const bool would_be_cut = dos_name.find(',') != std::string::npos ||
                            (!dos_name.empty() && dos_name.front() == ' ');
  return would_be_cut ? "\"" + dos_name + "\"" : dos_name;
}

std::string size_column(const dos::FolderEntry& entry) {
  if (entry.is_folder) return "<DIR>";
  struct stat info;
  if (::stat(entry.host_path().c_str(), &info) != 0) return "?";
  return std::to_string(static_cast<long long>(info.st_size));
}

void write_full_listing(Session& session, Output& out, const Selection& selection) {
  out.line(" Directory of " + session.drive.dos_path_of(selection.folder));
  out.line("");
  int files = 0;
  for (const auto& entry : selection.entries) {
    std::string size = size_column(entry);
    if (size.size() < 14) size.insert(0, 14 - size.size(), ' ');
    out.line(size + "  " + entry.dos_name);
    if (!entry.is_folder) ++files;
  }
  out.line("        " + std::to_string(files) + " file(s)");
}

}  // namespace

int run_dir(Session& session, Output& out, const std::vector<Argument>& arguments) {
  bool bare = false;
  std::vector<Argument> patterns;
  for (const auto& argument : arguments) {
    if (!argument.is_switch) {
      patterns.push_back(argument);
    } else if (ascii_lower(argument.text) == "/b") {
      bare = true;
    } else {
      session.err.line("Invalid switch - " + argument.text);
      return 1;
    }
  }
  if (patterns.empty()) patterns.push_back(Argument{});
  int status = 0;
  for (const auto& pattern : patterns) {
    // A bare listing names no file still being written: the listing
    // leaves them out.
    dos::UnsettledTally still_written;
    const dos::Unsettled unsettled = bare ? dos::Unsettled{session.drive.settle_time(), &still_written}
                                          : dos::Unsettled{};
    Selection selection = select_entries(session.drive, pattern,
                                         bare ? Pick::files : Pick::files_and_folders, true, unsettled);
    if (!selection.error.empty()) {
      session.err.line(selection.error);
      status = 1;
      continue;
    }
    // Files still being written were found, only not named.
    if (selection.entries.empty() && still_written.count == 0) {
      // Bare mode writes names only: an empty queue shows nothing on the
      // screen of the service that lists it.
      if (!bare) session.err.line("File not found");
      status = 1;
      continue;
    }
    if (!bare) {
      write_full_listing(session, out, selection);
      continue;
    }
    const auto queue =
        dos::play_order(std::move(selection.entries), session.drive.settle_time(), dos::wall_clock_ns());
    for (const auto& entry : queue) out.line(listed_name(entry.dos_name));
  }
  return status;
}

}  // namespace cuedeck::shell
