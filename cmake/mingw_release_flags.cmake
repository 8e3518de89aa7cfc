# Release flags of every MinGW toolchain of the build.
# -O2: -O3 costs a third more compile time and gains nothing measurable in an installer. (Cache
# entries: the compiler's own defaults would be appended to a *_INIT value.)
# A folder configured before keeps CMake's own default for GCC (-O3) in its cache, which a cache
# default does not replace: an entry with CMake's help text was never set by hand, and is replaced.
foreach(vn_lang C CXX)
  get_property(vn_help CACHE CMAKE_${vn_lang}_FLAGS_RELEASE PROPERTY HELPSTRING)
  if(vn_help MATCHES "compiler during RELEASE builds\\.$")
    unset(CMAKE_${vn_lang}_FLAGS_RELEASE CACHE)
  endif()
endforeach()
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags used by the C compiler in release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags used by the C++ compiler in release builds")
