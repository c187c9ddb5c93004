// The DOS wording for the errors a user meets; the host's for the rest.
#include "dos/error_text.h"

#include <cerrno>
#include <cstring>

namespace cuedeck::dos {

std::string error_text(int code) {
  switch (code) {
    case EACCES: case EPERM: case EROFS: return "Access denied";
    case ENOENT: return "File not found";
    case ENOSPC: case EDQUOT: return "Insufficient disk space";
    default: return std::strerror(code);
  }
}

}  // namespace cuedeck::dos
