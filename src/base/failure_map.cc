// The system failure map as tables: system error codes, device error codes
// and Linux errno values onto run-time error numbers, and the words each
// error number stands for in the operator's log.
#include "base/failure_map.h"

#include <cerrno>
#include <cstddef>

namespace cuedeck {
namespace {

struct CodeEntry {
  int code;
  int error_number;
};

// System error codes 0-18; 19-31 go through the device table, 32 and 33
// are sharing and lock violations, 34 and above are "other".
constexpr CodeEntry kSystemCodes[] = {
    {0, 51},  {1, 75},  {2, 53},   {3, 76},   {4, 67},  {5, 75},  {6, 51},
    {7, 242}, {8, 7},   {9, 242},  {10, 242}, {11, 51}, {12, 51}, {13, 51},
    {14, 68}, {15, 68}, {16, 75},  {17, 74},  {18, 53},
};

constexpr CodeEntry kDeviceCodes[] = {
    {0, 70},  {1, 68},  {2, 71},  {3, 51},  {4, 72},  {5, 51},  {6, 72},  {7, 72},
    {8, 72},  {9, 27},  {10, 72}, {11, 72}, {12, 57}, {13, 51}, {14, 51}, {15, 51},
};

constexpr int kFirstDeviceSystemCode = 19;  // device error code 0
constexpr int kLastDeviceSystemCode = 31;   // device error code 12

// Linux errno values onto the system error code of the same condition.
// Device conditions use the system codes 19-31 (19 + device error code).
struct ErrnoEntry {
  int errno_value;
  int system_code;
};

constexpr ErrnoEntry kErrnoCodes[] = {
    {EPERM, 5},         // operation not permitted: access denied
    {ENOENT, 2},        // file not found
    {EIO, 31},          // device general failure
    {ENXIO, 15},        // no such device or address: invalid drive
    {EBADF, 6},         // invalid handle
    {EAGAIN, 8},        // no process or memory to spare: insufficient memory
    {ENOMEM, 8},        // insufficient memory
    {EACCES, 5},        // access denied
    {EFAULT, 9},        // a bad address handed to the system
    {EBUSY, 32},        // in use elsewhere: sharing violation
    {EEXIST, 80},       // file exists
    {EXDEV, 17},        // not the same device
    {ENODEV, 15},       // invalid drive
    {ENOTDIR, 3},       // a path part is not a folder: path not found
    {EISDIR, 5},        // a folder opened as a file: access denied
    {EINVAL, 13},       // invalid data
    {ENFILE, 4},        // too many open files in the system
    {EMFILE, 4},        // too many open files
    {ENOTTY, 1},        // not a terminal: invalid function
    {ETXTBSY, 32},      // program file in use: sharing violation
    {EFBIG, 39},        // file too large: disk full
    {ENOSPC, 39},       // disk full
    {ESPIPE, 1},        // seek on a pipe: invalid function
    {EROFS, 19},        // read-only file system: write-protected disk
    {EMLINK, 5},        // too many links: access denied
    {ENAMETOOLONG, 3},  // path not found
    {ENOLCK, 36},       // no locks left: sharing buffer exceeded
    {ENOSYS, 1},        // invalid function
    {ENOTEMPTY, 5},     // removing a folder that is not empty: access denied
    {ELOOP, 3},         // symbolic link loop: path not found
    {EDEADLK, 33},      // lock violation
    {ENOMEDIUM, 21},    // no medium: drive not ready
    {EMEDIUMTYPE, 26},  // wrong medium type: unknown media type
    {EDQUOT, 39},       // quota exceeded: disk full
    {ENOEXEC, 11},      // not a program: invalid format
    {ESTALE, 6},        // stale file handle: invalid handle
};

struct Meaning {
  int error_number;
  std::string_view words;
};

constexpr Meaning kMeanings[] = {
    {5, "argument out of range or invalid operation"},
    {6, "arithmetic overflow"},
    {7, "not enough memory"},
    {11, "division by zero"},
    {14, "string space exhausted"},
    {15, "string too long"},
    {27, "printer out of paper"},
    {51, "internal error"},
    {52, "file number not open"},
    {53, "file not found"},
    {54, "file not open for input"},
    {55, "file already open"},
    {57, "device input/output error"},
    {62, "input past end of file"},
    {64, "bad file name"},
    {67, "too many open files"},
    {68, "device unavailable"},
    {70, "disk write-protected or file in use"},
    {71, "drive not ready"},
    {72, "disk media error"},
    {74, "rename across disks"},
    {75, "path or file access error"},
    {76, "path not found"},
    {242, "memory area damaged"},
};

template <typename Entry, std::size_t N>
const Entry* find_code(const Entry (&table)[N], int code) {
  for (const Entry& entry : table) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

int error_from_system_code(int system_code, int dos_major) {
  const bool version_2 = dos_major < 3;
  if (system_code >= kFirstDeviceSystemCode &&
      system_code <= kLastDeviceSystemCode) {
    return version_2 ? 70
                     : error_from_device_code(system_code - kFirstDeviceSystemCode);
  }
  if (system_code == 32 || system_code == 33) return 70;
  if (system_code >= 34) return version_2 ? 70 : 75;
  if (const CodeEntry* entry = find_code(kSystemCodes, system_code)) {
    return entry->error_number;
  }
  return 51;  // a negative code: none given
}

int error_from_device_code(int device_code) {
  if (const CodeEntry* entry = find_code(kDeviceCodes, device_code)) {
    return entry->error_number;
  }
  return 51;
}

int system_code_from_errno(int errno_value) {
  for (const ErrnoEntry& entry : kErrnoCodes) {
    if (entry.errno_value == errno_value) return entry.system_code;
  }
  return 0;  // none given: internal error
}

int error_from_errno(int errno_value) {
  return error_from_system_code(system_code_from_errno(errno_value));
}

int error_from_directory_errno(int errno_value) {
  // A folder that does not exist is a path not found, not a file not found.
  if (errno_value == ENOENT) return error_from_system_code(3);
  return error_from_errno(errno_value);
}

std::string_view error_meaning(int error_number) {
  for (const Meaning& meaning : kMeanings) {
    if (meaning.error_number == error_number) return meaning.words;
  }
  return "unknown error";
}

}  // namespace cuedeck
