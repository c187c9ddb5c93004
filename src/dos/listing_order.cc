#include "dos/listing_order.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <set>
#include <string_view>

#include "base/ascii.h"
#include "dos/dos_names.h"

namespace cuedeck::dos {
namespace {

unsigned char folded(char c) {
  return static_cast<unsigned char>(ascii_lower(c));
}

// The names' order without regard to case, as bytes; no copies made.
std::strong_ordering compare_folded(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = folded(a[i]) <=> folded(b[i]); order != 0) return order;
  }
  return a.size() <=> b.size();
}

// The first 16 bytes of a name, folded to lower case, as two numbers that
// order as compare_folded() does (a DOS-side name holds no NUL).
std::array<std::uint64_t, 2> folded_head(std::string_view name) {
  std::array<std::uint64_t, 2> head{0, 0};
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint64_t byte = i < name.size() ? folded(name[i]) : 0;
    head[i / 8] |= byte << (8 * (7 - i % 8));
  }
  return head;
}

// Puts each entry in its place, entries[i] taking what was at from[i], by
// following the permutation's cycles: each entry moves once.
void permute(std::vector<FolderEntry>& entries, std::vector<std::uint32_t> from) {
  for (std::size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    FolderEntry held = std::move(entries[start]);
    std::size_t at = start;
    while (from[at] != start) {
      entries[at] = std::move(entries[from[at]]);
      const std::size_t next = from[at];
      from[at] = static_cast<std::uint32_t>(at);
      at = next;
    }
    entries[at] = std::move(held);
    from[at] = static_cast<std::uint32_t>(at);
  }
}

// Sorts small keys rather than the entries themselves: a long queue's
// entries are costly to move around, and files written in one go share a
// clock tick, so many ties are settled by the names' first bytes.
void sort_by_arrival(std::vector<FolderEntry>& entries) {
  struct Key {
    std::int64_t arrival;
    std::array<std::uint64_t, 2> head;
    std::uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keys.push_back({entries[i].arrival_ns, folded_head(entries[i].dos_name), static_cast<std::uint32_t>(i)});
  }
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.arrival != b.arrival) return a.arrival < b.arrival;
    // Word by word: comparing the arrays would call memcmp.
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    return arrives_before(entries[a.index], entries[b.index]);
  });
  std::vector<std::uint32_t> from(entries.size());
  for (std::size_t i = 0; i < keys.size(); ++i) from[i] = keys[i].index;
  permute(entries, std::move(from));
}

void make_names_distinct(std::vector<FolderEntry>& entries,
                         const std::vector<std::string>& unlisted_exact) {
  std::vector<FolderEntry*> others;
  for (auto& entry : entries) {
    if (!entry.exact_name) others.push_back(&entry);
  }
  // Most folders hold exact names only: then there is nothing to number.
  if (others.empty()) return;
  std::set<std::string> taken(unlisted_exact.begin(), unlisted_exact.end());
  for (auto& entry : entries) {
    if (entry.exact_name) taken.insert(entry.dos_name);
  }
  for (FolderEntry* entry : others) {
    std::string name = entry->dos_name;
    for (int number = 2; taken.contains(name); ++number) {
      name = insert_before_extension(entry->dos_name, "-" + std::to_string(number));
    }
    entry->dos_name = name;
    taken.insert(std::move(name));
  }
}

}  // namespace

// Files moved in one go can share a clock tick: those ties go by name,
// without regard to case, so the order is still the same on every listing.
bool arrives_before(const FolderEntry& a, const FolderEntry& b) {
  if (a.arrival_ns != b.arrival_ns) return a.arrival_ns < b.arrival_ns;
  if (auto order = compare_folded(a.dos_name, b.dos_name); order != 0) return order < 0;
  if (a.dos_name != b.dos_name) return a.dos_name < b.dos_name;
  // All in one folder: the host names' bytes give the order paths would.
  return a.host_name < b.host_name;
}

void arrange(std::vector<FolderEntry>& entries, const std::vector<std::string>& unlisted_exact) {
  for (auto& entry : entries) {
    if (!entry.exact_name) entry.dos_name = dos_name_of_host(entry.host_name).name;
  }
  sort_by_arrival(entries);
  make_names_distinct(entries, unlisted_exact);
}

}  // namespace cuedeck::dos
