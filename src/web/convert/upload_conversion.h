// A finished upload of another format made an MP3 beside it in the upload
// folder, under a hidden name of its own, by cuedeck-convert; the song's
// name then ends in ".mp3" in place of its own extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "web/convert/audio_format.h"
#include "web/convert/convert_child.h"
#include "web/uploads/upload_file.h"

namespace cuedeck::web {

struct Conversion {
  std::unique_ptr<SongUploadFile> mp3;  // set when converted
  ConvertResult result = ConvertResult::cannot_start;
  std::string reason;  // why not, as the guest is told
};

Conversion convert_upload(const SongUploadFile& source, AudioFormat format, const std::filesystem::path& folder,
                          std::uint64_t max_song_bytes);

// "Hey Jude.flac" as the converted song's file name: "Hey Jude.mp3".
std::string mp3_file_name(std::string_view guest_name);

}  // namespace cuedeck::web
