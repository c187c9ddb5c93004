// The file work of the DOS side, shared by the command interpreter and the
// service: appending a line, opening a redirection target, moving, renaming,
// deleting and the read-only attribute. Every operation stays inside the
// drive: a link that leads outside it is not followed for writing, and
// moves and deletes act on a link itself, never on what it points at.
// An operation that can fail returns false and, when given a place for it,
// puts why in `error` in the DOS wording.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "dos/drive.h"
#include "dos/folder_listing.h"
#include "dos/move_by_copy.h"

namespace cuedeck::dos {

// Same effect as `echo TEXT>>PATH`: the text and CR LF appended, the file
// created when missing; "nul" discards it. A line is appended whole or not
// at all.
bool append_line(const Drive& drive, std::string_view dos_path, std::string_view cp437_text,
                 std::string* error);

// Same effect as the interpreter's `move "SOURCE" FOLDER` of one file: never
// overwrites, keeps the source when it cannot move, leaves a file that is
// still being written.
bool move_file(const Drive& drive, std::string_view dos_source,
               std::string_view dos_destination_folder, std::string* error);

// Same effect as the interpreter's `rename "SOURCE" NEW_NAME` of one file:
// never replaces another file, and does not wait for the settle time.
bool rename_file(const Drive& drive, std::string_view dos_source, std::string_view new_name,
                 std::string* error);

// Opens the target of `>` (replace) or `>>` (append, create when missing).
// "nul" in any folder opens the null device. The descriptor goes to *fd.
bool open_for_output(const Drive& drive, std::string_view dos_path, bool append, UniqueFd* fd,
                     std::string* error);

// A file changed within the settle time (the drive's): a move leaves it,
// and a bare listing, which feeds the queue, does not name it yet. Never a
// link. A settle time of zero counts no file as still being written. It is
// judged by the entry as its listing found it.
bool is_still_being_written(const FolderEntry& entry, std::chrono::seconds settle_time);
// The same against a clock read once for a whole listing.
bool is_still_being_written(const FolderEntry& entry, std::chrono::seconds settle_time,
                            std::int64_t now_ns);

// Why move_entry left a file that is still being written.
inline constexpr std::string_view kLeftForALaterMove = "still being written, left for a later move";

// Moves one entry into `destination_folder` under the host name
// `new_host_name`, or under its own host name when that is empty. Only
// files and links move: a pipe or device stays. Never replaces an existing
// file. A rename where it can be; a copy (see dos/move_by_copy.h) across
// file systems and for a file that is not the mover's own, so a kill never
// leaves it half-moved. A link in a folder others may write stays (see
// upload_links.h). The entry's arrival is recorded on the file it
// becomes. A file changed within `settle_time` stays where it is (zero: no
// file does). *destination gets where it went, or would have gone.
bool move_entry(const FolderEntry& source, const std::filesystem::path& destination_folder,
                const std::filesystem::path& new_host_name, std::chrono::seconds settle_time,
                std::filesystem::path* destination, std::string* error);

// Why a move of `source` into `destination_folder` leaves it where it is,
// for the operator: nothing when it would move, or only waits until it has
// settled. Looks as the move does, so a file refused is named for the
// reason that really keeps it.
struct Refusal {
  enum class Kind { not_a_file, unreadable, not_a_song, name_taken, link };
  Kind kind;
  std::string reason;
};
std::optional<Refusal> why_not_taken_in(const FolderEntry& source,
                                        const std::filesystem::path& destination_folder,
                                        std::chrono::seconds settle_time);

// Read-only is the absence of every write permission bit. A link is never
// read-only itself.
bool is_read_only(const FolderEntry& entry);

// Deletes a file (a link itself, not its target). Refuses folders and
// read-only files.
bool delete_entry(const FolderEntry& entry, std::string* error);

// `attrib +r` takes every write bit away; `attrib -r` gives the owner write
// permission back. Refused for a link leading outside the drive, and for a
// file with more than one hard link (the other may lie outside). Writes
// through open_for_output are refused for such a file too.
bool set_read_only(const Drive& drive, const FolderEntry& entry, bool read_only,
                   std::string* error);

}  // namespace cuedeck::dos
