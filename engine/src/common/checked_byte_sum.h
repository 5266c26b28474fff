// The interface's checked sum of byte counts (`checkedByteSum`), over the
// engine's one checked-arithmetic helper.
#pragma once

#include "common/checked_arithmetic.h"
