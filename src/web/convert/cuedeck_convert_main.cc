// cuedeck-convert [--facts] FORMAT: the guest page's converter, started by
// cuedeck-web for each song that is not an MP3, with the song as its
// standard input and an empty file as its standard output, under the
// limits the server set. It confines itself before it reads a byte, then
// decodes and encodes; a hostile file can hurt only this process. Status
// 0 when the MP3 is written, 1 with one line on standard error when the
// song cannot be converted, 2 on a wrong call. With --facts it writes the
// song's tags and length as one JSON line instead, for the library.
#include <unistd.h>

#include <iostream>
#include <string>

#include "base/write_all.h"
#include "web/convert/audio_format.h"
#include "web/convert/decode_sandbox.h"
#include "web/convert/transcode.h"

namespace {

// Ends without exit handlers: the output is written, and a sanitizer's
// leak check at exit would need the threads the filter forbids.
[[noreturn]] void end(int status) {
  std::cerr.flush();
  ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cuedeck::web;
  const bool facts = argc == 3 && std::string_view(argv[1]) == "--facts";
  const auto format = argc == 2 || facts ? format_named(argv[argc - 1]) : std::nullopt;
  if (!format || *format == AudioFormat::mp3) {
    std::cerr << "usage: cuedeck-convert [--facts] m4a|aac|flac|vorbis|opus|wav|aiff <song >song.mp3\n";
    return 2;
  }
  std::string error;
  if (!confine_decoder(&error)) {
    std::cerr << "cuedeck-convert: " << error << '\n';
    end(1);
  }
  std::string json;
  if (facts) {
    if (!song_facts_json(0, *format, &json, &error) || !cuedeck::write_all(1, json)) {
      std::cerr << "cuedeck-convert: " << error << '\n';
      end(1);
    }
    end(0);
  }
  if (!transcode_to_mp3(0, 1, *format, &error)) {
    std::cerr << "cuedeck-convert: " << error << '\n';
    end(1);
  }
  end(0);
}
