/* What a C compiler makes of canio.h, for the Python module's test to hold
 * its ctypes structures and status table against: one tab-separated line
 * per record (its size), per field (offset and size) and per status value
 * canio_status_name() knows (name and text), then the answer for a value
 * it does not know. */
#include <stdio.h>
#include <string.h>

#include "canio.h"

#define FIELD(record, field, offset)                                                           \
    printf("field\t%s\t%s\t%u\t%u\n", #record, #field, (unsigned)offsetof(record, field), \
           (unsigned)sizeof(((record*)0)->field));
#define RECORD(record)                                                        \
    printf("record\t%s\t%u\n", #record, (unsigned)sizeof(record)); \
    CANIO_FIELDS_##record(FIELD)

int main(void) {
    canio_status status;
    CANIO_RECORDS(RECORD)
    for (status = -1000; status <= 1000; ++status)
        if (strcmp(canio_status_name(status), "unknown status") != 0)
            printf("status\t%d\t%s\t%s\n", (int)status, canio_status_name(status), canio_status_text(status));
    printf("unknown\t%s\t%s\n", canio_status_name(12345), canio_status_text(12345));
    return 0;
}
