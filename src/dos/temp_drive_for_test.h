// Moved to tests/support/temp_drive.h; kept for the guest page's tests
// until they include it from there.
#pragma once

#include "support/temp_drive.h"
