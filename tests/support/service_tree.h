// A temporary drive C: with the service's folder tree (the root, its
// upload and playing folders), for the guest page's unit tests.
#pragma once

#include "dos/drive.h"
#include "support/temp_drive.h"

namespace cuedeck::testing {

class ServiceTree : public testing::TempDrive {
 public:
  explicit ServiceTree(std::chrono::seconds settle_time = std::chrono::seconds(0)) : drive_(root(), settle_time) {
    make_folder("mp3serv/upload");
    make_folder("mp3serv/playing");
  }
  const dos::Drive& drive() const { return drive_; }
  std::filesystem::path queue() const { return root() / "mp3serv"; }
  std::filesystem::path upload() const { return root() / "mp3serv/upload"; }

 private:
  dos::Drive drive_;
};

}  // namespace cuedeck::testing
