// libmpg123 on an open file: finds the stream by content, decodes it
// gaplessly to signed 16-bit PCM at its own rate, skips damaged frames, and
// gives its tags, frame info and length.
#pragma once

#include <mpg123.h>

#include <memory>
#include <optional>
#include <string>

#include "player/decoding/pcm_source.h"
#include "player/decoding/song_reader.h"
#include "player/decoding/song_tags.h"

namespace cuedeck::player {

class MpegDecoder final : public PcmSource {
 public:
  // The descriptor is borrowed and must stay open while the decoder lives.
  // `at_end` says how long the end of the file's data may still grow.
  static std::unique_ptr<MpegDecoder> open(int fd, const SettleWait& at_end, std::string* error);
  ~MpegDecoder() override;
  MpegDecoder(const MpegDecoder&) = delete;
  MpegDecoder& operator=(const MpegDecoder&) = delete;

  // Reads up to the first audio frame; false when there is none.
  bool find_first_frame(std::string* error);

  Step next(const unsigned char** data, size_t* bytes) override;
  PcmFormat format() const override { return format_; }
  std::string error_text() const override;

  // A constant gain on every sample from here on, applied in the decoder's
  // own floating point before the conversion to 16 bits.
  void set_gain(double factor);

  SongTags tags();
  std::optional<mpg123_frameinfo2> frame_info();
  // Seconds of the whole stream (exact with a LAME/Info header), -1 unknown.
  double length_seconds();

 private:
  MpegDecoder(mpg123_handle* handle, int fd, const SettleWait& at_end) : handle_(handle), reader_(fd, at_end) {}
  bool read_format();

  mpg123_handle* handle_;
  SongReader reader_;
  bool opened_ = false;
  PcmFormat format_;
};

}  // namespace cuedeck::player
