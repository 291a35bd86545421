// canio.dll links no C++ runtime. Of it, the standard headers' inline code
// calls only the function that reports an out-of-range position
// (std::string_view::substr), where a check that cannot fail is left
// in; with exceptions off such a report ends the process, as an exception
// with no handler would, so it is defined here as exactly that. Anything
// else of the runtime that a unit comes to use fails the DLL's link.
namespace std {

// The C++ library's own name, which its headers call.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { __builtin_trap(); }

}  // namespace std
