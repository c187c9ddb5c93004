// Reads a recording of tone songs played one after another: which tone
// sounds where, whether each was heard whole, whether two ever sounded at
// once, and the silence between each and the next, all in samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cuedeck::testing {

struct ExpectedTone {
  double frequency = 0;  // Hz
  long frames = 0;       // its length
};

struct HeardTone {
  int index = -1;     // into the expected list
  long first = 0;     // first and last sounding sample
  long last = 0;
  long length() const { return last - first + 1; }
};

struct ToneReport {
  std::vector<HeardTone> heard;  // in the order heard
  std::vector<long> gaps;        // silent samples before heard[i + 1]
  std::vector<std::string> faults;
};

struct ToneRules {
  int rate = 44100;
  double amplitude = 16000;  // each tone's peak
  // A sample below this is silent; a run of at least `min_silence` silent
  // samples is a pause (a tone's own zero crossings are far shorter).
  int silence_level = 1000;
  long min_silence = 12;
};

// `samples` is one channel. Faults name tones missing, out of order, heard
// twice, cut short (by more than `cut_allowed` frames, and `start_allowed`
// more at the start of the first tone and of any after a pause: the server
// starts a stream that is new or ran dry where its recorder misses the
// first milliseconds), sounding together, or unknown sound.
ToneReport read_tones(const std::vector<std::int16_t>& samples, const std::vector<ExpectedTone>& expected,
                      long cut_allowed, long start_allowed, const ToneRules& rules = {});

// The silences before songs 1, 2... (ToneReport::gaps), as "0.4 ms, 1.2 ms".
std::string gaps_in_ms(const std::vector<long>& gaps, int rate = 44100);
// A line for each silence longer than `limit` samples ("silence of 25.0 ms
// before song 2"); none when every one keeps it.
std::vector<std::string> gaps_over(const std::vector<long>& gaps, long limit, int rate = 44100);

// One channel of interleaved 16-bit stereo.
std::vector<std::int16_t> left_channel(const std::string& interleaved_bytes);

}  // namespace cuedeck::testing
