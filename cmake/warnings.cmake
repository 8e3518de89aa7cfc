option(VN_WERROR "Treat warnings in the project's own code as errors" ON)

# Compile settings of the project's own code (third-party code is built without them).
add_library(vn_defaults INTERFACE)
# Windows Vista is the oldest Windows the shipping binaries load on: the headers declare nothing newer,
# so a later function can only be reached through a run-time lookup with a fallback.
target_compile_definitions(vn_defaults INTERFACE
  UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0600 WINVER=0x0600 NTDDI_VERSION=0x06000000)
target_compile_options(vn_defaults INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers -Werror=return-type>
  $<$<COMPILE_LANGUAGE:CXX>:$<$<BOOL:${VN_WERROR}>:-Werror>>)
target_include_directories(vn_defaults INTERFACE ${CMAKE_SOURCE_DIR})
