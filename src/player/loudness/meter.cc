// measure_loudness(): one pass, or the song cut into pieces by MPEG frame
// and measured on several threads, the pieces' gating blocks pooled by
// libebur128 as if they were one measurement.
#include "player/loudness/meter.h"

#include <ebur128.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "player/decoding/song_reader.h"
#include "player/loudness/true_peak.h"

namespace cuedeck::player {
namespace {

struct HandleDeleter {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

struct StateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

struct StreamFormat {
  long rate = 0;
  int channels = 0;
};

// A decoder of 32-bit float samples, held to the stream's first format as
// the player's own decoder is.
Handle open_decoder(SongReader& reader, std::string* error) {
  int code = MPG123_OK;
  Handle handle(mpg123_new(nullptr, &code));
  if (!handle) {
    *error = mpg123_plain_strerror(code);
    return nullptr;
  }
  mpg123_param2(handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
  // Gains that tags in the file ask for are the uploader's word: never used.
  mpg123_param2(handle.get(), MPG123_RVA, MPG123_RVA_OFF, 0);
  mpg123_format_none(handle.get());
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) {
    mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  }
  if (mpg123_replace_reader_handle(handle.get(), SongReader::read_callback, SongReader::seek_callback,
                                   nullptr) != MPG123_OK ||
      mpg123_open_handle(handle.get(), &reader) != MPG123_OK) {
    *error = mpg123_strerror(handle.get());
    return nullptr;
  }
  return handle;
}

std::optional<StreamFormat> settle_format(mpg123_handle* handle) {
  StreamFormat format;
  int encoding = 0;
  if (mpg123_getformat(handle, &format.rate, &format.channels, &encoding) != MPG123_OK) return std::nullopt;
  mpg123_param2(handle, MPG123_RESYNC_LIMIT, -1, 0);
  mpg123_format_none(handle);
  mpg123_format(handle, format.rate, format.channels, MPG123_ENC_FLOAT_32);
  return format;
}

State new_state(const StreamFormat& format, int mode) {
  State state(ebur128_init(static_cast<unsigned>(format.channels), static_cast<unsigned long>(format.rate), mode));
  // One channel is heard from both speakers: counted twice, as a stereo
  // recording of it would be.
  if (state && format.channels == 1) ebur128_set_channel(state.get(), 0, EBUR128_DUAL_MONO);
  return state;
}

// When measuring ends early: a stop leaves no result, the deadline what was
// measured by then, shared by the pieces on their threads.
class Limits {
 public:
  explicit Limits(const MeterRequest& request) : cancel_(request.cancel), deadline_(request.deadline) {}

  bool cancelled() const { return cancel_ && cancel_(); }
  // Looks at the clock every 32 frames (under a second of audio).
  bool past_deadline(unsigned frames_done) {
    if (!deadline_ || frames_done % 32 != 0) return cut_.load(std::memory_order_relaxed);
    if (std::chrono::steady_clock::now() >= *deadline_) cut_ = true;
    return cut_.load(std::memory_order_relaxed);
  }
  bool cut() const { return cut_.load(); }

 private:
  const std::function<bool()>& cancel_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::atomic<bool> cut_{false};
};

struct Span {
  off_t lead_in_end = 0;  // frames before this warm the filters up; their peaks do not count
  off_t end = -1;         // frame the span stops at; -1: the end of the stream
};

// What was found of the peaks, as factors: the true peak where it was
// measured, and for the frames where it was not, their sample peak with
// the true-peak meter's largest overshoot.
struct PeakFinding {
  double true_peak = 0;
  double bound = 0;
  void merge(const PeakFinding& other) {
    true_peak = std::max(true_peak, other.true_peak);
    bound = std::max(bound, other.bound);
  }
};

// The loudness so far can still fall by the song's end, raising its gain:
// frames within this much of needing their true peak have it measured
// anyway, so that the whole song rarely needs measuring again.
constexpr double kRunningSlackDb = 3;
// How often the loudness so far is looked at, in MPEG frames (about 1 s).
constexpr unsigned kRunningEvery = 38;

// Measures the true peak only on the frames whose sample peak, at the gain
// the loudness so far gives, could come within reach of the ceiling; with
// no target, everywhere.
class PeakWatch {
 public:
  PeakWatch(const std::optional<double>& target, const StreamFormat& format)
      : target_(target), meter_(format.channels), channels_(static_cast<size_t>(format.channels)) {}

  // After `loudness` has taken the frame; `counts` false for a warm-up frame.
  void add(ebur128_state* loudness, const float* audio, size_t frames, bool counts) {
    if (!counts) return meter_.add(audio, frames, false);
    if (!target_) return meter_.add(audio, frames, true);
    if (frames_seen_++ % kRunningEvery == 0) reach_ = sample_peak_in_reach(loudness);
    const double sample_peak = sample_peak_of(audio, frames * channels_);
    const bool wanted = sample_peak >= reach_;
    meter_.add(audio, frames, wanted);
    if (!wanted) found_.bound = std::max(found_.bound, sample_peak * TruePeakMeter::kLargestOvershoot);
  }
  PeakFinding found() const { return {std::max(found_.true_peak, meter_.peak()), found_.bound}; }

 private:
  // The sample peak from which, at the gain towards the target that the
  // loudness so far gives (and the slack), the true peak could reach the
  // ceiling less its margin. 0 before a whole gating block: everything.
  double sample_peak_in_reach(ebur128_state* loudness) const {
    double so_far = -HUGE_VAL;
    if (ebur128_loudness_global(loudness, &so_far) != EBUR128_SUCCESS || !std::isfinite(so_far)) return 0;
    const double gain_db = *target_ - so_far + kRunningSlackDb;
    return std::pow(10.0, room_under_ceiling_db(gain_db) / 20) / TruePeakMeter::kLargestOvershoot;
  }

  std::optional<double> target_;
  TruePeakMeter meter_;
  size_t channels_;
  unsigned frames_seen_ = 0;
  double reach_ = 0;
  PeakFinding found_;
};

// Decodes from where the handle stands into `state`, keeping the peaks in
// `peaks`. False when cancelled.
bool measure_frames(mpg123_handle* handle, const Span& span, ebur128_state* state, int channels, Limits& limits,
                    PeakWatch& peaks) {
  for (unsigned done = 0;; ++done) {
    if (limits.cancelled()) return false;
    if (limits.past_deadline(done)) return true;
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int code = mpg123_decode_frame(handle, &frame, &audio, &bytes);
    if (code == MPG123_NEW_FORMAT) continue;
    if (code != MPG123_OK) return true;  // the end, or damage it gives up at
    if (span.end >= 0 && frame >= span.end) return true;
    const size_t frames = bytes / (sizeof(float) * static_cast<size_t>(channels));
    if (frames == 0) continue;
    const auto* samples = reinterpret_cast<const float*>(audio);
    ebur128_add_frames_float(state, samples, frames);
    peaks.add(state, samples, frames, frame >= span.lead_in_end);
  }
}

LoudnessMeasure result_of(std::vector<State>& states, const PeakFinding& peaks, const Limits& limits) {
  std::vector<ebur128_state*> pointers;
  for (auto& state : states) pointers.push_back(state.get());
  LoudnessMeasure measure;
  if (ebur128_loudness_global_multiple(pointers.data(), pointers.size(), &measure.integrated_lufs) !=
      EBUR128_SUCCESS) {
    measure.integrated_lufs = -HUGE_VAL;
  }
  // Where the bound passes what was measured, some frame's true peak is
  // known only from above.
  const double peak = std::max(peaks.true_peak, peaks.bound);
  measure.true_peak_dbtp = peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL;
  measure.peak_exact = peaks.bound <= peaks.true_peak;
  measure.whole = !limits.cut();
  return measure;
}

// The frame offsets of the whole stream, for pieces that start anywhere.
struct FrameIndex {
  std::vector<off_t> offsets;
  off_t step = 0;
  off_t frames = 0;
};

std::optional<FrameIndex> scan_frames(mpg123_handle* handle) {
  if (mpg123_scan(handle) != MPG123_OK) return std::nullopt;
  FrameIndex index;
  index.frames = mpg123_framelength(handle);
  off_t* offsets = nullptr;
  size_t fill = 0;
  if (index.frames <= 0 || mpg123_index(handle, &offsets, &index.step, &fill) != MPG123_OK || fill == 0) {
    return std::nullopt;
  }
  index.offsets.assign(offsets, offsets + fill);
  return index;
}

struct Piece {
  off_t first = 0;
  off_t end = 0;
  State state;
  PeakFinding peaks;
  bool done = false;
};

struct Measuring {
  int fd;
  const StreamFormat& format;
  const std::optional<double>& target;
  Limits& limits;
};

// One piece on its own decoder, which seeks there through the shared index
// (decoding the frames before it that the bit reservoir needs). It starts
// one frame early: begun cold in the middle of a sound, the true-peak
// interpolator would ring as at a click. That frame's loudness counts
// twice, 26 ms in a piece of a minute or more: far below what can be heard.
void measure_piece(const Measuring& how, const FrameIndex& index, Piece& piece) {
  SongReader reader(how.fd, 0);
  std::string ignored;
  Handle handle = open_decoder(reader, &ignored);
  if (!handle) return;
  std::vector<off_t> offsets = index.offsets;
  if (mpg123_set_index(handle.get(), offsets.data(), index.step, offsets.size()) != MPG123_OK) return;
  const auto own = settle_format(handle.get());
  if (!own || own->rate != how.format.rate || own->channels != how.format.channels) return;
  const off_t start = piece.first > 0 ? piece.first - 1 : 0;
  if (start > 0 && mpg123_seek_frame(handle.get(), start, SEEK_SET) != start) return;
  PeakWatch peaks(how.target, how.format);
  piece.done = measure_frames(handle.get(), {piece.first, piece.end}, piece.state.get(), how.format.channels,
                              how.limits, peaks);
  piece.peaks = peaks.found();
}

// Pieces of at least 15 seconds: shorter ones gain less from a thread than
// its decoder costs to open and seek.
constexpr off_t kFramesPerPieceAtLeast = 575;

std::optional<LoudnessMeasure> measure_in_pieces(const Measuring& how, int threads, mpg123_handle* first) {
  const auto index = scan_frames(first);
  if (!index) return std::nullopt;
  const off_t count = std::min<off_t>(threads, std::max<off_t>(1, index->frames / kFramesPerPieceAtLeast));
  if (count < 2) return std::nullopt;
  std::vector<Piece> pieces(static_cast<size_t>(count));
  for (off_t i = 0; i < count; ++i) {
    Piece& piece = pieces[static_cast<size_t>(i)];
    piece.first = index->frames * i / count;
    piece.end = i + 1 == count ? -1 : index->frames * (i + 1) / count;
    piece.state = new_state(how.format, EBUR128_MODE_I);
    if (!piece.state) return std::nullopt;
  }
  // A thread that cannot be had (a tight address-space limit) or memory that
  // runs out in one leaves its piece undone, and the song is measured in
  // one pass instead.
  try {
    std::vector<std::jthread> workers;
    for (Piece& piece : pieces) {
      workers.emplace_back([&] {
        try {
          measure_piece(how, *index, piece);
        } catch (const std::exception&) {
          piece.done = false;
        }
      });
    }
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::vector<State> states;
  PeakFinding peaks;
  for (Piece& piece : pieces) {
    if (!piece.done) return std::nullopt;
    states.push_back(std::move(piece.state));
    peaks.merge(piece.peaks);
  }
  return result_of(states, peaks, how.limits);
}

std::optional<LoudnessMeasure> measure_in_one_pass(int fd, const std::optional<double>& target, Limits& limits,
                                                   std::string* error) {
  SongReader reader(fd, 0);
  Handle handle = open_decoder(reader, error);
  if (!handle) return std::nullopt;
  const auto format = settle_format(handle.get());
  if (!format) {
    *error = "no MPEG audio found";
    return std::nullopt;
  }
  std::vector<State> states;
  states.push_back(new_state(*format, EBUR128_MODE_I));
  PeakWatch peaks(target, *format);
  if (!states.back()) {
    *error = "out of memory";
    return std::nullopt;
  }
  if (!measure_frames(handle.get(), {}, states.back().get(), format->channels, limits, peaks)) return std::nullopt;
  return result_of(states, peaks.found(), limits);
}

std::optional<LoudnessMeasure> measure_once(const MeterRequest& request, const std::optional<double>& target,
                                            Limits& limits, std::string* error) {
  if (request.threads > 1) {
    SongReader reader(request.fd, 0);
    Handle handle = open_decoder(reader, error);
    if (!handle) return std::nullopt;
    const auto format = settle_format(handle.get());
    if (!format) {
      *error = "no MPEG audio found";
      return std::nullopt;
    }
    if (auto measure = measure_in_pieces({request.fd, *format, target, limits}, request.threads, handle.get())) {
      return measure;
    }
    if (limits.cancelled()) return std::nullopt;
    // Too short to cut, or damage that confuses the scan: one pass.
  }
  return measure_in_one_pass(request.fd, target, limits, error);
}

}  // namespace

std::optional<LoudnessMeasure> measure_loudness(const MeterRequest& request, std::string* error) {
  Limits limits(request);
  auto measure = measure_once(request, request.target_lufs, limits, error);
  // The loudness fell late in the song, and a frame whose true peak was
  // left out may now hold the gain back: the song again, measured exactly.
  // A measure cut short stays as it is: its gain only ever falls.
  if (measure && !measure->peak_exact && measure->whole && peak_holds_gain_back(*request.target_lufs, *measure)) {
    return measure_once(request, std::nullopt, limits, error);
  }
  return measure;
}

}  // namespace cuedeck::player
