// The trace format writes and reads into the base's containers.
#pragma once

#include "base/containers.h"

namespace canio::trace {

using base::array;
using base::fixed_text;
using base::pool;
using base::text_buffer;

}  // namespace canio::trace
