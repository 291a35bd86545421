// canio_threads: the shipped library under threads, as a host uses it: a
// receive or control thread per opened instance beside a thread that
// refreshes the channel table.
//
// Each worker owns one instance: worker w works on channel w mod count, on
// its ".init" instance in the first round of workers and on a numbered
// instance after that (--instances picks one kind only). It holds the
// handle taken out of its own copy of the channel's record and loops, each
// round checking what it reads back: the transmit interval it set the round
// before (the instance's own word) and, on a ".init" worker, the bit rate it
// set (the channel's words, which no other worker touches). Every so many
// rounds it closes its instance and opens one again. One more thread
// refreshes the table, each record and the application list, and reads the
// debug texts, while the workers make their requests.
//
//   canio_threads [--seconds S] [--workers N] [--instances both|init|numbered]
//                 [--no-reopen] [--no-refresh] [--spawn "ARGUMENTS"]
//
// --spawn starts a second copy of the program with ARGUMENTS once this one
// holds its instances, and fails unless both pass: two processes on one
// driver. Exit status 0 when every check held, 1 otherwise.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "canio.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

using clock_type = std::chrono::steady_clock;

enum class kinds { both, init, numbered };

struct options {
    double seconds = 2;
    int workers = 8;
    kinds instances = kinds::both;
    bool reopen = true;
    bool refresh = true;
    std::string spawn;
};

constexpr int rounds_per_open = 64;
constexpr std::uint32_t controller_clock_hz = 8000000;  // the virtual cards' controller
constexpr std::uint32_t btr1_16_quanta = 0x1c;            // tseg1 13, tseg2 2: 16 quanta a bit

// What a thread saw: rounds made and the first check that failed.
struct outcome {
    std::string name;
    std::uint64_t rounds = 0;
    std::string failure;

    bool fail(const std::string& what) {
        if (failure.empty()) failure = what + " (round " + std::to_string(rounds) + ")";
        return false;
    }
};

struct worker_plan {
    canio_channel_entry record;  // the worker's own copy
    bool init;
};

bool open_instance(worker_plan& w, outcome& o) {
    if (canio_open_channel(&w.record, w.init ? 1 : 0) != CANIO_OK)
        return o.fail("canio_open_channel failed, last error " + std::to_string(canio_get_last_error()));
    return true;
}

// One round on an open instance; false at the first check that fails.
bool round_on(canio_handle h, const worker_plan& w, std::uint32_t* last_interval, bool fresh, outcome& o,
              std::uint32_t id) {
    const std::uint32_t interval = id << 24 | static_cast<std::uint32_t>(o.rounds & 0xffffff);
    std::uint32_t previous = interval;
    if (canio_tx_interval(h, &previous) != CANIO_OK) return o.fail("canio_tx_interval failed");
    if (!fresh && previous != *last_interval)
        return o.fail("transmit interval read back " + std::to_string(previous) + ", set " +
                      std::to_string(*last_interval));
    *last_interval = interval;
    if (w.init) {
        const std::uint32_t prescaler = static_cast<std::uint32_t>(o.rounds % 64) + 1;
        if (canio_set_bitrate(h, prescaler - 1, btr1_16_quanta) != CANIO_OK) return o.fail("canio_set_bitrate failed");
        std::uint32_t p[5] = {};
        if (canio_get_chip_param(h, &p[0], &p[1], &p[2], &p[3], &p[4]) != CANIO_OK)
            return o.fail("canio_get_chip_param failed");
        if (p[0] != controller_clock_hz / (prescaler * 16) || p[1] != 13 || p[2] != 2)
            return o.fail("bit rate read back " + std::to_string(p[0]) + ", set " +
                          std::to_string(controller_clock_hz / (prescaler * 16)));
    }
    if (canio_get_rx_queue_level(h) < 0) return o.fail("canio_get_rx_queue_level failed");
    return true;
}

// Starts on the instance the main thread opened for it, and makes one
// stretch of rounds however late it starts.
void work(worker_plan w, std::uint32_t id, bool reopen, clock_type::time_point until, outcome& o) {
    std::uint32_t last_interval = 0;
    bool fresh = true;
    do {
        const canio_handle h = w.record.handle;
        for (int i = 0; i < rounds_per_open; ++i, ++o.rounds, fresh = false)
            if (!round_on(h, w, &last_interval, fresh, o, id)) {
                canio_close_channel(&w.record);
                return;
            }
        if (reopen) {
            canio_close_channel(&w.record);
            if (!open_instance(w, o)) return;
            fresh = true;
        }
    } while (clock_type::now() < until);
    canio_close_channel(&w.record);
}

// The table's own records belong to this thread alone while the workers run.
void refresh(const std::vector<std::string>& names, clock_type::time_point until, outcome& o) {
    char debug[2048];
    do {
        if (canio_build_channel_list() != CANIO_OK) {
            o.fail("canio_build_channel_list failed");
            return;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (canio_update_channel_entry(static_cast<std::uint32_t>(i)) != CANIO_OK) {
                o.fail("canio_update_channel_entry failed");
                return;
            }
            const canio_channel_entry* r = canio_get_channel(static_cast<std::int32_t>(i));
            if (!r || names[i] != r->channel_name) {
                o.fail("record " + std::to_string(i) + " lost its channel");
                return;
            }
        }
        canio_delete_app_info_list(canio_build_app_info_list());
        if (canio_get_debug_strings(debug, sizeof debug) == CANIO_OK && !std::memchr(debug, 0, sizeof debug)) {
            o.fail("debug texts without an end");
            return;
        }
        ++o.rounds;
    } while (clock_type::now() < until);
}

bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--seconds" && has_value) {
            o->seconds = std::atof(argv[++i]);
        } else if (a == "--workers" && has_value) {
            o->workers = std::atoi(argv[++i]);
        } else if (a == "--instances" && has_value) {
            const std::string k = argv[++i];
            if (k == "both") o->instances = kinds::both;
            else if (k == "init") o->instances = kinds::init;
            else if (k == "numbered") o->instances = kinds::numbered;
            else return false;
        } else if (a == "--no-reopen") {
            o->reopen = false;
        } else if (a == "--no-refresh") {
            o->refresh = false;
        } else if (a == "--spawn" && has_value) {
            o->spawn = argv[++i];
        } else {
            return false;
        }
    }
    return o->seconds > 0 && o->workers > 0;
}

// Starts this program again with `arguments` (split at spaces). A handle to
// wait on, or 0 when it could not start.
#ifdef _WIN32
using process = HANDLE;
process start_copy(const char*, const std::string& arguments) {
    char self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return nullptr;
    std::string line = "\"" + std::string(self, n) + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}
bool copy_passed(process p) {
    DWORD code = 1;
    WaitForSingleObject(p, INFINITE);
    GetExitCodeProcess(p, &code);
    CloseHandle(p);
    return code == 0;
}
#else
using process = pid_t;
process start_copy(const char* argv0, const std::string& arguments) {
    std::vector<std::string> words{argv0};
    for (std::size_t at = 0; at < arguments.size();) {
        std::size_t end = arguments.find(' ', at);
        if (end == std::string::npos) end = arguments.size();
        if (end > at) words.push_back(arguments.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args.data(), environ) == 0 ? pid : 0;
}
bool copy_passed(process p) {
    int status = 0;
    return waitpid(p, &status, 0) == p && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse(argc, argv, &o)) {
        std::fputs("usage: canio_threads [--seconds S] [--workers N] [--instances both|init|numbered]\n"
                   "                     [--no-reopen] [--no-refresh] [--spawn \"ARGUMENTS\"]\n",
                   stderr);
        return 2;
    }
    if (canio_build_channel_list() != CANIO_OK) {
        std::fprintf(stderr, "canio_threads: canio_build_channel_list failed\n");
        return 1;
    }
    std::vector<std::string> names;
    for (std::int32_t i = 0; const canio_channel_entry* r = canio_get_channel(i); ++i) names.push_back(r->channel_name);
    if (names.empty()) {
        std::fprintf(stderr, "canio_threads: no channel\n");
        return 1;
    }

    std::vector<worker_plan> plans;
    for (int w = 0; w < o.workers; ++w) {
        const std::size_t channel = static_cast<std::size_t>(w) % names.size();
        const bool first_round = static_cast<std::size_t>(w) < names.size();
        const bool init = o.instances == kinds::init || (o.instances == kinds::both && first_round);
        if (o.instances == kinds::init && !first_round) break;  // one ".init" instance per channel
        plans.push_back({*canio_get_channel(static_cast<std::int32_t>(channel)), init});
    }

    // Every worker's instance is open before a thread starts, and so before
    // the second process starts: it finds them held.
    std::vector<outcome> results(plans.size() + (o.refresh ? 1 : 0));
    bool opened = true;
    for (std::size_t w = 0; w < plans.size(); ++w) {
        results[w].name = "worker " + std::to_string(w) + " on " + names[w % names.size()] +
                          (plans[w].init ? ".init" : " numbered");
        opened = open_instance(plans[w], results[w]) && opened;
    }
    if (!opened) {
        for (const outcome& r : results)
            if (!r.failure.empty()) std::printf("%s: FAILED: %s\n", r.name.c_str(), r.failure.c_str());
        return 1;
    }
    const auto until = clock_type::now() + std::chrono::duration_cast<clock_type::duration>(
                                               std::chrono::duration<double>(o.seconds));
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < plans.size(); ++w)
        threads.emplace_back(work, plans[w], static_cast<std::uint32_t>(w + 1), o.reopen, until, std::ref(results[w]));
    if (o.refresh) {
        results.back().name = "refresh";
        threads.emplace_back(refresh, std::cref(names), until, std::ref(results.back()));
    }
    process copy{};
    if (!o.spawn.empty()) copy = start_copy(argv[0], o.spawn);
    for (auto& t : threads) t.join();

    bool passed = true;
    for (const outcome& r : results) {
        std::printf("%s: %llu rounds, %s\n", r.name.c_str(), static_cast<unsigned long long>(r.rounds),
                    r.failure.empty() ? "every check held" : ("FAILED: " + r.failure).c_str());
        passed = passed && r.failure.empty() && r.rounds > 0;
    }
    if (!o.spawn.empty()) {
        const bool other = copy && copy_passed(copy);
        std::printf("second process (%s): %s\n", o.spawn.c_str(), other ? "passed" : "FAILED");
        passed = passed && other;
    }
    std::fflush(stdout);
    return passed ? 0 : 1;
}
