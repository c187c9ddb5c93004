// The service's upload watch, with its two test settings:
// CUEDECK_TEST_IDLE_PASS_SECONDS, the idle pass's length where uploads are
// told (1 to 86400; default a minute), and CUEDECK_TEST_UPLOAD_WATCH=off,
// the idle pass's own timer alone, as on a file system without inotify.
// A value of any other form is ignored.
#pragma once

#include "base/settings.h"
#include "dos/drive.h"
#include "host/upload_watch.h"

namespace cuedeck::app {

// On the drive's upload folder (none when it is missing: the timer then).
UploadWatchOptions upload_watch_options(const char* const* environment, const Settings& settings,
                                        const dos::Drive& drive);

// The journal is told once when uploads are not watched.
void journal_if_unwatched(const InotifyUploadWatch& watch);

}  // namespace cuedeck::app
