// canio-trace sweep: runs a host once traced, then once for each operation
// a fault rule can fail with the rule that fails exactly it, and says which
// runs crashed, hung or left channel instances open.
#pragma once

namespace canio_trace {

// Its part of canio-trace's --help.
extern const char sweep_help[];

// canio-trace sweep [OPTION]... -- COMMAND [ARG]...: argv[0] is "sweep".
// Returns the exit status: 0 every point clean, 1 any not, 2 its own errors.
int sweep(int argc, char** argv);

}  // namespace canio_trace
