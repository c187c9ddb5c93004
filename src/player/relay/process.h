// `mp3 --relay`: the audio relay's own process. A player starts it (see
// start_relay in client.h) as a fresh image of itself, with the
// relay's listening socket as descriptor 3 and its held lock as 4.
#pragma once

#include <string>

#include "player/relay/server.h"

namespace cuedeck::player::relay {

// Whether descriptor 3 is a listening Unix socket bound to a path; that
// path into *socket_path.
bool inherited_listener(std::string* socket_path);

// Serves the inherited listener until idle, then takes its socket out of
// the folder. Returns the exit status: 0 once served, 2 when the process
// was not started by a player (no listener on descriptor 3).
int serve_inherited_relay(const DeviceOpener& open_device, const ServerTimes& times);

}  // namespace cuedeck::player::relay
