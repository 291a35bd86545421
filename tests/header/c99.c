/* The public header as a C99 host includes it. */
#include "canio.h"

int canio_header_compiles_as_c99(void) { return CANIO_OK; }
