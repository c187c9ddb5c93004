// POST /api/vote: a guest asks to skip the song playing, named as their
// page was shown it; once enough have asked, the skip goes to the player
// as the host's does.
#include <iostream>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "base/journal.h"
#include "web/server/guest_server.h"

namespace cuedeck::web {
namespace {

// Lets guests vote the playing song away. The route checks that voting is on and that the song the
// guest names is the one the drive reports as playing, then counts the vote and asks the drive for
// a skip when that vote tips the count. vote_view_for reads the same votes_ tally to fill in what
// a guest's page shows.
std::string votes_json(int votes, int needed, bool skipped) {
  return nlohmann::json{{"votes", votes}, {"votes_needed", needed}, {"skipped", skipped}}.dump();
}

}  // namespace

SkipVoteView GuestServer::vote_view_for(const GuestId& guest, const QueueSnapshot& listing) {
  SkipVoteView view;
  // The empty view means there is nothing to vote on. The drive is asked again below, so it is
  // also given when no song is playing any more.
  if (!votes_.on() || !listing.playing || listing.run_state != dos::RunState::running) return view;
  const auto playing = dos::playing_song(drive_.root());
  if (!playing) return view;
  view.song = dos::to_text(*playing);
  view.votes = votes_.votes_for(*view.song);
  view.needed = votes_.needed(std::chrono::steady_clock::now());
  view.voted = votes_.voted(*view.song, guest);
  return view;
}

void GuestServer::set_vote_routes() {
  server_.Post("/api/vote", [this](const httplib::Request& request, httplib::Response& response) {
    const GuestId guest = guest_of(request, response);
    if (!votes_.on()) return set_answer(response, Answer{403, error_json("this jukebox does not skip by vote")});
    const std::string song = request.has_param("song") ? request.get_param_value("song") : std::string();
    const auto identity = dos::song_identity_from_text(song);
    const auto playing = dos::playing_song(drive_.root());
    // Stops a late vote: a page still showing song A after B has begun gets 409, and nothing is
    // counted against B.
    if (!identity || !playing || *identity != *playing) {
      return set_answer(response, Answer{409, error_json("that song is no longer playing")});
    }
    // One clock reading serves both the vote and the count needed in the answer.
    const auto now = std::chrono::steady_clock::now();
    const auto vote = votes_.vote(song, guest, now);
    if (vote == SkipVotes::Vote::again) {
      return set_answer(response, Answer{409, error_json("you have asked to skip this song already")});
    }
    bool skipped = false;
    if (vote == SkipVotes::Vote::skips) {
      std::string error;
      // A skip that fails still answers 200, with skipped false; the reason goes to the journal.
      skipped = dos::request_skip(drive_.root(), *identity, &error);
      write_journal_line(STDERR_FILENO, JournalPriority::notice, std::string("cuedeck-web: skipped by vote") + (skipped ? "" : ": " + error));
      queue_changed();
    }
    set_answer(response, Answer{200, votes_json(votes_.votes_for(song), votes_.needed(now), skipped)});
  });
}

}  // namespace cuedeck::web
