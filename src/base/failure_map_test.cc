// The failure map's tables, row by row, with the version-2 variants and the
// Linux errno values the host operations meet.
#include "base/failure_map.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace cuedeck {
namespace {

// One system code with the error number expected for each branch of the version test; version_5
// holds for major version 3 as well.
struct CodeCase {
  int code;
  int version_5;
  int version_2;
};

TEST(FailureMap, SystemCodesOnBothVersions) {
  const CodeCase cases[] = {
      {0, 51, 51},   {1, 75, 75},   {2, 53, 53},   {3, 76, 76},   {4, 67, 67},
      {5, 75, 75},   {6, 51, 51},   {7, 242, 242}, {8, 7, 7},     {9, 242, 242},
      {10, 242, 242}, {11, 51, 51}, {12, 51, 51},  {13, 51, 51},  {14, 68, 68},
      {15, 68, 68},  {16, 75, 75},  {17, 74, 74},  {18, 53, 53},
      // 19-31: the device error code plus 19; all 70 on version 2.
      {19, 70, 70},  {20, 68, 70},  {21, 71, 70},  {22, 51, 70},  {23, 72, 70},
      {24, 51, 70},  {25, 72, 70},  {26, 72, 70},  {27, 72, 70},  {28, 27, 70},
      {29, 72, 70},  {30, 72, 70},  {31, 57, 70},
      {32, 70, 70},  {33, 70, 70},  {34, 75, 70},  {80, 75, 70},  {255, 75, 70},
      {-1, 51, 51},
  };
  // Code 28 shows the split: on version 5 it becomes device code 28 - 19 = 9 and so error 27,
  // while version 2 answers 70 without looking at the device table.
  for (const CodeCase& c : cases) {
    EXPECT_EQ(error_from_system_code(c.code), c.version_5) << "code " << c.code;
    // 3 is the lowest major version that is not treated as version 2, so this call pins the
    // boundary of the comparison.
    EXPECT_EQ(error_from_system_code(c.code, 3), c.version_5) << "code " << c.code;
    EXPECT_EQ(error_from_system_code(c.code, 2), c.version_2) << "code " << c.code;
  }
}

TEST(FailureMap, DeviceCodes) {
  // Device codes 13 to 15 can only be checked by a direct call, because the system codes handed to
  // the device table end at 31, device code 12.
  const int expected[16] = {70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 51, 51, 51};
  for (int code = 0; code < 16; ++code) {
    EXPECT_EQ(error_from_device_code(code), expected[code]) << "device code " << code;
  }
  // One past the table's end and a negative code both miss every row and fall back to 51.
  EXPECT_EQ(error_from_device_code(16), 51);
  EXPECT_EQ(error_from_device_code(-1), 51);
}

// Holds the middle step as well as the result, so a failure shows which of the two mappings moved:
// ENOSPC becomes system code 39, and 39 becomes error 75.
struct ErrnoCase {
  int errno_value;
  int system_code;
  int error_number;
};

TEST(FailureMap, ErrnoValues) {
  const ErrnoCase cases[] = {
      {ENOENT, 2, 53},        {ENOTDIR, 3, 76},      {ENAMETOOLONG, 3, 76},
      {ELOOP, 3, 76},         {EMFILE, 4, 67},       {ENFILE, 4, 67},
      {EACCES, 5, 75},        {EPERM, 5, 75},        {EISDIR, 5, 75},
      {ENOTEMPTY, 5, 75},     {ENOMEM, 8, 7},        {EAGAIN, 8, 7},
      {EXDEV, 17, 74},        {EROFS, 19, 70},       {EIO, 31, 57},
      {ENOMEDIUM, 21, 71},    {EMEDIUMTYPE, 26, 72}, {EBUSY, 32, 70},
      {ETXTBSY, 32, 70},      {EDEADLK, 33, 70},     {ENXIO, 15, 68},
      {ENODEV, 15, 68},       {ENOEXEC, 11, 51},     {EBADF, 6, 51},
      {EEXIST, 80, 75},       {ENOSPC, 39, 75},      {EINVAL, 13, 51},
      {ENOSYS, 1, 75},        {EFAULT, 9, 242},
      // Nothing nearer: none given, an internal error.
      {EINTR, 0, 51},         {ECHILD, 0, 51},       {0, 0, 51},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(system_code_from_errno(c.errno_value), c.system_code) << "errno " << c.errno_value;
    // Uses the default major version; with version 2, EIO would give 70 in place of 57.
    EXPECT_EQ(error_from_errno(c.errno_value), c.error_number) << "errno " << c.errno_value;
  }
}

TEST(FailureMap, MissingFolderIsPathNotFound) {
  // ENOENT is sent through system code 3 here, not 2, which turns 53 into 76; the other values
  // take the ordinary errno path.
  EXPECT_EQ(error_from_directory_errno(ENOENT), 76);
  EXPECT_EQ(error_from_directory_errno(ENOTDIR), 76);
  EXPECT_EQ(error_from_directory_errno(EACCES), 75);
}

TEST(FailureMap, EveryRaisedNumberHasWords) {
  // Wider than what the map's tables return: 5, 6, 11 and 62, for example, have words but no row
  // leading to them.
  const int raised[] = {5,  6,  7,  11, 14, 15, 27, 51, 52, 53, 54, 55,
                        57, 62, 64, 67, 68, 70, 71, 72, 74, 75, 76, 242};
  for (const int number : raised) {
    EXPECT_NE(error_meaning(number), "unknown error") << number;
  }
  EXPECT_EQ(error_meaning(76), "path not found");
  EXPECT_EQ(error_meaning(53), "file not found");
  // Number 1 has no row. This also pins the fallback words, which the loop above relies on to
  // notice a missing meaning.
  EXPECT_EQ(error_meaning(1), "unknown error");
}

}  // namespace
}  // namespace cuedeck
