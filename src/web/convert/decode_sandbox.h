// The converter's own confinement, set before it reads a byte of the
// song: a seccomp filter under which it can create no socket (no network),
// open no file, start no program and no thread or process. It then works
// only on the descriptors it was given. The time, memory and size limits
// are set by the server before the converter starts (convert_child.h).
#pragma once

#include <string>

namespace cuedeck::web {

// False, with `error`, when the filter cannot be set; the converter then
// does not go on.
bool confine_decoder(std::string* error);

}  // namespace cuedeck::web
