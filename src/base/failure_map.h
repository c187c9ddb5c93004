// The system failure map: system error codes, device error codes and Linux
// errno values onto the run-time error numbers of the error report.
#pragma once

#include <string_view>

namespace cuedeck {

// dos_major: the system's major version; version 2 maps some codes differently.
int error_from_system_code(int system_code, int dos_major = 5);
int error_from_device_code(int device_code);
// The errno of a failed Linux call, as the nearest system error code's number.
int error_from_errno(int errno_value);
// The system error code that stands nearest to a Linux errno value (0, none
// given, when none does).
int system_code_from_errno(int errno_value);
// For a failed change of the working directory, where a missing entry is a
// path not found (76) rather than a file not found.
int error_from_directory_errno(int errno_value);
// What an error number stands for, in words, for the operator's log.
std::string_view error_meaning(int error_number);

}  // namespace cuedeck
