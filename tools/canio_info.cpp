// canio-info: runs discovery and lists the cards and channels that answered.
#include <cstdio>

#include "canio.h"
#include "discovery/discovery.h"

int main() {
    canio_status status = canioBuildChannelListEx();
    const canio::name_lists& found = canio::lists();
    if (status != CANIO_OK || !found.cards) {
        std::printf("no card answered (status %d)\n", status == CANIO_OK ? 0 : canio_get_last_error());
        return 1;
    }
    for (const auto* card = found.cards; card; card = card->next) std::printf("card    %s\n", card->name);
    for (const auto* channel = found.channels; channel; channel = channel->next)
        std::printf("channel %s (timer eligibility %d)\n", channel->name, channel->timer_eligibility);
    return 0;
}
