// libmpg123 handle setup and the calls of the decoding loop.
#include "player/decoding/mpeg_decoder.h"

namespace cuedeck::player {
namespace {

// A damaged stretch in the middle of a song may be longer than libmpg123's
// default resync window; once the stream is known to be MPEG audio the
// decoder searches on to the end instead of giving up on the rest.
constexpr long kResyncAfterFirstFrame = -1;

void allow_only_signed_16(mpg123_handle* handle) {
  mpg123_format_none(handle);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) {
    mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
}

}  // namespace

std::unique_ptr<MpegDecoder> MpegDecoder::open(int fd, const SettleWait& at_end, std::string* error) {
  int code = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &code);
  if (handle == nullptr) {
    *error = mpg123_plain_strerror(code);
    return nullptr;
  }
  std::unique_ptr<MpegDecoder> decoder(new MpegDecoder(handle, fd, at_end));
  // Quiet: libmpg123's notes about resyncing would land on the screen.
  mpg123_param2(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
  // ReplayGain and other gains that tags ask for are the uploader's word:
  // never applied (libmpg123's default, said here so that it stays so).
  mpg123_param2(handle, MPG123_RVA, MPG123_RVA_OFF, 0);
  allow_only_signed_16(handle);
  if (mpg123_replace_reader_handle(handle, SongReader::read_callback, SongReader::seek_callback, nullptr) !=
          MPG123_OK ||
      mpg123_open_handle(handle, &decoder->reader_) != MPG123_OK) {
    *error = mpg123_strerror(handle);
    return nullptr;
  }
  decoder->opened_ = true;
  return decoder;
}

MpegDecoder::~MpegDecoder() {
  if (opened_) mpg123_close(handle_);
  mpg123_delete(handle_);
}

bool MpegDecoder::read_format() {
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
  format_ = PcmFormat{rate, channels, encoding};
  return true;
}

bool MpegDecoder::find_first_frame(std::string* error) {
  if (!read_format()) {
    *error = "no MPEG audio found";
    return false;
  }
  mpg123_param2(handle_, MPG123_RESYNC_LIMIT, kResyncAfterFirstFrame, 0);
  // Damaged headers can look like frames of another rate or channel count;
  // held to the first frame's format, libmpg123 converts such frames
  // instead of making the output restart (which would also truncate a WAV).
  mpg123_format_none(handle_);
  mpg123_format(handle_, format_.rate, format_.channels, format_.encoding);
  return true;
}

PcmSource::Step MpegDecoder::next(const unsigned char** data, size_t* bytes) {
  off_t frame_number = 0;
  unsigned char* audio = nullptr;
  *bytes = 0;
  const int code = mpg123_decode_frame(handle_, &frame_number, &audio, bytes);
  switch (code) {
    case MPG123_OK:
      *data = audio;
      return Step::audio;
    case MPG123_NEW_FORMAT:
      return read_format() ? Step::new_format : Step::error;
    case MPG123_DONE:
      return Step::end;
    default:
      return Step::error;
  }
}

void MpegDecoder::set_gain(double factor) { mpg123_volume(handle_, factor); }

std::string MpegDecoder::error_text() const { return mpg123_strerror(handle_); }

SongTags MpegDecoder::tags() {
  mpg123_id3v1* v1 = nullptr;
  mpg123_id3v2* v2 = nullptr;
  if ((mpg123_meta_check(handle_) & MPG123_ID3) == 0 || mpg123_id3(handle_, &v1, &v2) != MPG123_OK) return {};
  return choose_song_tags(v1, v2);
}

std::optional<mpg123_frameinfo2> MpegDecoder::frame_info() {
  mpg123_frameinfo2 info{};
  if (mpg123_info2(handle_, &info) != MPG123_OK) return std::nullopt;
  return info;
}

double MpegDecoder::length_seconds() {
  const off_t samples = mpg123_length(handle_);
  if (samples <= 0 || format_.rate <= 0) return -1;
  return static_cast<double>(samples) / static_cast<double>(format_.rate);
}

}  // namespace cuedeck::player
