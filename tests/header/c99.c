/* The public header as a C99 host includes it, with its inline helpers, and
 * its version macros against the project's version, which the build passes
 * as CANIO_PROJECT_VERSION_MAJOR, _MINOR and _PATCH. */
#include "canio.h"

int canio_header_compiles_as_c99(void) { return CANIO_OK; }

const char* canio_header_status_words(canio_status status) {
    return status == CANIO_OK ? canio_status_name(status) : canio_status_text(status);
}

CANIO_STATIC_ASSERT(CANIO_VERSION_MAJOR == CANIO_PROJECT_VERSION_MAJOR, major_version_is_the_projects);
CANIO_STATIC_ASSERT(CANIO_VERSION_MINOR == CANIO_PROJECT_VERSION_MINOR, minor_version_is_the_projects);
CANIO_STATIC_ASSERT(CANIO_VERSION_PATCH == CANIO_PROJECT_VERSION_PATCH, patch_version_is_the_projects);
CANIO_STATIC_ASSERT(CANIO_VERSION == CANIO_PROJECT_VERSION_MAJOR * 10000 + CANIO_PROJECT_VERSION_MINOR * 100 +
                                         CANIO_PROJECT_VERSION_PATCH,
                    combined_version_is_the_projects);
