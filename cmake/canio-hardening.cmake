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
  # .rsrc and .idata, which binutils makes writable, made read-only after
  # every link (cmake/canio-pe-image.py), and again with the time stamp
  # after an install's strip (canio_pe_images_after_install).
  set(canio_pe_image_tool ${PROJECT_SOURCE_DIR}/cmake/canio-pe-image.py)
  foreach(rule C_LINK_EXECUTABLE CXX_LINK_EXECUTABLE C_CREATE_SHARED_LIBRARY CXX_CREATE_SHARED_LIBRARY
               C_CREATE_SHARED_MODULE CXX_CREATE_SHARED_MODULE)
    list(APPEND CMAKE_${rule} "\"${Python3_EXECUTABLE}\" \"${canio_pe_image_tool}\" <TARGET>")
  endforeach()
elseif(CANIO_HARDENING)
  # Debian's hardening flags: canaries on every function with a local array,
  # probed stack growth, fortified libc calls where the compiler optimises
  # (glibc asks for it), format checks; relocations resolved at load and then
  # read-only; executables position-independent. Control-flow protection
  # (CET) where the compiler has it: an end-branch marker at every function
  # an indirect call may reach, and the shadow-stack mark. The C library's
  # start files carry no CET note on Debian (so the linker would drop the
  # mark): the shadow stack needs nothing of their code, so it is marked
  # for the whole file; the end-branch mark is left to what every object
  # has, and scripts/hardening-check looks for the markers themselves.
  add_compile_options(-fstack-protector-strong -fstack-clash-protection
    -Wformat -Werror=format-security
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckCCompilerFlag)
  include(CheckLinkerFlag)
  check_c_compiler_flag(-fcf-protection=full canio_have_cf_protection)
  check_linker_flag(C -Wl,-z,shstk canio_have_shstk_mark)
  if(canio_have_cf_protection)
    add_compile_options(-fcf-protection=full)
    if(canio_have_shstk_mark)
      add_link_options(-Wl,-z,shstk)
    endif()
  endif()
  include(CheckPIESupported)
  check_pie_supported()
endif()

# After the install rules (called last): the installed PE images as above,
# since strip makes .rsrc and .idata writable again and stamps the time.
function(canio_pe_images_after_install)
  if(WIN32)
    install(CODE "file(GLOB_RECURSE canio_pe_images \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\"
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\")
                  if(canio_pe_images)
                    execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${canio_pe_image_tool}\" \${canio_pe_images}
                                    COMMAND_ERROR_IS_FATAL ANY)
                  endif()" ALL_COMPONENTS)
  endif()
endfunction()
