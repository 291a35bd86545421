/* A host as an MSVC-style toolchain builds it (clang for
 * x86_64-pc-windows-msvc, linked by lld-link against canio.lib), with no C
 * runtime: its own entry point, three kernel32 calls declared here, and the
 * header's inline status names. It builds the channel table, opens the first
 * channel and sets its bit rate, and prints one line of what each call gave. */
#include "canio.h"

__declspec(dllimport) void* __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, uint32_t size, uint32_t* written,
                                              void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t code);

#define STD_OUTPUT_HANDLE ((uint32_t)-11)

static char line[512];
static uint32_t used;

static void add(const char* text) {
    while (*text && used < sizeof line - 1) line[used++] = *text++;
}

static void add_number(int32_t value) {
    char digits[12];
    int n = 0;
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    do {
        digits[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) add("-");
    while (n > 0) {
        char digit[2] = {digits[--n], 0};
        add(digit);
    }
}

static void add_call(const char* name, canio_status status) {
    add(", ");
    add(name);
    add(" ");
    add(canio_status_name(status));
}

void __stdcall host_start(void) {
    canio_status built = canio_build_channel_list();
    canio_status error = canio_get_last_error();
    int32_t channels = 0;
    canio_channel_entry* record;
    uint32_t written;

    add("canio_build_channel_list ");
    add(canio_status_name(built));
    if (built != CANIO_OK) {
        add(" (");
        add(canio_status_name(error));
        add(")");
    }
    while (canio_get_channel(channels)) ++channels;
    add(", channels ");
    add_number(channels);
    record = canio_get_channel(0);
    if (record) {
        canio_status opened = canio_open_channel(record, 0);
        add(", ");
        add(record->channel_name);
        add_call("open", opened);
        if (opened == CANIO_OK) {
            add_call("set_bitrate", canio_set_bitrate(record->handle, 0x00, 0x1c));
            add_call("close", canio_close_channel(record));
        }
    }
    add("\n");
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, used, &written, 0);
    ExitProcess(built == CANIO_OK ? 0 : 1);
}
