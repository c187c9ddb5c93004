// The converter's pipeline: libavformat over the descriptor (no file
// names, no protocols), one audio stream decoded, resampled to float and
// encoded by libmp3lame frame by frame into the output descriptor.
#include "web/convert/transcode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include <lame/lame.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/write_all.h"

namespace cuedeck::web {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
constexpr int kBitRate = 192;
// A title or artist past this is cut; the server cuts further.
constexpr std::size_t kMostTagBytes = 1024;
// A cover larger than this is not offered.
constexpr int kMostCoverBytes = 1 << 20;

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct IoFreer {
  void operator()(AVIOContext* io) const {
    // libavformat may have swapped the buffer for another while probing, so the one the context
    // holds now is freed. avio_context_free leaves the buffer alone.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
struct LameCloser {
  void operator()(lame_global_flags* flags) const { lame_close(flags); }
};

// libavformat's read callback; opaque points to the descriptor. An interrupted read is tried
// again, and a read of 0 bytes becomes AVERROR_EOF, the form in which libavformat expects the end
// of input.
int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  for (;;) {
    const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
  }
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  // This asks for the file's length, not for a move, so the position is put back after the end has
  // been measured.
  if (whence == AVSEEK_SIZE) {
    const off_t here = ::lseek(fd, 0, SEEK_CUR), end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, here, SEEK_SET);
    return end;
  }
  // AVSEEK_FORCE is a libavformat flag mixed into whence; lseek would refuse the value with it
  // set.
  return ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
}

// Vorbis and Opus share the Ogg demuxer, so only codec_belongs tells them apart later.
const char* demuxer_of(AudioFormat format) {
  switch (format) {
    case AudioFormat::m4a: return "mov";
    case AudioFormat::aac: return "aac";
    case AudioFormat::flac: return "flac";
    case AudioFormat::ogg_vorbis:
    case AudioFormat::opus: return "ogg";
    case AudioFormat::wav: return "wav";
    case AudioFormat::aiff: return "aiff";
    case AudioFormat::mp3: return "mp3";
  }
  return "mp3";
}

// Relies on the order of libavcodec's enum, where the PCM codecs stand in one block from PCM_S16LE
// up to the first ADPCM codec, which is excluded.
bool is_pcm(AVCodecID codec) { return codec >= AV_CODEC_ID_PCM_S16LE && codec < AV_CODEC_ID_ADPCM_IMA_QT; }

// The codecs each format's files hold; any other is not decoded.
bool codec_belongs(AudioFormat format, AVCodecID codec) {
  switch (format) {
    case AudioFormat::m4a: return codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_ALAC;
    case AudioFormat::aac: return codec == AV_CODEC_ID_AAC;
    case AudioFormat::flac: return codec == AV_CODEC_ID_FLAC;
    case AudioFormat::ogg_vorbis: return codec == AV_CODEC_ID_VORBIS;
    case AudioFormat::opus: return codec == AV_CODEC_ID_OPUS;
    case AudioFormat::wav:
    case AudioFormat::aiff: return is_pcm(codec);
    case AudioFormat::mp3: return false;
  }
  return false;
}

// The stream's own tags go before the container's, since Ogg files keep them on the stream. An
// empty value is passed over, so the other dictionary still gets its turn.
std::string tag_value(const AVFormatContext* context, const AVStream* stream, const char* key) {
  for (const AVDictionary* dictionary : {stream->metadata, context->metadata}) {
    if (const AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0); entry && entry->value[0]) {
      std::string value = entry->value;
      if (value.size() > kMostTagBytes) value.resize(kMostTagBytes);
      return value;
    }
  }
  return {};
}

// The result is false in every case, so a caller can set the error and return in one statement.
bool fail(std::string* error, const char* why) {
  *error = why;
  return false;
}

// One song's conversion, used once. run goes through open_input, open_decoder, open_encoder,
// decode_all and finish in that order, each relying on what the one before set up; the first
// failure ends it. facts needs only open_input, so it leaves the decoder, resampler and encoder
// null.
class Transcoder {
 public:
  Transcoder(int in, int out, AudioFormat format) : in_(in), out_(out), format_(format) {}
  bool run(std::string* error);
  bool facts(std::string* json, std::string* error);

 private:
  bool open_input(std::string* error);
  bool open_decoder(std::string* error);
  bool open_encoder(std::string* error);
  bool write_tag();
  bool decode_all(std::string* error);
  bool take_frames(std::string* error);
  bool encode(const AVFrame* frame);
  bool finish();

  int in_, out_;
  AudioFormat format_;
  // Declared before input_ and so destroyed after it: the demuxer still points to this context
  // while it is being closed.
  std::unique_ptr<AVIOContext, IoFreer> io_;
  std::unique_ptr<AVFormatContext, FormatCloser> input_;
  std::unique_ptr<AVCodecContext, CodecFreer> decoder_;
  std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
  std::unique_ptr<lame_global_flags, LameCloser> lame_;
  std::unique_ptr<AVFrame, FrameFreer> frame_{av_frame_alloc()};
  int stream_ = -1;
  int channels_ = 2;
  // Length of the ID3v2 tag, which is also the offset of the first MP3 frame, where finish puts
  // the Info frame. It is 0 when the song has no tags.
  std::size_t tag_bytes_ = 0;
  std::vector<float> samples_;
  std::vector<unsigned char> mp3_;
};

bool Transcoder::open_input(std::string* error) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  // The callbacks get the address of in_, so this object must stay where it is while io_ lives.
  // There is no write callback; the song is only read.
  io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &in_, read_packet, nullptr, seek));
  AVFormatContext* context = avformat_alloc_context();
  if (!io_ || !context) return fail(error, "out of memory");
  context->pb = io_.get();
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure libavformat frees the context itself, so input_ takes it over only after success.
  // Naming the demuxer here keeps libavformat from choosing one by probing.
  if (avformat_open_input(&context, nullptr, av_find_input_format(demuxer_of(format_)), nullptr) < 0) {
    *error = "not a readable " + std::string(format_name(format_)) + " file";
    return false;
  }
  input_.reset(context);
  if (avformat_find_stream_info(context, nullptr) < 0) {
    *error = "its streams cannot be read";
    return false;
  }
  stream_ = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream_ < 0) *error = "no sound in it";
  return stream_ >= 0;
}

bool Transcoder::open_decoder(std::string* error) {
  const AVCodecParameters* parameters = input_->streams[stream_]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec || !codec_belongs(format_, parameters->codec_id)) {
    *error = "its sound is in a codec this jukebox does not take";
    return false;
  }
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), parameters) < 0) return fail(error, "out of memory");
  // The seccomp filter refuses clone, so a decoder with worker threads could not start them.
  decoder_->thread_count = 1;
  if (avcodec_open2(decoder_.get(), codec, nullptr) < 0 || decoder_->sample_rate <= 0 ||
      decoder_->ch_layout.nb_channels <= 0) {
    *error = "its sound cannot be decoded";
    return false;
  }
  // Mono stays mono and anything wider is mixed to stereo: a 5.1 song with 6 channels gives 2.
  channels_ = decoder_->ch_layout.nb_channels == 1 ? 1 : 2;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels_);
  SwrContext* resampler = nullptr;
  // The rate is the same on both sides, so only the channel layout and sample format change. The
  // output is interleaved float, which encode relies on.
  const int made = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, decoder_->sample_rate,
                                       &decoder_->ch_layout, decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
  // Owned before the checks below, so a failed setup frees it too.
  resampler_.reset(resampler);
  if (made < 0 || swr_init(resampler) < 0) {
    *error = "its channels cannot be mixed";
    return false;
  }
  return true;
}

bool Transcoder::open_encoder(std::string* error) {
  lame_.reset(lame_init());
  lame_global_flags* lame = lame_.get();
  if (!lame) return fail(error, "out of memory");
  // Only the input rate is set; LAME picks the output rate itself in lame_init_params.
  lame_set_in_samplerate(lame, decoder_->sample_rate);
  lame_set_num_channels(lame, channels_);
  lame_set_mode(lame, channels_ == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame, kBitRate);
  lame_set_quality(lame, 5);
  lame_set_bWriteVbrTag(lame, 1);  // the Info frame, for the exact length
  // write_tag writes the tag itself, because its exact size is needed later to find the Info
  // frame.
  lame_set_write_id3tag_automatic(lame, 0);
  if (lame_init_params(lame) < 0) {
    *error = "the MP3 encoder does not take its sample rate";
    return false;
  }
  return write_tag();
}

// Must run before any audio is encoded, as the tag stands at the front of the file. The album
// artist stands in when the song names no artist.
bool Transcoder::write_tag() {
  const AVFormatContext* context = input_.get();
  const AVStream* stream = context->streams[stream_];
  std::string artist = tag_value(context, stream, "artist");
  if (artist.empty()) artist = tag_value(context, stream, "album_artist");
  const std::string tag = id3v24_tag(tag_value(context, stream, "title"), artist, tag_value(context, stream, "album"));
  tag_bytes_ = tag.size();
  return write_all(out_, tag);
}

// Resamples and encodes one decoded frame; a null frame drains the samples the resampler still
// holds.
bool Transcoder::encode(const AVFrame* frame) {
  const int in_samples = frame ? frame->nb_samples : 0;
  // An upper bound that includes samples held back from earlier calls; the real count comes from
  // swr_convert.
  const int most = swr_get_out_samples(resampler_.get(), in_samples);
  if (most < 0) return false;
  // The extra float keeps data() non-null when most is 0. A stereo bound of 1024 samples gives
  // 2049 floats.
  samples_.resize(static_cast<std::size_t>(most) * static_cast<std::size_t>(channels_) + 1);
  auto* out = reinterpret_cast<std::uint8_t*>(samples_.data());
  const int made = swr_convert(resampler_.get(), &out, most, frame ? const_cast<const std::uint8_t**>(frame->extended_data)
                                                                   : nullptr, in_samples);
  if (made < 0) return false;
  if (made == 0) return true;
  // LAME's worst case is 1.25 bytes per sample plus 7200: for 1152 samples, 1440 + 7200 = 8640
  // bytes.
  mp3_.resize(static_cast<std::size_t>(made) * 5 / 4 + 7200);
  // The interleaved call reads samples in left and right pairs, so mono has to go through the one
  // that takes separate channels.
  const int bytes = channels_ == 1 ? lame_encode_buffer_ieee_float(lame_.get(), samples_.data(), nullptr, made,
                                                                    mp3_.data(), static_cast<int>(mp3_.size()))
                                   : lame_encode_buffer_interleaved_ieee_float(lame_.get(), samples_.data(), made,
                                                                               mp3_.data(), static_cast<int>(mp3_.size()));
  // Zero bytes is no failure: LAME holds samples back until it has a full frame.
  return bytes >= 0 && write_all(out_, std::string_view(reinterpret_cast<char*>(mp3_.data()), static_cast<std::size_t>(bytes)));
}

bool Transcoder::take_frames(std::string* error) {
  for (;;) {
    const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
    // EAGAIN means the decoder wants another packet and EOF that it is drained; either way nothing
    // is left to take now.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return fail(error, "its sound breaks off");
    const bool written = encode(frame_.get());
    av_frame_unref(frame_.get());
    if (!written) {
      *error = "the MP3 cannot be written (too long?)";
      return false;
    }
  }
}

bool Transcoder::decode_all(std::string* error) {
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!packet || !frame_) return fail(error, "out of memory");
  // Counts the packets the decoder accepted, not the frames that came out.
  int frames = 0;
  // A read error ends the loop just as the end of the file does, so a song cut short is converted
  // as far as it goes.
  while (av_read_frame(input_.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream_) {
      // A damaged packet here and there is passed over, as players do.
      if (avcodec_send_packet(decoder_.get(), packet.get()) >= 0) ++frames;
      // Emptied after every packet, since a decoder with frames waiting may refuse the next one.
      if (!take_frames(error)) return false;
    }
    av_packet_unref(packet.get());
  }
  // The null packet starts draining: take_frames then gets the frames the decoder had delayed,
  // until EOF.
  avcodec_send_packet(decoder_.get(), nullptr);
  if (!take_frames(error)) return false;
  if (frames == 0) *error = "no sound could be decoded";
  return frames > 0 && encode(nullptr);
}

bool Transcoder::finish() {
  // LAME asks for at least 7200 bytes here. run sizes mp3_ to that and encode never makes it
  // smaller.
  const int bytes = lame_encode_flush(lame_.get(), mp3_.data(), static_cast<int>(mp3_.size()));
  if (bytes < 0 || !write_all(out_, std::string_view(reinterpret_cast<char*>(mp3_.data()), static_cast<std::size_t>(bytes)))) {
    return false;
  }
  // The Info frame was left blank at the start of the audio; now it is known.
  std::vector<unsigned char> info(4096);
  const std::size_t size = lame_get_lametag_frame(lame_.get(), info.data(), info.size());
  // pwrite overwrites the blank frame right behind the tag without moving the file position, and
  // no audio shifts. Size 0 means LAME has no Info frame to give.
  return size == 0 || ::pwrite(out_, info.data(), size, static_cast<off_t>(tag_bytes_)) == static_cast<ssize_t>(size);
}

bool Transcoder::run(std::string* error) {
  if (!open_input(error) || !open_decoder(error) || !open_encoder(error)) return false;
  mp3_.resize(7200);
  if (!decode_all(error)) return false;
  if (!finish()) {
    *error = "the MP3 cannot be written (too long?)";
    return false;
  }
  return true;
}

// A JSON string of UTF-8 text; the server checks it again.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (u < 0x20) out += ' ';
    else out += c;
  }
  return out + "\"";
}

// The cover picture a FLAC, M4A or Ogg file carries (libavformat shows
// it as an attached picture), when it is a JPEG or PNG of at most
// kMostCoverBytes.
std::string attached_cover(const AVFormatContext* context) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    const AVPacket& picture = stream->attached_pic;
    if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || picture.size <= 0 || picture.size > kMostCoverBytes) {
      continue;
    }
    const std::string bytes(reinterpret_cast<const char*>(picture.data), static_cast<std::size_t>(picture.size));
    // The picture's first bytes decide, not the type the file claims; one that is neither kind is
    // skipped and the search goes on.
    if (bytes.starts_with("\xff\xd8\xff") || bytes.starts_with("\x89PNG\r\n\x1a\n")) return bytes;
  }
  return {};
}

// Decodes no audio for the listing: tags, length and cover come from what open_input found. The
// codec is still checked, so a song run would refuse for its codec is refused here too.
bool Transcoder::facts(std::string* json, std::string* error) {
  if (!open_input(error)) return false;
  const AVFormatContext* context = input_.get();
  const AVStream* stream = context->streams[stream_];
  if (!codec_belongs(format_, stream->codecpar->codec_id)) return fail(error, "a codec this jukebox does not take");
  std::string artist = tag_value(context, stream, "artist");
  if (artist.empty()) artist = tag_value(context, stream, "album_artist");
  double seconds = -1;
  // Duration counts in time_base units: 441000 ticks of 1/44100 are 10 seconds. An unknown
  // duration is negative, so the container's, in microseconds, is tried next; failing both,
  // seconds stays -1 and is written as null.
  if (stream->duration > 0) seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (context->duration > 0) seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
  // The raw picture follows the JSON line in the same string; cover_bytes tells the reader how
  // much to take after the newline, 0 when there is none.
  const std::string cover = attached_cover(context);
  // One byte is enough, as attached_cover returns only a JPEG, which starts with 0xff, or a PNG.
  const char* mime = cover.empty() ? "" : cover[0] == '\xff' ? "image/jpeg" : "image/png";
  *json = "{\"title\":" + json_text(tag_value(context, stream, "title")) + ",\"artist\":" + json_text(artist) +
          ",\"album\":" + json_text(tag_value(context, stream, "album")) +
          ",\"seconds\":" + (seconds > 0 ? std::to_string(seconds) : std::string("null")) +
          ",\"cover_bytes\":" + std::to_string(cover.size()) + ",\"cover_mime\":" + json_text(mime) + "}\n" + cover;
  return true;
}

}  // namespace

bool song_facts_json(int in, AudioFormat format, std::string* json, std::string* error) {
  // Keeps libav's own messages off standard error, where the converter reports its error.
  av_log_set_level(AV_LOG_QUIET);
  // No output descriptor is needed: facts fills the string and the caller writes it.
  Transcoder transcoder(in, -1, format);
  return transcoder.facts(json, error);
}

bool transcode_to_mp3(int in, int out, AudioFormat format, std::string* error) {
  av_log_set_level(AV_LOG_QUIET);
  Transcoder transcoder(in, out, format);
  return transcoder.run(error);
}

}  // namespace cuedeck::web
