// Times a few exports on the real path, canio.dll under wine against the
// virtual card driver, beside the same requests written by hand with the
// Win32 calls on the same handle. The two callers alternate in chunks of
// calls, the order flipped every round so that a drift of the machine falls
// on both alike; the ratio printed is the median of the rounds' ratios. The
// first row times the hand-written caller against itself: the noise of the
// measurement. The last rows time traced calls against untraced ones: a copy
// of canio.dll loaded with CANIO_TRACE naming a file on disk beside the
// library as the program links it, each on a channel of its own.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "canio.h"

namespace {

constexpr int rounds = 31;
constexpr int chunk = 100;
constexpr int refresh_rounds = 11;  // two seconds each

canio_channel_entry held;    // vcan0a, open for the single requests
canio_channel_entry spare;   // vcan1b, opened and closed by the open+close pair
HANDLE h = INVALID_HANDLE_VALUE;
std::uint32_t clock_value;
char text[64];
volatile std::int32_t text_size = sizeof text;  // a run-time value on both sides

double now_us() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1e6 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool in_place(HANDLE on, DWORD code, void* buffer, DWORD size) {
    DWORD returned = 0;
    return DeviceIoControl(on, code, buffer, size, buffer, size, &returned, nullptr) != 0;
}

void export_read_clock() { canio_read_clock(held.handle, &clock_value); }
void hand_read_clock() {
    std::uint32_t r[11] = {};
    if (in_place(h, 0x800020d8, r, sizeof r)) clock_value = r[0];
}

void export_devdescr() { canio_get_card_devdescr(held.handle, text, text_size); }
// The reply's buffer from the process heap, as canio.dll must take it.
void hand_devdescr() {
    const std::int32_t len = text_size;
    const auto size = static_cast<SIZE_T>(2 * len);
    auto* r = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!r) return;
    std::memset(r, 0, size);
    DWORD returned = 0;
    if (DeviceIoControl(h, 0x80002850, nullptr, 0, r, static_cast<DWORD>(size), &returned, nullptr)) {
        r[len / 2 - 1] = 0;
        WideCharToMultiByte(CP_ACP, 0, r, -1, text, len, nullptr, nullptr);
        text[len - 1] = 0;
    }
    HeapFree(GetProcessHeap(), 0, r);
}

// "\\.\<name>.2", the name's length found at run time.
void instance_path(char* path, const char* name) {
    const std::size_t n = std::strlen(name);
    std::memcpy(path, "\\\\.\\", 4);
    std::memcpy(path + 4, name, n);
    std::memcpy(path + 4 + n, ".2", 3);
}

HANDLE open_path(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

void export_open_close() {
    canio_open_channel(&spare, 0);
    canio_close_channel(&spare);
}
void hand_open_close() {
    char path[80];
    instance_path(path, spare.channel_name);
    CloseHandle(open_path(path));
}

// The refresh runs at most once a second: each chunk, of either caller,
// waits for the second to pass, outside the time taken, so that both start
// alike after a pause.
DWORD last_refresh = 0;
void export_refresh() { canio_build_channel_list(); }
void wait_refresh() {
    // Spinning, not sleeping: a caller woken from a sleep starts slower.
    while (GetTickCount() - last_refresh <= 1000) YieldProcessor();
    last_refresh = GetTickCount();
}
void hand_refresh() {
    volatile DWORD tick = GetTickCount();
    tick = GetTickCount();
    (void)tick;
    char path[80];
    for (std::int32_t i = 0;; ++i) {
        const canio_channel_entry* record = canio_get_channel(i);
        if (!record) break;
        instance_path(path, record->channel_name);
        HANDLE on = open_path(path);
        std::uint8_t card[376] = {}, status[320] = {};
        std::uint32_t chip[6] = {}, chip2[6] = {};
        if (in_place(on, 0x8000209c, card, sizeof card) && in_place(on, 0x800020a0, status, sizeof status) &&
            in_place(on, 0x80002014, chip, sizeof chip))
            in_place(on, 0x800020e8, chip2, sizeof chip2);
        CloseHandle(on);
    }
}

struct pair {
    const char* label;
    void (*exported)();
    void (*by_hand)();
    int calls;                   // per chunk
    int rounds;
    void (*before)() = nullptr;  // before each chunk, not timed
};

double chunk_us(void (*call)(), int calls, void (*before)()) {
    if (before) before();
    const double start = now_us();
    for (int i = 0; i < calls; ++i) call();
    return (now_us() - start) / calls;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const pair& p) {
    std::vector<double> ratios, exported, by_hand;
    for (int round = 0; round < p.rounds; ++round) {
        double e, b;
        if (round % 2 == 0) {
            e = chunk_us(p.exported, p.calls, p.before);
            b = chunk_us(p.by_hand, p.calls, p.before);
        } else {
            b = chunk_us(p.by_hand, p.calls, p.before);
            e = chunk_us(p.exported, p.calls, p.before);
        }
        exported.push_back(e);
        by_hand.push_back(b);
        ratios.push_back(e / b);
    }
    std::printf("%-52s %10.1f %10.1f %7.3f\n", p.label, median(exported), median(by_hand), median(ratios));
}

// The traced copy of the library, loaded with CANIO_TRACE set.
struct traced_library {
    HMODULE module = nullptr;
    decltype(&canio_build_channel_list) build_channel_list = nullptr;
    decltype(&canio_get_channel) get_channel = nullptr;
    decltype(&canio_find_channel_by_name) find_channel_by_name = nullptr;
    decltype(&canio_open_channel) open_channel = nullptr;
    decltype(&canio_close_channel) close_channel = nullptr;
    decltype(&canio_read_clock) read_clock = nullptr;
    canio_channel_entry held{}, spare{};
};
traced_library traced;
char trace_path[MAX_PATH + 32];

template <class F>
bool function_of(HMODULE m, const char* name, F* f) {
    *f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    return *f != nullptr;
}

bool load_traced(const char* copy) {
    char folder[MAX_PATH + 1];
    if (!GetTempPathA(sizeof folder, folder)) return false;
    std::snprintf(trace_path, sizeof trace_path, "%scanio-real-path-%lu.jsonl", folder, GetCurrentProcessId());
    DeleteFileA(trace_path);
    SetEnvironmentVariableA("CANIO_TRACE", trace_path);
    traced.module = LoadLibraryA(copy);
    SetEnvironmentVariableA("CANIO_TRACE", nullptr);
    traced_library& t = traced;
    return t.module && function_of(t.module, "canio_build_channel_list", &t.build_channel_list) &&
           function_of(t.module, "canio_get_channel", &t.get_channel) &&
           function_of(t.module, "canio_find_channel_by_name", &t.find_channel_by_name) &&
           function_of(t.module, "canio_open_channel", &t.open_channel) &&
           function_of(t.module, "canio_close_channel", &t.close_channel) &&
           function_of(t.module, "canio_read_clock", &t.read_clock);
}

void traced_read_clock() { traced.read_clock(traced.held.handle, &clock_value); }
void traced_open_close() {
    traced.open_channel(&traced.spare, 0);
    traced.close_channel(&traced.spare);
}

bool find(const char* name, canio_channel_entry& record) {
    const std::int32_t count = [] {
        std::int32_t n = 0;
        while (canio_get_channel(n)) ++n;
        return n;
    }();
    const std::int32_t i = canio_find_channel_by_name(canio_get_channel(0), count, name);
    if (i < 0) return false;
    record = *canio_get_channel(i);
    return true;
}

}  // namespace

int main() {
    // Each row as soon as it is measured: a run cut short keeps the rows it
    // had.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (canio_build_channel_list() != CANIO_OK || !find("vcan0a", held) || !find("vcan1b", spare)) {
        std::printf("not run: no virtual cards vcan0a and vcan1b (is the driver installed?)\n");
        return 1;
    }
    last_refresh = GetTickCount();
    std::printf("%-52s %10s %10s %7s\n", "export", "export us", "hand us", "ratio");
    // The refresh first, while no instance is held: the driver fails the
    // requests of a second handle on a held instance.
    measure({"canio_build_channel_list, refresh of 4 channels", export_refresh, hand_refresh, 1, refresh_rounds,
             wait_refresh});

    if (canio_open_channel(&held, 0) != CANIO_OK) {
        std::printf("not run to the end: vcan0a does not open\n");
        return 1;
    }
    h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(held.handle));
    const pair pairs[] = {
        {"noise: the hand-written read_clock against itself", hand_read_clock, hand_read_clock, chunk, rounds},
        {"canio_read_clock", export_read_clock, hand_read_clock, chunk, rounds},
        {"canio_get_card_devdescr", export_devdescr, hand_devdescr, chunk, rounds},
        {"canio_open_channel + canio_close_channel", export_open_close, hand_open_close, chunk, rounds},
    };
    for (const pair& p : pairs) measure(p);

    // The same calls traced, against the untraced ones: "hand" is canio.dll
    // untraced here. vcan0b and vcan1a are the traced copy's channels.
    if (!load_traced("canio_traced.dll") || traced.build_channel_list() != CANIO_OK) {
        std::printf("not run to the end: the traced copy of canio.dll does not load or finds no card\n");
        return 1;
    }
    const auto find_traced = [](const char* name, canio_channel_entry& record) {
        std::int32_t n = 0;
        while (traced.get_channel(n)) ++n;
        const std::int32_t i = traced.find_channel_by_name(traced.get_channel(0), n, name);
        if (i < 0) return false;
        record = *traced.get_channel(i);
        return true;
    };
    if (!find_traced("vcan0b", traced.held) || !find_traced("vcan1a", traced.spare) ||
        traced.open_channel(&traced.held, 0) != CANIO_OK) {
        std::printf("not run to the end: the traced copy opens no vcan0b\n");
        return 1;
    }
    std::printf("%-52s %10s %10s %7s\n", "traced, the file on disk (target 1.10)", "traced us", "untraced", "ratio");
    const pair traced_pairs[] = {
        {"canio_read_clock, traced", traced_read_clock, export_read_clock, chunk, rounds},
        {"canio_open_channel + canio_close_channel, traced", traced_open_close, export_open_close, chunk, rounds},
    };
    for (const pair& p : traced_pairs) measure(p);
    traced.close_channel(&traced.held);
    canio_close_channel(&held);
    FreeLibrary(traced.module);
    DeleteFileA(trace_path);
    return 0;
}
