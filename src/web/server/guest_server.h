// The guest page's HTTP server: the page itself, GET /api/queue and
// POST /api/upload; connections come through the connection gate, and
// cpp-httplib reads each request and writes its answer. Guests are told
// apart by a cookie; uploads stream into the song desk part by part, and
// every limit against abuse (header and body size, slow clients,
// connections) is set here. Each route's job has a file of its own in
// this folder: routes.cc the routes, header_limits.cc, guest_cookie.cc,
// snapshot_cache.cc, pin_route.cc, nickname_route.cc, upload_route.cc and
// upload_stream.cc, the guests' and the host's controls, the votes.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "dos/drive.h"
#include "web/guests/fair_share.h"
#include "web/guests/guest_book.h"
#include "web/guests/party_book.h"
#include "web/guests/pin_limit.h"
#include "web/guests/skip_votes.h"
#include "web/guests/state_file.h"
#include "web/http/address_quota.h"
#include "web/http/connection_gate.h"
#include "web/http/pace_watch.h"
#include "web/http/request_server.h"
#include "web/library/house_picks.h"
#include "web/library/library_shelf.h"
#include "web/uploads/song_desk.h"
#include "web/uploads/song_facts.h"
#include "web/views/api_json.h"
#include "web/views/page_render.h"
#include "web/views/queue_view.h"
#include "web/web_settings.h"

namespace cuedeck::web {

inline constexpr std::string_view kGuestCookie = "cuedeck_guest";
// The header the host's page and scripts give the host's secret in.
inline constexpr std::string_view kHostSecretHeader = "X-Cuedeck-Host";
inline constexpr const char* kRefusedByHost = "the host has refused your songs";

class GuestServer {
 public:
  GuestServer(const WebSettings& settings, const dos::Drive& drive);
  GuestServer(const GuestServer&) = delete;
  GuestServer& operator=(const GuestServer&) = delete;

  // Binds the listen address; false, with `error`, when it cannot.
  bool bind(std::string* error);
  // The port bound, the chosen one when the setting asked for any.
  int port() const { return port_; }
  // The page's address, for the poster and its QR code.
  void set_page_url(std::string url) { page_url_ = std::move(url); }
  // The secret the host's page asks for.
  void set_host_secret(std::string secret) { host_secret_ = std::move(secret); }
  // Holds guests' songs in `folder` for the fair share (after the guest
  // book is read: it knows whose each held song is). False with `error`.
  bool hold_songs_in(const std::filesystem::path& folder, std::string* error);
  // Keeps the guest book in `file` across restarts.
  // The next look at the queue lists it afresh, with what the book holds.
  void keep_guests_in(StateFile file) {
    guests_.keep_in(std::move(file));
    queue_changed();
  }
  // Lists the queue before the first request comes, so that none waits
  // for it (a folder of 100,000 files takes a moment).
  void list_queue();
  // Serves until stop(), then writes what the guest book still holds.
  void serve();
  void stop();

 private:
  struct Answer {
    Answer(int status_, std::string body_, std::chrono::seconds retry_after_ = std::chrono::seconds(0),
           std::string allow_ = {})
        : status(status_), body(std::move(body_)), retry_after(retry_after_), allow(std::move(allow_)) {}
    int status = 200;
    std::string body;
    std::chrono::seconds retry_after{0};  // sent as Retry-After when set
    std::string allow;                    // sent as Allow when set (405)
  };

  // Who reads the answer to an upload: a script (JSON) or the page's form
  // without JavaScript (the page with the result).
  enum class UploadForm { api, page };
  // What reading an upload's body came to.
  struct UploadRun {
    int status = 0;
    std::string error;
    std::vector<SongOutcome> outcomes;
    bool whole = false;  // the body was read to its end
    bool pin_accepted = false;
    std::chrono::seconds retry_after{0};
  };

  // The PIN a page's form gives in a part of its own, ahead of its songs.
  class FormPin;

  static void set_answer(httplib::Response& response, const Answer& answer);
  // A refusal before the body: answered at once and the connection closed.
  static void refuse_now(const httplib::Request& request, httplib::Response& response, const Answer& answer);
  // The same for an upload, in the form its sender reads.
  void refuse_upload_now(const httplib::Request& request, httplib::Response& response, const Answer& answer);
  // The page with its lists filled in for the guest, and a form's result.
  // The page as an answer, with the page's own security policy.
  void send_page(httplib::Response& response, int status, const std::string& html);
  std::string page_for(const GuestId& guest, const std::optional<UploadReport>& report,
                       const std::optional<RemovalReport>& removal = std::nullopt);
  void set_routes();
  void set_page_routes();
  void set_api_routes();
  // The poster and its QR code, of the page's address.
  void set_poster_routes();
  GuestId guest_of(const httplib::Request& request, httplib::Response& response);
  // The queue as listed lately, shared by every request (see snapshot_).
  std::shared_ptr<const QueueSnapshot> snapshot();
  void want_listing_locked();
  // The listing thread: lists the queue whenever a request wants it.
  void list_when_wanted(std::stop_token stop);
  std::shared_ptr<const QueueSnapshot> fresh_snapshot();
  // A song came or its guest changed: the next look lists afresh.
  void queue_changed();
  // What the page shows of each song of a fresh listing, beside its name.
  void describe(QueueSnapshot& snapshot);
  SongNote note_for(SongKey key, const std::filesystem::path& path, int& reads_left);
  SongDetails details_of(const SongNote& note) const;
  GuestView view_for(const GuestId& guest, const QueueSnapshot& listing);
  // The PIN given from the request's address: nullopt when it is right
  // (the guest is then let in), else the refusal.
  std::optional<Answer> refusal_of_pin(const httplib::Request& request, const GuestId& guest, std::string_view given);
  // Refusals the headers alone decide, for every route: a wrong method, a
  // compressed body, a body where none belongs.
  static std::optional<Answer> refusal_by_headers(const httplib::Request& request);
  // The upload's own: the PIN, the form, the length against the room the
  // guest has left.
  std::optional<Answer> refusal_before_body(const httplib::Request& request, const GuestId& guest);
  static Answer busy();
  // The address limits' refusal of one more song, before the body.
  std::optional<Answer> refusal_by_address(const httplib::Request& request, const QueueSnapshot& queue);
  void answer_upload(const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader);
  UploadRun read_upload(const httplib::Request& request, const httplib::ContentReader& reader, const GuestId& guest,
                        const std::shared_ptr<UploadProgress>& progress);
  static void settle_whole(UploadRun& run, const std::optional<Answer>& pin_refusal, bool any_accepted, bool page);
  void answer_pin(const httplib::Request& request, httplib::Response& response);
  // The host's library (web/library/library_routes.cc): search, covers, and
  // songs added from it through the same path as an upload.
  void open_library();
  void set_library_routes();
  void answer_library_search(const httplib::Request& request, httplib::Response& response);
  void answer_library_cover(const httplib::Request& request, httplib::Response& response);
  void answer_library_add(const httplib::Request& request, httplib::Response& response);
  UploadRun add_library_song(const GuestId& guest, const LibrarySong& song);
  // Never silent: whether the jukebox is silent, the house's pick added,
  // and that pick taken out again while it waits and a guest's song came.
  bool is_silent();
  void add_house_pick();
  void give_way_to_guests();
  void answer_nickname(const httplib::Request& request, httplib::Response& response);

  // The guests' controls (guest_controls.cc): taking back a waiting song.
  void set_control_routes();
  // Takes the song `id` off the drive; `owner`, when given, must have
  // added it. `by_host`: the song's guest is told the host removed it.
  Answer remove_song(std::string_view id, const std::optional<GuestId>& owner, bool by_host);
  // The answer to a song that was not where it was listed.
  Answer removal_missed(SongKey key, const std::string& label);
  std::string label_of(SongKey key);
  // A guest's song that was playing and is gone without having played to
  // its end or gone back into the queue: its guest is told a stop cut it off.
  void tell_of_cut_off(const QueueSnapshot& listing);
  // A guest's song the intake has refused for good: its guest is told why,
  // once, before the book forgets the song.
  void tell_of_refused(const QueueSnapshot& listing);
  // A listing made after now, for a request that must see the drive as it
  // is (a song to take out).
  std::shared_ptr<const QueueSnapshot> fresh_listing();
  // Skip by vote (vote_routes.cc).
  void set_vote_routes();
  SkipVoteView vote_view_for(const GuestId& guest, const QueueSnapshot& listing);
  // The host's page and its controls (host_routes.cc), each request
  // carrying the host's secret.
  void set_host_routes();
  std::optional<Answer> refusal_of_host(const httplib::Request& request);
  std::string host_queue_json();
  Answer refuse_guest(const std::string& handle);
  // Ends the song playing now, named as the listing showed it: a request
  // that comes once the next song plays skips nothing.
  Answer skip_song(std::string_view id, const std::string& label);

  const WebSettings& settings_;
  const dos::Drive& drive_;
  GuestBook guests_;
  PinLimit pin_limit_;
  PartyBook party_;
  // The guest's song playing at the last listing (the listing thread's own).
  struct PlayingSong {
    HistorySong song;
    SongKey key;
    GuestId guest;
    std::string label;
  };
  std::optional<PlayingSong> last_playing_;
  SkipVotes votes_{settings_.skip_votes, settings_.skip_share_percent};
  std::string host_secret_;
  PinLimit host_limit_;  // wrong host secrets, as wrong PINs
  AddressQuota addresses_;
  SongDesk desk_;
  SongFactsCache facts_;  // under snapshot_mutex_
  std::string page_url_;
  PaceWatch pace_;
  RequestServer server_;
  ConnectionGate gate_;
  int port_ = 0;

  // Uploads under way. Each holds a worker for as long as its client takes,
  // so they get only some of the workers: the rest stay free for the page
  // and the queue, however many guests upload slowly at once.
  const int upload_slots_;
  std::atomic<int> uploads_{0};

  // Every page polls the queue; one listing serves all of them for a
  // moment. A thread of its own lists the queue anew when a request finds
  // the listing old, while that request and the others are served the one
  // before; only a request after a change (a song came) waits for a new one.
  std::mutex snapshot_mutex_;
  std::condition_variable snapshot_built_;
  std::condition_variable_any listing_wanted_changed_;
  std::shared_ptr<const QueueSnapshot> snapshot_;
  bool listing_wanted_ = false;
  std::chrono::steady_clock::time_point changed_at_{};

  // The host's library, when CUEDECK_WEB_LIBRARY names one, and the songs
  // added from it, by their index id, to tell which are waiting.
  std::unique_ptr<LibraryShelf> library_;
  std::mutex library_adds_mutex_;
  std::map<std::int64_t, SongKey> library_adds_;
  std::optional<SongKey> house_pick_;  // under library_adds_mutex_
  // The threads last, each stopped before what it uses goes: the house's
  // picks and the fair share look at the listing, which the listing
  // thread makes, with the songs held.
  std::unique_ptr<Holding> holding_;
  std::jthread lister_;
  std::unique_ptr<FairShare> fair_share_;
  std::unique_ptr<HousePicks> house_picks_;
};

// The largest request body: every song a guest may have waiting, at the
// largest size, with room for the form around them.
std::uint64_t largest_upload_request(const WebSettings& settings);
// The largest body that can hold `songs` songs.
std::uint64_t request_limit(const WebSettings& settings, int songs);
// How long a request's headers may take to arrive.
std::chrono::seconds header_deadline(const WebSettings& settings);
// Uploads served at once: three in four connections, at least one.
int upload_slots(const WebSettings& settings);

}  // namespace cuedeck::web
