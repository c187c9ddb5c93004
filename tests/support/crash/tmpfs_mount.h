// A fresh tmpfs mounted on a folder for as long as the owner lives, so the
// upload folder can sit on a file system of its own.
#pragma once

#include <filesystem>
#include <string>

namespace cuedeck::testing {

class TmpfsMount {
 public:
  // Mounts; when that is refused, mounted() is false and error() says why.
  explicit TmpfsMount(std::filesystem::path where, const std::string& size = "64m");
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace cuedeck::testing
