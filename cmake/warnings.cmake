option(VN_WERROR "Treat warnings in the project's own code as errors" ON)

# Compile settings of the project's own code (third-party code is built without them).
add_library(vn_defaults INTERFACE)
target_compile_definitions(vn_defaults INTERFACE
  UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601 NTDDI_VERSION=0x06010000)
target_compile_options(vn_defaults INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers -Werror=return-type>
  $<$<COMPILE_LANGUAGE:CXX>:$<$<BOOL:${VN_WERROR}>:-Werror>>)
target_include_directories(vn_defaults INTERFACE ${CMAKE_SOURCE_DIR})
