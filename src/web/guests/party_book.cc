// The party book's maps, each bounded by the guests the page remembers.
#include "web/guests/party_book.h"

#include <algorithm>
#include <stdexcept>

#include "base/hex.h"

namespace cuedeck::web {

// Keeps per-guest notices, random handles and refusals in memory behind one mutex, which the
// public methods take on entry, so none may call another. Notices are bounded per guest and by
// told_order_, whose front is the guest told longest ago. Handles live in two maps, one the
// inverse of the other, that must change together. Refusals are only added, and refused_handles()
// joins them with the handles.
void PartyBook::tell(const GuestId& guest, std::string text) {
  std::lock_guard lock(mutex_);
  auto& notices = notices_[guest];
  if (std::find(notices.begin(), notices.end(), text) != notices.end()) return;
  notices.push_back(std::move(text));
  if (notices.size() > kNoticesKept) notices.pop_front();
  // Moving the guest to the back keeps one entry each, so the size compared below is a count of
  // guests and the front is never the guest just told.
  told_order_.erase(std::remove(told_order_.begin(), told_order_.end(), guest), told_order_.end());
  told_order_.push_back(guest);
  if (told_order_.size() > kMaxGuests) {
    notices_.erase(told_order_.front());
    told_order_.pop_front();
  }
}

std::vector<std::string> PartyBook::notices_of(const GuestId& guest) const {
  std::lock_guard lock(mutex_);
  const auto found = notices_.find(guest);
  if (found == notices_.end()) return {};
  return {found->second.begin(), found->second.end()};
}

std::string PartyBook::handle_of(const GuestId& guest) {
  std::lock_guard lock(mutex_);
  if (const auto found = handles_.find(guest); found != handles_.end()) return found->second;
  if (handles_.size() >= kMaxGuests) {
    // Past the bound a handle is forgotten; refused guests keep theirs.
    for (auto it = handles_.begin(); it != handles_.end(); ++it) {
      // A refused guest without a handle would drop out of refused_handles().
      if (refused_.contains(it->first)) continue;
      // The inverse entry goes first, because its key is read through the iterator that the next
      // line invalidates.
      guests_by_handle_.erase(it->second);
      handles_.erase(it);
      break;
    }
  }
  auto handle = random_hex(6);
  if (!handle) throw std::runtime_error("no random numbers for a guest's handle");
  handles_[guest] = *handle;
  guests_by_handle_[*handle] = guest;
  return *handle;
}

std::optional<GuestId> PartyBook::guest_of_handle(const std::string& handle) const {
  std::lock_guard lock(mutex_);
  const auto found = guests_by_handle_.find(handle);
  if (found == guests_by_handle_.end()) return std::nullopt;
  return found->second;
}

void PartyBook::refuse(const GuestId& guest) {
  std::lock_guard lock(mutex_);
  refused_.insert(guest);
}

bool PartyBook::refused(const GuestId& guest) const {
  std::lock_guard lock(mutex_);
  return refused_.contains(guest);
}

std::vector<std::string> PartyBook::refused_handles() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> handles;
  for (const auto& guest : refused_) {
    if (const auto found = handles_.find(guest); found != handles_.end()) handles.push_back(found->second);
  }
  return handles;
}

}  // namespace cuedeck::web
