# The libraries below Qt, as two targets both builds link: Brimvale::Sodium
# and Brimvale::Zip. Linux takes Debian's packages through pkg-config (the
# static libsodium, see below); the Windows build takes the static libraries
# of the dependency cache (scripts/windows-deps), whose private link
# dependencies pkg-config's imported targets would leave out.
if(WIN32)
  find_package(libzip CONFIG REQUIRED)
  find_library(BRIMVALE_BZIP2_LIBRARY NAMES libbz2.a bz2 REQUIRED)
  find_library(BRIMVALE_ZLIB_LIBRARY NAMES libz.a z REQUIRED)
  # libzip's package file names these targets but does not define them.
  if(NOT TARGET BZip2::BZip2)
    add_library(BZip2::BZip2 UNKNOWN IMPORTED)
    set_target_properties(BZip2::BZip2 PROPERTIES IMPORTED_LOCATION ${BRIMVALE_BZIP2_LIBRARY})
  endif()
  if(NOT TARGET ZLIB::ZLIB)
    add_library(ZLIB::ZLIB UNKNOWN IMPORTED)
    set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${BRIMVALE_ZLIB_LIBRARY})
  endif()
  add_library(brimvale_zip INTERFACE)
  target_link_libraries(brimvale_zip INTERFACE libzip::zip)
  target_compile_definitions(brimvale_zip INTERFACE ZIP_STATIC)

  find_library(BRIMVALE_SODIUM_LIBRARY NAMES libsodium.a sodium REQUIRED)
  find_path(BRIMVALE_SODIUM_INCLUDE sodium.h REQUIRED)
  add_library(brimvale_sodium INTERFACE)
  target_link_libraries(brimvale_sodium INTERFACE ${BRIMVALE_SODIUM_LIBRARY})
  target_include_directories(brimvale_sodium INTERFACE ${BRIMVALE_SODIUM_INCLUDE})
  target_compile_definitions(brimvale_sodium INTERFACE SODIUM_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED libsodium)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  add_library(brimvale_zip INTERFACE)
  target_link_libraries(brimvale_zip INTERFACE PkgConfig::LIBZIP)
  # libsodium static here too: a shared library is loaded and relocated
  # before the launcher's first line runs, and every symbol the toolkit's
  # libraries look up at that time passes it.
  find_library(BRIMVALE_SODIUM_LIBRARY NAMES libsodium.a REQUIRED HINTS ${SODIUM_LIBRARY_DIRS})
  find_package(Threads REQUIRED)
  add_library(brimvale_sodium INTERFACE)
  target_link_libraries(brimvale_sodium INTERFACE ${BRIMVALE_SODIUM_LIBRARY} Threads::Threads)
  target_include_directories(brimvale_sodium INTERFACE ${SODIUM_INCLUDE_DIRS})
endif()
add_library(Brimvale::Zip ALIAS brimvale_zip)
add_library(Brimvale::Sodium ALIAS brimvale_sodium)
