// The conversion of one upload and what the guest is told of its end.
#include "web/convert/upload_conversion.h"

#include <array>

#include "base/ascii.h"

namespace cuedeck::web {
namespace {

// Turns an uploaded song into an MP3 by running a converter program from the source's descriptor
// into a new file in the given folder, and words a failure for the guest. convert_upload hands
// back the new file only when the run ended as converted; otherwise the pointer is empty and the
// reason is set. mp3_file_name works apart from it, on the guest's name alone. The extensions here
// must be lower case, since the name's ending is lowered before the two are compared.
constexpr std::array<std::string_view, 10> kConvertedExtensions = {".m4a", ".aac", ".mp4", ".flac", ".ogg",
                                                                   ".oga", ".opus", ".wav", ".aif", ".aiff"};

std::string reason_of(ConvertResult result, std::uint64_t max_song_bytes) {
  switch (result) {
    case ConvertResult::converted: return {};
    case ConvertResult::not_decodable: return "its sound cannot be decoded";
    case ConvertResult::too_long:
      // The shift divides by 1,048,576 and drops the remainder: 52,428,800 bytes are told as 50
      // MB.
      return "too long: as an MP3 it would be larger than " + std::to_string(max_song_bytes >> 20) + " MB";
    case ConvertResult::timed_out: return "converting it took too long";
    case ConvertResult::cannot_start: return "the jukebox cannot convert songs now";
  }
  return {};
}

}  // namespace

Conversion convert_upload(const SongUploadFile& source, AudioFormat format, const std::filesystem::path& folder,
                          std::uint64_t max_song_bytes) {
  Conversion conversion;
  const auto program = find_converter();
  std::string error;
  // Made only once a converter is found, so a missing one leaves no empty file behind.
  if (program) conversion.mp3 = SongUploadFile::create(folder, &error);
  if (!program || !conversion.mp3) {
    conversion.mp3.reset();
    conversion.reason = reason_of(ConvertResult::cannot_start, max_song_bytes);
    return conversion;
  }
  ConvertLimits limits;
  limits.output_bytes = max_song_bytes;
  conversion.result = run_converter(*program, source.fd(), format, conversion.mp3->fd(), limits);
  if (conversion.result != ConvertResult::converted) {
    conversion.mp3.reset();
    conversion.reason = reason_of(conversion.result, max_song_bytes);
  }
  return conversion;
}

std::string mp3_file_name(std::string_view guest_name) {
  for (auto extension : kConvertedExtensions) {
    // The name must be longer than the extension, so ".wav" alone becomes ".wav.mp3" and not a
    // bare ".mp3", while "Song.FLAC" becomes "Song.mp3".
    if (guest_name.size() > extension.size() &&
        ascii_lower(std::string(guest_name.substr(guest_name.size() - extension.size()))) == extension) {
      return std::string(guest_name.substr(0, guest_name.size() - extension.size())) + ".mp3";
    }
  }
  return std::string(guest_name) + ".mp3";
}

}  // namespace cuedeck::web
