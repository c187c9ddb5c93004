// An output stream straight onto a file descriptor, for the player's own
// messages while standard error itself is parked on /dev/null.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>

namespace cuedeck::player {

class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd);
  ~DescriptorBuffer() override;
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool write_out();

  int fd_;
  std::array<char, 512> buffer_;
};

// Written out on every flush; the descriptor is borrowed.
class DescriptorStream final : public std::ostream {
 public:
  explicit DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

 private:
  DescriptorBuffer buffer_;
};

}  // namespace cuedeck::player
