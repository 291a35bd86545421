/* A host program built against an installed canio: runs discovery and prints
 * what the library answered. Without a card, discovery reports CANIO_FAIL;
 * that is expected here. The program fails only when a call gives a result
 * outside its convention. */
#include <stdio.h>

#include "canio.h"

int main(void) {
    canio_status status = canioBuildChannelListEx();
    canio_status last_error = canio_get_last_error();
    printf("canioBuildChannelListEx %d, canio_get_last_error %d\n", (int)status, (int)last_error);
    return status == CANIO_OK || status == CANIO_FAIL ? 0 : 1;
}
