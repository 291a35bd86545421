// The stand-in as a host's threads and the shared library's unload meet it:
// its registry and devices used from many threads at once, and what it
// gives back at unload, only when no call is inside it.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "discovery/discovery.h"
#include "platform/platform.h"
#include "shared_library/virtual_cards.h"
#include "support/standin_test.h"

namespace canio::test {
namespace {

using platform::handle;
using platform::invalid_handle;
using platform::reg_key;

class Standin : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        standin::set_recording(false);  // a transcript of every round would only grow
        standin::install_virtual_cards();
    }
};

// One walk of the driver registrations as discovery makes it, and an open
// and close of the info device of each card it names: "" when all went as the
// virtual cards' registration says, else what went wrong.
std::string walk_and_open() {
    reg_key drivers, registration;
    if (platform::reg_open(platform::reg_root, driver_registry_path, &drivers) != 0) return "the key did not open";
    std::string problem;
    char name[64];
    std::uint32_t index = 0;
    for (; platform::reg_enum_key(drivers, index, name, sizeof name) == 0; ++index) {
        if (platform::reg_open(drivers, name, &registration) != 0) {
            problem = "a registration did not open";
            continue;
        }
        char base[32] = {};
        std::uint32_t size = sizeof base - 1, cards = 0, four = 4;
        if (platform::reg_query_value(registration, "DriverName", base, &size) != 0 ||
            platform::reg_query_value(registration, "MaxCards", &cards, &four) != 0 || cards != 2)
            problem = "a value was not read back";
        platform::reg_close(registration);
        for (std::uint32_t card = 0; card < cards && problem.empty(); ++card) {
            const std::string device = "\\\\.\\" + std::string(base) + std::to_string(card) + ".info";
            const handle h = platform::open_device(device.c_str());
            if (h == invalid_handle) problem = device + " did not open";
            platform::close_device(h);
        }
    }
    platform::reg_close(drivers);
    if (index != 1 && problem.empty()) problem = std::to_string(index) + " registrations";
    return problem;
}

// Each thread walks the registry and opens the devices it names while the
// others do the same, as threads building channel lists at once do (under
// ThreadSanitizer: the ctest standin_threads of the linux-tsan preset).
TEST_F(Standin, ThreadsWalkTheRegistryAndOpenDevicesAtOnce) {
    constexpr int thread_count = 6, rounds = 300;
    std::vector<std::string> failures(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&failures, t] {
            for (int r = 0; r < rounds && failures[t].empty(); ++r) failures[t] = walk_and_open();
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(standin::open_handles(), 0u);
}

// Idle, the stand-in gives back everything: keys and instances opened
// before answer as closed, the registration and the cards are gone, and a
// call after it is an empty machine's, never a use of what was given back.
TEST_F(Standin, ReleasedWhenIdleItAnswersAsAnEmptyMachine) {
    reg_key drivers;
    ASSERT_EQ(platform::reg_open(platform::reg_root, driver_registry_path, &drivers), 0u);
    const handle h = platform::open_device("\\\\.\\vcan0a.2");
    ASSERT_NE(h, invalid_handle);
    ASSERT_EQ(standin::open_handles(), 1u);

    ASSERT_TRUE(standin::release_if_idle());
    EXPECT_EQ(standin::open_handles(), 0u);
    char name[64];
    EXPECT_EQ(platform::reg_enum_key(drivers, 0, name, sizeof name), platform::error_invalid_handle);
    platform::reg_close(drivers);
    std::uint8_t out[8] = {};
    EXPECT_FALSE(platform::device_control(h, 0x222000, nullptr, 0, out, sizeof out));
    EXPECT_EQ(platform::last_error(), platform::error_invalid_handle);
    reg_key again;
    EXPECT_EQ(platform::reg_open(platform::reg_root, driver_registry_path, &again), platform::error_file_not_found);
    EXPECT_EQ(platform::open_device("\\\\.\\vcan0a.2"), invalid_handle);
    EXPECT_EQ(platform::last_error(), platform::error_file_not_found);
}

// With a call inside (a device's handler running), nothing is given back:
// the call and the ones after it find the state as it was.
TEST_F(Standin, AReleaseWithACallInsideLeavesEverything) {
    std::atomic<bool> inside{false}, go_on{false};
    standin::add_device("\\\\.\\slow").on(1, [&](const standin::request&) {
        inside = true;
        while (!go_on) std::this_thread::yield();
        return standin::reply{platform::error_success, {1, 2, 3, 4}};
    });
    const handle h = platform::open_device("\\\\.\\slow");
    ASSERT_NE(h, invalid_handle);
    std::uint8_t out[4] = {};
    bool answered = false;
    std::thread caller([&] { answered = platform::device_control(h, 1, nullptr, 0, out, sizeof out); });
    while (!inside) std::this_thread::yield();
    const bool released = standin::release_if_idle();
    go_on = true;
    caller.join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(answered);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(walk_and_open(), "");
    platform::close_device(h);
}

}  // namespace
}  // namespace canio::test
