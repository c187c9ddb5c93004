// The player's side of the audio relay: finds the relay that serves its
// output, starts one when none answers, and plays through it as an
// AudioSink. Should the relay go away mid-song, the rest of the song goes
// to the device directly.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/output/audio_sink.h"
#include "player/relay/link.h"
#include "player/relay/server.h"

namespace cuedeck::player::relay {

// Where one relay listens. The folder is the user's alone (private_folder()
// in folder.h), so no other user can put a socket or a lock in its place.
struct Place {
  std::filesystem::path folder;
  std::string name;
  std::filesystem::path socket() const { return folder / (name + ".sock"); }
  std::filesystem::path lock() const { return folder / (name + ".lock"); }
};

// A relay name for these parts (the output, the sound server's variables,
// the drive): players that differ in any of them never share a relay.
std::string relay_name(const std::vector<std::string>& parts);

struct ClientRequest {
  Place place;
  GiveUp stop_requested;
  // The device opened by the player itself, should the relay go away.
  DeviceOpener open_direct;
  // Whether a relay may be started when none answers.
  bool may_start = true;
};

// A sink playing through the relay, started in `format`; nullptr when no
// relay could be reached or started, or it cannot open the output.
std::unique_ptr<AudioSink> open_relay_sink(const ClientRequest& request, const PcmFormat& format);

// Starts a relay on `place` in a process of its own, detached from this
// one's session and descriptors: this program again, as `mp3 --relay`, which
// opens the output by the same settings. False when one is already running
// or being started, or it could not be started.
bool start_relay(const Place& place);

}  // namespace cuedeck::player::relay
