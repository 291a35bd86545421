// canio_fork: fork() while threads are inside exports. Four threads loop on
// instances of their own (open, set the bit rate, read the clock, close)
// while the main thread forks CHILDREN times; each child opens a channel,
// sets its bit rate, reads its clock and closes it, and exits 0 when all
// four succeeded. A child that has not ended after 5 seconds hung on a lock
// a thread of the parent held at the fork: the run stops there and fails.
// With CANIO_TRACE and CANIO_FAULTS set (the test's second run) the
// tracer's and the rules' locks are held too; the trace file is unlinked at
// the start, so nothing is left behind.
//
//   canio_fork [CHILDREN]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "canio.h"

namespace {

std::atomic<bool> stop{false};

bool session(canio_channel_entry channel) {
    if (canio_open_channel(&channel, 0) != CANIO_OK) return false;
    std::uint32_t clock = 0;
    const bool ok = canio_set_bitrate(channel.handle, 0x00, 0x1c) == CANIO_OK &&
                    canio_read_clock(channel.handle, &clock) == CANIO_OK;
    return canio_close_channel(&channel) == CANIO_OK && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int children = argc > 1 ? std::atoi(argv[1]) : 100;
    if (const char* trace = std::getenv("CANIO_TRACE")) (void)::unlink(trace);
    if (canio_build_channel_list() != CANIO_OK || !canio_get_channel(0)) {
        std::puts("no channel to work on");
        return 1;
    }
    int channels = 0;
    while (canio_get_channel(channels)) ++channels;
    std::atomic<long> rounds{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            const canio_channel_entry channel = *canio_get_channel(w % channels);
            while (!stop.load(std::memory_order_relaxed))
                if (session(channel)) rounds.fetch_add(1, std::memory_order_relaxed);
        });
    while (rounds.load() < 100) std::this_thread::yield();

    int ok = 0, failed = 0, hung = 0;
    for (int i = 0; i < children && hung == 0; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(5);
            ::_exit(session(*canio_get_channel(0)) ? 0 : 1);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
            std::perror("fork");
            ++failed;
        } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
            ++hung;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++ok;
        } else {
            ++failed;
        }
    }
    stop = true;
    for (auto& t : workers) t.join();
    std::printf("%d children of a process with 4 threads inside exports (%ld rounds): %d worked, %d failed, %d hung\n",
                ok + failed + hung, rounds.load(), ok, failed, hung);
    return ok == children ? 0 : 1;
}
