// The rules of CANIO_FAULTS: what each picks and what it answers. A rule is
// terms KEY=VALUE separated by ',', and rules are separated by ';':
//
//   request=NAME|0xCODE    the requests of the names NAME matches (as the
//                          trace names them, with or without IOCTL_CANIO_;
//                          * alone: every request) or of that code
//   open=PATH              the device opens of the paths PATH matches
//   reg_open=PATH          the registry opens of PATH, as the library passes
//                          it (the drivers' key, then each registration's name)
//   path=PATH              with request=: only requests on a handle opened
//                          with a path PATH matches
//   channel=NAME           the device paths of the instances of the channels
//                          NAME matches: with request=, as path= does; alone,
//                          the opens of those paths
//
// NAME and PATH are patterns (base/name_pattern.h: '*' any run of
// characters, '?' one, names compared as the system compares them). A
// pattern that can never match a request name or a path of its kind makes
// the rule one that cannot be read.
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
    bool any_code = false;          // request=*
    std::uint32_t code = 0;         // request= a name or code
    std::string_view name_pattern;  // request= a pattern of names ("": none)
    std::string_view path;          // open=, reg_open=, or a request's path= ("": any)
    std::string_view channel;       // channel= ("": none)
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

// The path of an open, or of the handle of a request, is one that rule `r`'s
// path=, open=, reg_open= or channel= picks.
bool path_matches(const rule& r, std::string_view path) noexcept;
// A request of `code` is one that rule `r`'s request= picks.
bool request_matches(const rule& r, std::uint32_t code) noexcept;
// The rule picks requests on some paths only (path= or channel=).
constexpr bool has_path_filter(const rule& r) noexcept { return !r.path.empty() || !r.channel.empty(); }

// Rule `r` answers the `n`-th call it matches (counting from 1).
constexpr bool answers(const rule& r, std::uint64_t n) noexcept { return r.later_too ? n >= r.first : n == r.first; }

}  // namespace canio::faults
