// What the party's controls leave behind for the guests: the notices a
// guest is told in "Your songs" (a song the host removed, one a stop cut
// off, one the intake refused), the guests the host has refused, and the
// handles the host's page names guests by. A handle is random and tells
// nothing of the guest's cookie id, which would let whoever holds it act
// as the guest.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "web/guests/guest_book.h"

namespace cuedeck::web {

class PartyBook {
 public:
  static constexpr std::size_t kNoticesKept = 5;  // a guest's newest
  static constexpr std::size_t kMaxGuests = GuestBook::kMaxGuests;

  // Tells `guest` `text`, once; the oldest of more than kNoticesKept goes.
  void tell(const GuestId& guest, std::string text);
  // The guest's notices, oldest first.
  std::vector<std::string> notices_of(const GuestId& guest) const;

  std::string handle_of(const GuestId& guest);
  std::optional<GuestId> guest_of_handle(const std::string& handle) const;

  void refuse(const GuestId& guest);
  bool refused(const GuestId& guest) const;
  // The handles of the guests refused, for the host's page.
  std::vector<std::string> refused_handles() const;

 private:
  mutable std::mutex mutex_;
  std::map<GuestId, std::deque<std::string>> notices_;
  std::deque<GuestId> told_order_;  // oldest first, to bound notices_
  std::map<GuestId, std::string> handles_;
  std::map<std::string, GuestId> guests_by_handle_;
  std::set<GuestId> refused_;
};

}  // namespace cuedeck::web
