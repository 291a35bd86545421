// The rules of CANIO_FAULTS: what each picks and what it answers. A rule is
// terms KEY=VALUE separated by ',', and rules are separated by ';':
//
//   request=NAME|0xCODE|*  the requests of that name (as the trace names them,
//                          with or without IOCTL_CANIO_, any case) or code
//   open=PATH              the device opens of PATH ('*' matches any run of
//                          characters; names compare as the system's do)
//   reg_open=PATH          the registry opens of PATH, as the library passes
//                          it (the drivers' key, then each registration's name)
//   path=PATH              with request=: only requests on a handle opened
//                          with a path PATH matches
//   nth=N|every, from=N    which of the calls the rule matches it answers:
//                          the N-th, every one, or the N-th and every later
//                          one (neither: every one)
//   error=E                the system error of the answer, a number or a
//                          name (ERROR_GEN_FAILURE)
//
// Values hold no ',' or ';', and spaces around keys and values are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/containers.h"

namespace canio::faults {

inline constexpr std::size_t max_rules = 32;
inline constexpr std::size_t max_rules_text = 4096;

enum class call_kind : std::uint8_t { request, open, reg_open };

struct rule {
    std::string_view text;  // the rule as written, for messages
    call_kind kind = call_kind::request;
    bool any_code = false;    // request=*
    std::uint32_t code = 0;   // request=
    std::string_view path;    // open=, reg_open=, or a request's path= ("": any)
    std::uint64_t first = 1;  // the first of its matched calls the rule answers, from 1
    bool later_too = true;    // and every one after it
    std::uint32_t error = 0;
};

struct rule_set {
    rule rules[max_rules];
    std::size_t count = 0;
    bool any_path_filter = false;  // a request rule has path=
};

using message = base::fixed_text<768>;

// Reads the rules of `text` into `out`, whose views point into `text`. False
// with the reason in `why`, naming the first rule that cannot be read.
// Request names are looked up in the request catalogue, which is complete
// once the library has loaded.
bool read_rules(std::string_view text, rule_set* out, message& why) noexcept;

// `path` is one that `pattern` matches: '*' stands for any run of
// characters, and the rest compares as the system compares names.
bool path_matches(std::string_view pattern, std::string_view path) noexcept;

// Rule `r` answers the `n`-th call it matches (counting from 1).
constexpr bool answers(const rule& r, std::uint64_t n) noexcept { return r.later_too ? n >= r.first : n == r.first; }

}  // namespace canio::faults
