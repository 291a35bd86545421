// RapidJSON as the trace reader uses it. The library builds without
// exceptions, and a trace file is outside input: RapidJSON's own checks must
// never abort the host, so they are compiled out and the reader tests every
// value's type before it reads it. The fuzz target turns them into traps to
// catch a read the reader did not guard.
#pragma once

#ifdef CANIO_TRAP_JSON_CHECKS
#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : __builtin_trap())
#else
#define RAPIDJSON_ASSERT(x) static_cast<void>(0)
#endif
#define RAPIDJSON_HAS_STDSTRING 0

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace canio::replay {

// Every line is parsed with these: no recursion (a deeply nested line cannot
// exhaust the stack), UTF-8 checked, nothing after the value but spaces.
inline constexpr unsigned json_flags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

}  // namespace canio::replay
