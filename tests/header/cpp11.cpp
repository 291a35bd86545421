// The public header as a C++11 host includes it: the oldest C++ it asks for.
#include "canio.h"

const char* canio_header_status_name_cpp11(canio_status status) noexcept { return canio_status_name(status); }

static_assert(noexcept(canio_build_channel_list()), "the exports are noexcept");
