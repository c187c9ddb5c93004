// The fair share: lets the held songs into the upload folder one at a
// time, in the holding's round robin, keeping only as many of the page's
// songs ahead in the jukebox's queue as the hand-over needs. So a guest who
// adds many songs cannot keep a guest who comes later waiting for all of
// them: the latecomer's first song plays after at most one more of theirs.
// Songs that come by other means (share, scp, copy) are not held and keep
// their arrival order; a song let in joins the queue behind them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "web/uploads/holding.h"
#include "web/uploads/song_desk.h"

namespace cuedeck::web {

class FairShare {
 public:
  // The page's songs waiting in the jukebox's queue (upload folder and
  // service root) before the next is let in: one is enough for a seamless,
  // levelled hand-over.
  static constexpr int kAhead = 1;
  // How often the queue is looked at without a wake.
  static constexpr std::chrono::milliseconds kLookEvery{250};

  // `changed` is called after each song let in.
  FairShare(SongDesk& desk, Holding& holding, std::function<void()> changed);
  FairShare(const FairShare&) = delete;
  FairShare& operator=(const FairShare&) = delete;
  ~FairShare();

  // A song was held or removed: look now.
  void wake();
  // Lets the next song in when there is room: whether one went in.
  bool let_in_next();

 private:
  void loop(std::stop_token stop);
  int page_songs_ahead(const QueueSnapshot& listing) const;
  bool let_in(const HeldSong& song);

  SongDesk& desk_;
  Holding& holding_;
  std::function<void()> changed_;
  std::mutex mutex_;
  std::condition_variable_any woken_;
  bool wake_ = false;
  std::jthread thread_;
};

}  // namespace cuedeck::web
