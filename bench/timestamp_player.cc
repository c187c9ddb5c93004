// A stand-in `mp3` for the service benchmark: appends the monotonic time at
// its start and at its end to $CUEDECK_BENCH_LOG, so the time from one
// song's end to the next song's start can be read off.
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void stamp(const char* what) {
  const char* log = std::getenv("CUEDECK_BENCH_LOG");
  if (!log) return;
  if (std::FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s %.9f\n", what, now_seconds());
    std::fclose(f);
  }
}

}  // namespace

int main() {
  stamp("start");
  stamp("end");
  return 0;
}
