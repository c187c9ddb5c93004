// libout123 handle ownership and the calls the playback loop makes on it.
#include "player/output/out123_sink.h"

#include <out123.h>

#include "player/output/stderr_silencer.h"

namespace cuedeck::player {
namespace {

class Out123Sink final : public AudioSink {
 public:
  explicit Out123Sink(out123_handle* handle) : handle_(handle) {}
  ~Out123Sink() override {
    // out123_drain leaves a device output paused, which closes the device,
    // and out123_close drains once more: from paused, that would open the
    // device again only to close it (an ALSA file PCM would start its file
    // afresh). Stopped first, it is closed as it is.
    if (drained_) out123_stop(handle_);
    out123_close(handle_);
    out123_del(handle_);
  }
  Out123Sink(const Out123Sink&) = delete;
  Out123Sink& operator=(const Out123Sink&) = delete;

  bool open(const std::string& module, const std::string& device, std::string* error) {
    StderrSilencer quiet;
    out123_param2(handle_, OUT123_ADD_FLAGS, OUT123_QUIET, 0, nullptr);
    if (out123_open(handle_, module.c_str(), device.empty() ? nullptr : device.c_str()) != 0) {
      *error = out123_strerror(handle_);
      return false;
    }
    return true;
  }

  bool start(const PcmFormat& format, std::string* error) override {
    StderrSilencer quiet;
    if (started_) {
      out123_drain(handle_);
      out123_stop(handle_);
    }
    started_ = out123_start(handle_, format.rate, format.channels, format.encoding) == 0;
    drained_ = false;
    if (!started_) *error = out123_strerror(handle_);
    return started_;
  }

  bool play(const unsigned char* data, size_t bytes, std::string* error) override {
    // out123_play may rewrite the buffer in place (byte swapping, muting);
    // the decoder's frame buffer is ours until the next decode call.
    const size_t played = out123_play(handle_, const_cast<unsigned char*>(data), bytes);
    drained_ = false;  // a paused output opens again to play
    if (played == bytes) return true;
    *error = out123_strerror(handle_);
    return false;
  }

  void drain() override {
    out123_drain(handle_);
    drained_ = true;
  }
  void drop() override { out123_drop(handle_); }

 private:
  out123_handle* handle_;
  bool started_ = false;
  bool drained_ = false;
};

}  // namespace

std::unique_ptr<AudioSink> open_out123_sink(const std::string& module, const std::string& device,
                                            const PcmFormat& format, std::string* error) {
  out123_handle* handle = out123_new();
  if (handle == nullptr) {
    *error = "out of memory";
    return nullptr;
  }
  auto sink = std::make_unique<Out123Sink>(handle);
  if (!sink->open(module, device, error) || !sink->start(format, error)) return nullptr;
  return sink;
}

std::vector<std::string> installed_out123_modules() {
  std::vector<std::string> modules;
  out123_handle* handle = out123_new();
  if (handle == nullptr) return modules;
  StderrSilencer quiet;
  out123_param2(handle, OUT123_ADD_FLAGS, OUT123_QUIET, 0, nullptr);
  char** names = nullptr;
  char** descriptions = nullptr;
  const int count = out123_drivers(handle, &names, &descriptions);
  for (int i = 0; i < count; ++i) modules.emplace_back(names[i]);
  if (count > 0) out123_stringlists_free(names, descriptions, count);
  out123_del(handle);
  return modules;
}

}  // namespace cuedeck::player
