/* The public header as a C99 host includes it, with its inline helpers. */
#include "canio.h"

int canio_header_compiles_as_c99(void) { return CANIO_OK; }

const char* canio_header_status_words(canio_status status) {
    return status == CANIO_OK ? canio_status_name(status) : canio_status_text(status);
}
