// The jukebox's run: the start-up once, then service passes, with the idle
// wait whenever the queue was found empty. The parts stand in files of
// their own: startup.cc (start-up and intro gate), service_cycle.cc (one
// song per pass) and idle_wait.cc (the wait for songs, Q and termination).
#include "controller/jukebox.h"

namespace cuedeck {

void Jukebox::run() {
  start_up();
  for (;;) {
    if (!service_pass()) idle_wait();
  }
}

}  // namespace cuedeck
