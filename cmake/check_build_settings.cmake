# Checks the build settings of ProductInfo (cmake/build_settings.cmake). Included by the configure step;
# also runs on its own, as the tests do: cmake -DVN_BASE_MAJOR_VERSION=... -P check_build_settings.cmake.

if(NOT VN_STREAM_ID MATCHES "^[1-4]$")
  message(FATAL_ERROR "VN_STREAM_ID must be 1, 2, 3 or 4")
endif()
if(NOT VN_ENGINE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VN_ENGINE_VERSION must be four numbers joined by '.'")
endif()
if(NOT VN_BUILD_TIMESTAMP MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_[0-9][0-9][0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "VN_BUILD_TIMESTAMP must read YYYYMMDD_hhmmss")
endif()
# Numbers are compiled in as C literals: no leading zero, which would make them octal.
if(NOT VN_BASE_MAJOR_VERSION MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "VN_BASE_MAJOR_VERSION must be a positive integer")
endif()
foreach(n VN_VERSION_BUILD VN_VERSION_PATCH VN_BUILD_REVISION)
  if(NOT ${n} MATCHES "^(0|[1-9][0-9]*)$")
    message(FATAL_ERROR "${n} must be a non-negative integer")
  endif()
endforeach()
if(NOT VN_BUILD_NUMBER MATCHES "^(0|-?[1-9][0-9]*)$")
  message(FATAL_ERROR "VN_BUILD_NUMBER must be an integer")
endif()
