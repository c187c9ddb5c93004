// The record's text and the attribute calls.
#include "player/loudness/record.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/fnv_hash.h"
#include "base/read_at.h"
#include "dos/move_by_copy.h"

namespace cuedeck::player {
namespace {

// A version word first, so that a record of another layout is never read
// as this one. 3: the true peak may be a bound, so said in a word of its own.
constexpr std::string_view kRecordVersion = "loudness-3";
constexpr std::string_view kPeakExact = "exact", kPeakBound = "bound";

// Zero padding makes the checksum 16 hex digits whatever the hash, which with the terminator fills
// the 17 bytes.
std::string checksum_of(std::string_view body) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fnv1a_64(body)));
  return text;
}

// Six decimals, so -23.25 becomes "-23.250000" and finer digits are lost. Negative infinity is
// spelled out as a word that from_chars reads back.
std::string number_text(double value) {
  if (value == -HUGE_VAL) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The words are views into `text`, which must outlive them. Two spaces in a row give an empty
// word, which fails the number parsing, but one trailing space adds none.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    words.push_back(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return words;
}

// The whole word must be the number: "12x" stops short of the end and is refused, as is a value
// out of range for the type.
template <typename Number>
bool read_number(std::string_view word, Number& value) {
  const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
  return failure == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::uint64_t content_digest(int fd, std::int64_t size) {
  std::uint64_t hash = 14695981039346656037ULL;
  const std::int64_t sample = static_cast<std::int64_t>(kContentSampleBytes);
  // Zero for a file no longer than one sample, so that all the pieces then start at byte 0.
  const std::int64_t last_start = std::max<std::int64_t>(0, size - sample);
  for (int i = 0; i < kContentSamples; ++i) {
    // Multiplied before dividing, or every piece but the last would start at 0. For 65536 bytes
    // last_start is 61440 and the starts are 0, 4096, ... 61440, just touching; a larger file has
    // gaps between its pieces.
    const std::int64_t at = last_start * i / (kContentSamples - 1);
    const auto piece = read_at(fd, static_cast<std::uint64_t>(at), kContentSampleBytes);
    if (!piece) return 0;
    // Xor, then multiply, makes the result depend on the order of the pieces, not just on their
    // contents.
    hash ^= fnv1a_64(*piece);
    hash *= 1099511628211ULL;
  }
  return hash;
}

// Not a mere copy of `info`: each call reads the samples from the file again.
SongStamp stamp_of(int fd, const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          content_digest(fd, static_cast<std::int64_t>(info.st_size))};
}

// decode_loudness_record() picks the words by position, so a change to their order or number needs
// a change there and a new version word.
std::string encode_loudness_record(const SongStamp& stamp, const LoudnessMeasure& measure) {
  const std::string body = std::string(kRecordVersion) + " " + std::to_string(stamp.device) + " " +
                           std::to_string(stamp.inode) + " " + std::to_string(stamp.size) + " " +
                           std::to_string(stamp.modified_ns) + " " + std::to_string(stamp.content) + " " +
                           number_text(measure.integrated_lufs) + " " +
                           number_text(measure.true_peak_dbtp) + " " +
                           std::string(measure.peak_exact ? kPeakExact : kPeakBound);
  return body + " " + checksum_of(body);
}

std::optional<LoudnessMeasure> decode_loudness_record(std::string_view text, const SongStamp& now) {
  const size_t last_space = text.rfind(' ');
  // The checksum covers everything before the last space. This also refuses a record with a space
  // added at its end, whose last word is then empty.
  if (last_space == std::string_view::npos || text.substr(last_space + 1) != checksum_of(text.substr(0, last_space))) {
    return std::nullopt;
  }
  const auto words = words_of(text.substr(0, last_space));
  // Version, five stamp numbers, two levels and the peak's kind.
  if (words.size() != 9 || words[0] != kRecordVersion) return std::nullopt;
  if (words[8] != kPeakExact && words[8] != kPeakBound) return std::nullopt;
  SongStamp stamp;
  LoudnessMeasure measure;
  if (!read_number(words[1], stamp.device) || !read_number(words[2], stamp.inode) ||
      !read_number(words[3], stamp.size) || !read_number(words[4], stamp.modified_ns) ||
      !read_number(words[5], stamp.content) || !read_number(words[6], measure.integrated_lufs) ||
      !read_number(words[7], measure.true_peak_dbtp)) {
    return std::nullopt;
  }
  if (!(stamp == now)) return std::nullopt;
  measure.peak_exact = words[8] == kPeakExact;
  return measure;
}

bool record_can_be_believed(const struct stat& file_info, const struct stat& folder_info) {
  const uid_t self = ::geteuid();
  // One link only, since another name for the file could lie in a folder not checked here. Mode
  // 0644 passes; 0664 leaves the group's write bit and is refused.
  return S_ISREG(file_info.st_mode) && file_info.st_uid == self && file_info.st_nlink == 1 &&
         (file_info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && S_ISDIR(folder_info.st_mode) &&
         folder_info.st_uid == self && (folder_info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<LoudnessMeasure> read_loudness_record(int fd, const std::filesystem::path& path) {
  // A bare file name has no parent path; its folder is the current one.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  struct stat file_info, folder_info;
  if (::fstat(fd, &file_info) != 0 || ::stat(folder.c_str(), &folder_info) != 0 ||
      !record_can_be_believed(file_info, folder_info)) {
    return std::nullopt;
  }
  // The longest text the encoder can make is about 200 bytes. A larger value makes fgetxattr fail,
  // and so counts as no record.
  char text[256];
  const ssize_t length = ::fgetxattr(fd, dos::kLoudnessAttribute, text, sizeof text);
  if (length <= 0) return std::nullopt;
  return decode_loudness_record(std::string_view(text, static_cast<size_t>(length)), stamp_of(fd, file_info));
}

bool write_loudness_record(int fd, const SongStamp& measured, const LoudnessMeasure& measure) {
  struct stat now;
  // Stamped afresh, digest included, so a change during the measuring shows. Setting the attribute
  // leaves the modification time alone, so the stamp still holds afterwards.
  if (::fstat(fd, &now) != 0 || !(stamp_of(fd, now) == measured)) return false;
  const std::string record = encode_loudness_record(measured, measure);
  // One call sets the whole value: a kill leaves the old record or the new.
  return ::fsetxattr(fd, dos::kLoudnessAttribute, record.data(), record.size(), 0) == 0;
}

}  // namespace cuedeck::player
