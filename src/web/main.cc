// cuedeck-web: the guest page beside the jukebox. Reads the settings,
// binds the listen address, prints the URLs and a QR code of the first,
// and serves until SIGINT, SIGTERM or SIGHUP.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "base/journal.h"
#include "base/settings.h"
#include "base/stop_signals.h"
#include "base/version.h"
#include "dos/drive.h"
#include "web/guests/host_secret.h"
#include "web/guests/pin_source.h"
#include "web/guests/state_file.h"
#include "web/http/served_urls.h"
#include "web/server/guest_server.h"
#include "web/uploads/holding.h"
#include "web/uploads/upload_file.h"
#include "web/views/qr_code.h"
#include "web/views/queue_view.h"
#include "web/web_settings.h"

// Sets up the guest server in a fixed order and then waits for a signal to end it. Settings and
// the upload folder are checked first, so a faulty setup ends before anything is bound. Signals
// are blocked before the server is made, and the port is bound before the URLs are built from it.
// One thread serves while main waits; on a signal main stops the server and joins the thread. Exit
// status 2 means bad arguments or settings, 1 a failed setup, 0 a normal end.
extern char** environ;

namespace {

constexpr std::string_view kHelp =
    "Usage: cuedeck-web [--help | --version]\n"
    "The Cuedeck guest page: a web page where guests add songs to the jukebox's\n"
    "upload folder and see the queue, what plays now and what played before.\n"
    "\n"
    "Environment:\n"
    "  CUEDECK_DRIVE_C              drive C:, as for cuedeck\n"
    "  CUEDECK_SETTLE_SECONDS       as for cuedeck (the queue listing uses it)\n"
    "  CUEDECK_LOUDNESS             as for cuedeck (a malformed value stops the start)\n"
    "  CUEDECK_WEB_LISTEN           HOST:PORT to serve on (default 127.0.0.1:8080;\n"
    "                               0.0.0.0:8080 for every guest on the network)\n"
    "  CUEDECK_WEB_MAX_MB           largest song in MiB (default 50)\n"
    "  CUEDECK_WEB_PER_GUEST        songs waiting per guest (default 3)\n"
    "  CUEDECK_WEB_PIN_FILE         a file (mode 0600 or 0640) whose one line is the\n"
    "                               PIN adding songs needs; cuedeck-web.service\n"
    "                               reads /etc/cuedeck/web-pin instead\n"
    "  CUEDECK_WEB_PIN              the PIN, when no file holds one (a file is safer)\n"
    "  CUEDECK_WEB_TIMEOUT_SECONDS  slow-client timeout (default 30)\n"
    "  CUEDECK_WEB_MAX_CONNECTIONS  requests served at once (default 64)\n"
    "  CUEDECK_WEB_PER_ADDRESS      songs waiting from one address (default 10)\n"
    "  CUEDECK_WEB_PER_ADDRESS_HOUR songs one address may add in an hour (default 30)\n"
    "  CUEDECK_WEB_MAX_WAITING      songs from the page waiting in all (default 200)\n"
    "  CUEDECK_WEB_KEEP_FREE_MB     free space songs must leave (default 100)\n"
    "  CUEDECK_WEB_TITLE            the jukebox's name on the poster (default Cuedeck)\n"
    "  CUEDECK_WEB_STATE            folder the guest book and the songs held are kept in\n"
    "                               across restarts, this user's own and writable by no\n"
    "                               one else (unset: in memory only)\n"
    "  CUEDECK_WEB_LIBRARY          the host's music folders, separated by ':', for guests to\n"
    "                               search and add from (read only)\n"
    "  CUEDECK_WEB_NEVER_SILENT     seconds of an empty queue before the house picks a library\n"
    "                               song (default 0: never)\n"
    "  CUEDECK_WEB_FAIR_SHARE       on (default): guests' songs are held and let in\n"
    "                               one at a time, round robin; off: straight in\n"
    "  CUEDECK_WEB_SKIP_VOTES       guests' votes that skip the song playing (unset: no vote)\n"
    "  CUEDECK_WEB_SKIP_SHARE       or the percent of guests active in the last half hour\n"
    "  CUEDECK_WEB_HOST_SECRET_FILE file holding the secret of the host's page /host\n"
    "                               (mode 600; the systemd credential cuedeck-web-host\n"
    "                               comes first; with neither, one is printed to stderr)\n";

// The stop signals are taken by sigwait in main; every thread started
// after this inherits the mask, so none is interrupted by them.
sigset_t block_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Blocking is what lets sigwait receive these signals; left unblocked, their default action
  // would end the process without the orderly stop.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// Each worker thread would otherwise get a malloc arena of its own, which
// keeps what a large answer took long after it was sent; and a large
// folder's listing is given back whole once freed (a fixed mmap threshold,
// which glibc would otherwise raise past it).
void bound_malloc() {
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

// The guest book in its file, then the songs held (whose guests it knows):
// false when either cannot be had.
bool keep_state(cuedeck::web::GuestServer& server, const cuedeck::web::WebSettings& settings,
                const std::optional<cuedeck::web::HoldingFolder>& holding) {
  std::string error;
  if (settings.state_folder) {
    const auto file = cuedeck::web::StateFile::in_folder(*settings.state_folder, "guest-book.json", &error);
    if (!file) {
      cuedeck::write_journal_line(STDERR_FILENO, cuedeck::JournalPriority::error, "cuedeck-web: " + error);
      return false;
    }
    server.keep_guests_in(*file);
  } else {
    cuedeck::write_journal_line(STDERR_FILENO, cuedeck::JournalPriority::notice, "cuedeck-web: no CUEDECK_WEB_STATE: the guest book lasts until the server stops");
  }
  if (holding && !server.hold_songs_in(holding->path(), &error)) {
    cuedeck::write_journal_line(STDERR_FILENO, cuedeck::JournalPriority::error, "cuedeck-web: " + error);
    return false;
  }
  return true;
}

// The host's secret, read or made, told to the journal: false when one is
// set but cannot be used.
bool give_host_secret(cuedeck::web::GuestServer& server, const std::string& url) {
  std::string error;
  const auto secret = cuedeck::web::read_host_secret(environ, &error);
  if (!secret) {
    cuedeck::write_journal_line(STDERR_FILENO, cuedeck::JournalPriority::error, "cuedeck-web: " + error);
    return false;
  }
  if (secret->made) {
    cuedeck::write_journal_line(STDERR_FILENO, cuedeck::JournalPriority::notice, "cuedeck-web: the host's page " + url + "host opens with the secret " + secret->secret +
                           " (made for this run; set CUEDECK_WEB_HOST_SECRET_FILE to keep one)");
  } else {
    cuedeck::write_journal_line(STDERR_FILENO, cuedeck::JournalPriority::notice, "cuedeck-web: the host's page " + url + "host; its secret is from " + secret->source);
  }
  server.set_host_secret(secret->secret);
  return true;
}

// The page's settings with the PIN from its file; none, with the line that
// says why printed and the exit status in *refused, when they are refused.
std::optional<cuedeck::web::WebSettings> page_settings(int* refused) {
  using namespace cuedeck;
  std::string error;
  auto settings = web::read_web_settings(environ, &error);
  if (!settings) {
    write_journal_line(STDERR_FILENO, JournalPriority::error, "cuedeck-web: " + error);
    *refused = 2;
    return std::nullopt;
  }
  const auto pin = web::take_pin_from_file(environ, &*settings);
  if (!pin.message.empty()) {
    write_journal_line(STDERR_FILENO, pin.ok ? JournalPriority::warning : JournalPriority::error,
                       "cuedeck-web: " + pin.message);
  }
  if (!pin.ok) {
    *refused = pin.exit_status;
    return std::nullopt;
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cuedeck;
  bound_malloc();
  if (argc == 2 && std::string_view(argv[1]) == "--help") return std::cout << kHelp, 0;
  if (argc == 2 && std::string_view(argv[1]) == "--version") return std::cout << kVersionText << '\n', 0;
  if (argc > 1) {
    std::cerr << "Usage: cuedeck-web [--help | --version]\n";
    return 2;
  }
  std::string error;
  int refused = 0;
  const auto web_settings = page_settings(&refused);
  if (!web_settings) return refused;
  const std::optional<Settings> read = read_settings(environ, &error);
  if (!read) {
    write_journal_line(STDERR_FILENO, JournalPriority::error, "cuedeck-web: " + error);
    return 2;
  }
  const Settings& settings = *read;
  const dos::Drive drive(settings.drive_root, settings.settle_time);
  const auto upload = web::upload_folder(drive);
  if (!upload) {
    write_journal_line(STDERR_FILENO, JournalPriority::error,
                       "cuedeck-web: drive C: (" + drive.root().string() + ") has no mp3serv\\upload folder");
    return 1;
  }
  web::remove_leftover_upload_files(*upload);

  stop_signals::ignore_broken_pipes();
  const sigset_t stop_signals = block_stop_signals();
  // Made before the server, so that it goes after the server's fair share.
  const std::optional<web::HoldingFolder> holding =
      web_settings->fair_share ? web::holding_folder(web_settings->state_folder, &error) : std::nullopt;
  if (web_settings->fair_share && !holding) return write_journal_line(STDERR_FILENO, JournalPriority::error, "cuedeck-web: " + error), 1;
  web::GuestServer server(*web_settings, drive);
  if (!server.bind(&error)) {
    write_journal_line(STDERR_FILENO, JournalPriority::error, "cuedeck-web: " + error);
    return 1;
  }
  if (!keep_state(server, *web_settings, holding)) return 1;
  server.list_queue();
  const auto urls = web::served_urls(web_settings->listen.host, server.port());
  server.set_page_url(urls.front());
  if (!give_host_secret(server, urls.front())) return 1;
  std::cout << "Cuedeck guest page: guests add songs at\n";
  for (const auto& url : urls) std::cout << "  " << url << '\n';
  if (!web_settings->pin) std::cout << "Anyone who reaches the page may add songs (no PIN set).\n";
  std::cout << "The poster to print or show: " << urls.front() << "poster\n";
  std::cout << web::qr_code_text(urls.front(), ::isatty(STDOUT_FILENO) != 0) << std::flush;

  std::thread serving([&server] { server.serve(); });
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  server.stop();
  serving.join();
  return 0;
}
