// canio-trace: shows a trace the library wrote (CANIO_TRACE) as a table,
// one row per export call with its arguments and the operations it made
// under it, filtered by export, request, device path or failures; passes
// the chosen lines through as JSON; checks a file, its decoded fields
// against their bytes among it; follows one as a running host appends to
// it; and shows where two sessions part (canio-trace diff).
#include <cstdio>
#include <cstring>

#include "canio_trace.h"
#include "trace_sweep.h"

namespace canio_trace {

namespace {

// main first compares the first argument with the table of subcommands and hands the rest of the
// command line to the one that matches. Otherwise it parses the options itself, answers help and
// version on the spot, and leaves everything else to show_trace. Whatever path is taken, the value
// main returns is the exit status described at the end of this text. The text is kept in one
// constant, which main prints for --help and help_text hands to callers elsewhere.
const char usage_text[] =
    CANIO_TRACE_USAGE
    "\n"
    "Shows a trace the canio library wrote (CANIO_TRACE=FILE) as a table: one row\n"
    "per export call (time since the session started, thread, the export with its\n"
    "arguments, its result and status name), under it the operations the call\n"
    "made: registry reads, device opens and closes, and each request by name with\n"
    "its decoded fields and what it answered. An output argument shows its value\n"
    "after a call that succeeded where a request answered a field of its name\n"
    "(clock=123456); a failed call shows the last error by number and name. FILE -\n"
    "reads the standard input.\n"
    "\n"
    "  --export NAME   only calls of these exports\n"
    "  --request NAME  only requests of these names, or codes (0x...)\n"
    "  --path PATH     only operations on these device paths\n"
    "  --channel NAME  only operations on the device paths of these channels'\n"
    "                  instances (\\\\.\\NAME.N, \\\\.\\NAME.init)\n"
    "  --failures      only failed operations, and calls whose result says they\n"
    "                  failed by their export's own convention; without --all,\n"
    "                  not what is no failure: the end of a registry walk\n"
    "                  (ERROR_NO_MORE_ITEMS), an optional registry value that is\n"
    "                  absent (ERROR_FILE_NOT_FOUND), reading the last error, the\n"
    "                  end of the name walk, an answer \"none\" (-1, 0 or null)\n"
    "  --all           show byte arrays whole, and those with --failures\n"
    "  --json          print the chosen export calls' lines as they are, with all\n"
    "                  their operation lines (a valid trace)\n"
    "  --check         only check the file: say where it is broken, and name each\n"
    "                  request line whose name or decoded fields disagree with its\n"
    "                  code and bytes (replay serves the bytes and never reads the\n"
    "                  fields)\n"
    "  --trace-event OUT\n"
    "                  write the chosen calls to OUT as a timeline in the Trace\n"
    "                  Event Format instead of the table: a process per session,\n"
    "                  a track per thread, each call a span with its operations\n"
    "                  nested in it in their order (the trace gives them no time\n"
    "                  of their own), failed and injected ones marked so in name\n"
    "                  and category; OUT is put in place only once whole\n"
    "  --follow        keep reading as lines are appended, as tail -F does: wait\n"
    "                  for a file not there yet, and read a truncated or\n"
    "                  replaced file from its start as a new trace\n"
    "  --version       print the version of canio-trace\n"
    "  --help          print this help\n"
    "\n"
    "Each filter may be given more than once and takes a comma-separated list: an\n"
    "operation shows when it matches any of them, and none of those with ! before\n"
    "them (--export '!get_last_error' leaves those calls out; quote the ! from the\n"
    "shell). NAME and PATH are patterns as CANIO_FAULTS takes them: * stands for\n"
    "any run of characters, ? for one, and the rest compares as the system\n"
    "compares names, without regard to ASCII case; export and request names with\n"
    "or without their canio_ and IOCTL_CANIO_ prefixes (set_bitrate finds\n"
    "IOCTL_CANIO_SET_BITRATE). A pattern that can match no export or request of\n"
    "the library's, or no device path (each starts with \\\\.\\), is bad usage.\n"
    "\n"    "A text is shown in quotes, a byte array as hex with each run of 8 or more zero\n"
    "bytes folded into (N zero bytes) and, past 32 bytes, cut after 16 bytes\n"
    "shown. The trace does not say a registry value's type: a value is shown by\n"
    "what the library asked for and got, 4 bytes asked and read as a number, data\n"
    "that ends in a zero byte and is printable before it as a text, other data\n"
    "as hex. An answer made by fault injection (CANIO_FAULTS) is marked\n"
    "(injected).\n"
    "\n"
    "canio-trace diff [--all|--brief] A B compares the first session of each file\n"
    "(either may be -): each operation of B is paired with the next one of its\n"
    "order in A as replay pairs a call with its recording (the registry walk's,\n"
    "the tick's, each device path's order). It prints nothing when they agree, as\n"
    "diff(1); else the first operation where they part, a call that differs or\n"
    "that got another outcome (success or failure, the error): both sides, then\n"
    "the decoded input fields that differ, each with A's value and B's\n"
    "(set_bitrate.second), or the raw bytes where no layout decodes them, and how\n"
    "many operations follow on each side.\n"
    "  --all           go on pairing and show every operation that differs\n"
    "  --brief         only say whether the sessions differ\n"
    "\n"
    "Exit status: 0 lines shown (--check: the file is valid and its fields agree;\n"
    "diff: the sessions agree), 1 no line matched (--check: fields that disagree;\n"
    "diff: the sessions differ), 2 bad usage, a file that could not be read or is\n"
    "broken (the line and what is wrong on standard error), or the standard output\n"
    "could not be written.\n";

// The subcommands, by their first argument: each parses its own options
// (argv[0] is its name) and returns the exit status.
struct subcommand {
    // Compared with the first argument as a whole and with regard to case: "Diff" or "dif" is not
    // taken for diff and goes on to the ordinary options.
    const char* name;
    // Gets the arguments from the subcommand's own name onward, so its options start at argv[1],
    // as in a program of its own.
    int (*run)(int argc, char** argv);
};
// A row here is enough for main to dispatch to a new subcommand. It also reserves the word: a
// trace file called diff or sweep has to be given as ./diff or ./sweep when it is the first
// argument.
constexpr subcommand subcommands[] = {
    {"diff", diff_main},
    {"sweep", sweep},
};

}  // namespace

// The array itself is visible only inside this file, so other code gets at it through this
// function. The pointer is to static storage: it stays valid for the whole run and is not to be
// freed. It does not cover sweep, whose help is a separate text.
const char* help_text() { return usage_text; }

}  // namespace canio_trace

int main(int argc, char** argv) {
    using namespace canio_trace;
    // The count is checked first because argv[1] is null when no argument was given, and strcmp
    // must not see that. For "canio-trace diff --brief A B", argc is 5 and the subcommand gets 4,
    // with "diff" as its argv[0] and "--brief" as its argv[1]. Its result is returned as it is,
    // without passing through finish here.
    if (argc > 1)
        for (const subcommand& c : subcommands)
            if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    options o;
    // Reached only when no subcommand matched, so an option that belongs to diff alone, such as
    // --brief, is never parsed here on its behalf. The short usage goes to the standard error,
    // which keeps it out of a pipe that expects a table or JSON.
    if (!parse(argc, argv, &o)) {
        std::fputs(CANIO_TRACE_USAGE "Run canio-trace --help for more.\n", stderr);
        return exit_usage;
    }
    // Tested before version, so --help wins when both are given, and neither goes on to read a
    // trace.
    if (o.help) {
        std::fputs(usage_text, stdout);
        // Printed after the main text because that text says nothing of the sweep subcommand.
        std::fputs(sweep_help, stdout);
        return finish(exit_found);
    }
    if (o.version) {
        // Both ends of the range come from the trace format's own constants, so this line follows
        // when the format moves on and needs no edit of its own.
        std::printf("canio-trace %s\nreads trace formats %d to %d\n", CANIO_TRACE_VERSION, canio::trace::oldest_read_version,
                    canio::trace::format_version);
        return finish(exit_found);
    }
    return show_trace(o);
}
