// The library's units define each export of canio.h as its implementation,
// CANIO_EXPORT_IMPL(canio_set_bitrate), with the header's signature but not
// exported; the export itself is generated from the export list and calls
// it, directly or through the tracer (cmake/canio-exports.py). Inside the
// library a call to another export's implementation is written the same way.
#pragma once

#include "canio.h"

#define CANIO_EXPORT_IMPL(name) name##_impl

// Generated: the implementations' declarations, so that each definition is
// checked against the header's signature.
#include "canio_implementations.h"
