#pragma once

// Moved to tests/support; kept until its last includer follows.
#include "tests/support/RecordingOpener.h"

namespace ambrelle::test {
using testing::RecordingOpener;
}
