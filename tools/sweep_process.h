// What canio-trace sweep needs of the system to run a host: a child in a
// process group (on Windows a job) of its own with the environment it is
// given and its output in a file, looked at without waiting and ended with
// all it started; the processors; a directory of its own for the runs'
// files. One unit per system: sweep_process_posix.cpp, sweep_process_win32.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace canio_trace::sweep_process {

struct child {
    std::intptr_t process = 0;  // POSIX: the process id (its group's too); Windows: its handle
    std::intptr_t group = 0;    // Windows: the job holding it and what it starts
};

struct status {
    bool ended = false;
    bool crashed = false;  // ended by a signal, or on Windows by an unhandled exception
    std::uint32_t code = 0;  // the exit status, the signal or the exception code
    std::string name;        // crashed: "SIGSEGV", "EXCEPTION_ACCESS_VIOLATION"
};

// This process's environment, "NAME=VALUE" each.
std::vector<std::string> environment();

// Starts `argv` (argv[0] searched as the shell searches it) with exactly
// `env`, reading nothing and writing its output and errors into the file
// `output`. False with *error set when it cannot start, "not found" among
// them.
bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& output,
           child* c, std::string* error);

// Whether it has ended, without waiting: *s then holds how.
bool ended(child& c, status* s);

// Ends it and every process of its group, and waits for it.
void end_all(child& c);

// From now on an interrupt (Ctrl-C, SIGTERM, SIGHUP) only marks the sweep
// interrupted, so that it ends the runs going before it exits: they are in
// groups of their own, which the terminal's signal does not reach.
void catch_interrupts();
bool interrupted();

// The processors this process may run on (1 at least).
unsigned processors();

// A new directory for the runs' files in the user's temporary directory
// (on POSIX readable by this user only); false with *error set.
bool make_directory(std::string* path, std::string* error);
// Removes the empty directory `path`.
void remove_directory(const std::string& path);

// `path` with the name separator of the system ('/' or '\').
char separator();

}  // namespace canio_trace::sweep_process
