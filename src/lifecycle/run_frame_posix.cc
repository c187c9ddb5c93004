// Where the run's start-check message goes on Linux: standard output.
#include <unistd.h>

#include "base/write_all.h"
#include "lifecycle/run_frame.h"

namespace cuedeck {

// Nowhere left to write: the run ends regardless.
void write_standard_output(std::string_view text) { write_all(STDOUT_FILENO, text); }

}  // namespace cuedeck
