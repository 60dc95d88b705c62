# Two instrumented builds, both off by default:
# - BRIMVALE_SANITIZE (the asan preset): AddressSanitizer with LeakSanitizer
#   and UndefinedBehaviorSanitizer over everything built here, tests included.
#   Every report ends the process with an error, so CTest sees it as a failure.
# - BRIMVALE_FUZZ (the fuzz preset, clang only): the same sanitizers plus
#   libFuzzer's coverage in our libraries, and the targets of tests/fuzz.
option(BRIMVALE_SANITIZE "Build everything with ASan, LSan and UBSan (the asan preset)" OFF)
option(BRIMVALE_FUZZ "Build the libFuzzer targets of tests/fuzz (clang; the fuzz preset)" OFF)

set(brimvale_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(BRIMVALE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BRIMVALE_FUZZ needs clang (use the fuzz preset)")
  endif()
  # clang 14 cannot assemble coroutine bodies built with both coverage and
  # the function-type check ("Cannot represent a difference across
  # sections"), so that one check stays off here.
  add_compile_options(${brimvale_sanitizers} -fsanitize=fuzzer-no-link -fno-sanitize=function)
  add_link_options(-fsanitize=address,undefined)
elseif(BRIMVALE_SANITIZE)
  add_compile_options(${brimvale_sanitizers})
  add_link_options(-fsanitize=address,undefined)
endif()
