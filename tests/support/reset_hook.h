// Lets each test file register how to reset the process-wide state of the
// unit it tests, so that every test starts from the state at load.
#pragma once

namespace canio::test {

struct reset_hook {
    explicit reset_hook(void (*reset)());
};

// Runs every registered reset (the fixture calls it before and after a test).
void run_reset_hooks();

}  // namespace canio::test
