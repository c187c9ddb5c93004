// Secrets (the guest page's PIN, the host's secret) read from a file that no
// other user can read, never from a setting others may see:
//
//   std::optional<std::string> read_credential(const char* const* environment,
//                                              std::string_view name,
//                                              const std::filesystem::path& fallback_file,
//                                              std::string* error);
//
// Where the secret `name` is looked for, in this order:
//   1. $CREDENTIALS_DIRECTORY/<name> of `environment`, the copy systemd hands
//      a unit for `LoadCredential=<name>:<source file>`;
//   2. `fallback_file`, when it is not empty (a file named by a setting, for
//      a program run by hand).
// The first that exists is read; a missing credential in the directory
// passes on to the fallback file, a missing fallback file is an error.
// When the credential is there and `fallback_file` is named too, that file
// is taken to be the credential's source (the unit names it in both
// places) and, when it exists, must pass the checks below as well, though
// it is not read: systemd reads the source as root, so the credential's
// own mode says nothing of who else may read the source.
//
// Returns the file's bytes without one final line end ("\n" or "\r\n"),
// which may leave them empty. Returns nullopt in two ways:
//   - with *error empty: neither place holds the secret (no credential of
//     that name, no fallback file named): the secret is not set;
//   - with *error saying which file and why: the file is there but is not
//     to be trusted or cannot be read. Refused: a file that is no regular
//     file, that its group may write or that others may read, write or
//     run (anything but the owner's bits and the group's read), whose owner
//     is neither root nor the reading user (that owner could read it and
//     change its mode), or of more than kLargestCredential bytes.
// A refusal is never softened into "not set": the caller stops, so that a
// secret others may read is fixed rather than used.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cuedeck {

inline constexpr std::size_t kLargestCredential = 4096;

std::optional<std::string> read_credential(const char* const* environment, std::string_view name,
                                           const std::filesystem::path& fallback_file, std::string* error);

}  // namespace cuedeck
