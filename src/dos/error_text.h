// How the DOS side words a host error (errno) in its messages.
#pragma once

#include <string>

namespace cuedeck::dos {

std::string error_text(int code);

}  // namespace cuedeck::dos
