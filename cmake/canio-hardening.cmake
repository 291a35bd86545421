# The flags that make every build hardened and its bytes independent of
# where and when it was built; scripts/hardening-check checks the binaries
# of both releases for the hardening.

# Paths of the checkout are written as "." into debug information and
# __FILE__, so that two checkouts in different folders build the same bytes.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>")

option(CANIO_HARDENING "Build with the hardening flags (the sanitizer and fuzz presets turn them off)" ON)
if(WIN32)
  # No time stamp in the PE headers, so that the checksum follows from the
  # bytes alone; ASLR (with 64-bit entropy) and DEP, the linker's defaults,
  # asked for all the same.
  add_link_options(-Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
elseif(CANIO_HARDENING)
  # Debian's hardening flags: canaries on every function with a local array,
  # probed stack growth, fortified libc calls where the compiler optimises
  # (glibc asks for it), format checks; relocations resolved at load and then
  # read-only; executables position-independent. Not -fcf-protection: its
  # marker instruction at every function's entry would lengthen the export
  # path that bench/ measures (one branch and a jump).
  add_compile_options(-fstack-protector-strong -fstack-clash-protection
    -Wformat -Werror=format-security
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported()
endif()
