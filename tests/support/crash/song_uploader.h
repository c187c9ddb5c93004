// Uploads songs into the upload folder from a thread of its own, as people
// would: each written under a temporary name and renamed whole, now and
// then under an odd name, or under an earlier song's name (as it was, or
// in another case) so that it collides with one still queued.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crash_accounting.h"

namespace cuedeck::testing {

// The host name for song `id` and how the history shows it.
Upload upload_name(int id, std::mt19937_64& random, const std::vector<Upload>& earlier);

class SongUploader {
 public:
  SongUploader(std::filesystem::path upload_folder, std::uint64_t seed);
  ~SongUploader();
  SongUploader(const SongUploader&) = delete;
  SongUploader& operator=(const SongUploader&) = delete;

  void start();
  // Finishes the upload under way and stops.
  void stop();
  std::vector<Upload> uploads() const;
  // Why uploading stopped early; empty when it did not.
  std::string error() const;

 private:
  void run();
  void upload_one(int id);

  std::filesystem::path folder_;
  std::mt19937_64 random_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Upload> uploads_;
  std::string error_;
  std::thread thread_;
};

}  // namespace cuedeck::testing
