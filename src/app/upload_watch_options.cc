/*
 * Turns the service's settings, its drive and two test variables into the options of the upload
 * watch, and notes in the journal when that watch is not running.
 */
#include "app/upload_watch_options.h"

#include <charconv>
#include <string_view>

#include "base/environment.h"
#include "base/journal.h"
#include "words/service_paths.h"

namespace cuedeck::app {

UploadWatchOptions upload_watch_options(const char* const* environment, const Settings& settings,
                                        const dos::Drive& drive) {
  UploadWatchOptions options;
  options.folder = drive.find(paths::kUploadFolder).value_or("");
  options.settle_time = settings.settle_time;
  // An unset variable compares unequal to "off", so inotify stays on unless exactly that word is
  // given.
  options.use_inotify = environment_value(environment, "CUEDECK_TEST_UPLOAD_WATCH") != "off";
  const std::string_view pass = environment_value(environment, "CUEDECK_TEST_IDLE_PASS_SECONDS").value_or("");
  long seconds = 0;
  const auto [end, error] = std::from_chars(pass.data(), pass.data() + pass.size(), seconds);
  // The whole text must be the number: "90" is taken, while "90s" stops before its end and, like
  // an empty value, leaves told_pass_length as it was.
  if (error == std::errc() && end == pass.data() + pass.size() && seconds >= 1 && seconds <= 86400) {
    options.told_pass_length = std::chrono::seconds(seconds);
  }
  return options;
}

void journal_if_unwatched(const InotifyUploadWatch& watch) {
  if (!watch.watching()) write_to_journal(JournalPriority::notice, "cuedeck: uploads are not watched; an idle pass looks every 1.25 s");
}

}  // namespace cuedeck::app
