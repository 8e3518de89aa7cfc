# Most of the compile time of a translation unit goes into <windows.h>, the standard library and, in
# tests, GoogleTest. They are compiled once per build into a precompiled header that every target of
# the project reuses: one for the product's code (cmake/pch/product_headers.h) and one for the tests
# (cmake/pch/test_headers.h; tests are built with other optimisation settings, and a precompiled header
# serves only units built with its own settings).
#
# vn_finish_targets() goes last in the top-level CMakeLists.txt: it gives every target of the
# project below it the header that fits, and the test code (every target that links GoogleTest) the
# test compile options. Third-party code keeps its own settings and is left alone; so
# is a source that must include something before <windows.h> (SKIP_PRECOMPILE_HEADERS on the file).
option(VN_PRECOMPILED_HEADERS "Compile the system and test-framework headers once per build" ON)

# vn_pch_host(<name> <header> [<libraries>...]): the target whose precompiled <header> others reuse.
function(vn_pch_host name header)
  add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/anchor.cc)
  target_link_libraries(${name} PRIVATE vn_defaults ${ARGN})
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/${header})
endfunction()

function(vn_finish_targets_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^vn_pch_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cc$")
    if(NOT sources)
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    set(test_code OFF)
    foreach(framework gtest gmock gtest_main)
      if(libraries AND framework IN_LIST libraries)
        set(test_code ON)
      endif()
    endforeach()
    if(test_code)
      target_compile_options(${target} PRIVATE ${VN_TEST_COMPILE_OPTIONS})
    endif()
    if(NOT VN_PRECOMPILED_HEADERS)
      continue()
    elseif(test_code)
      target_precompile_headers(${target} REUSE_FROM vn_pch_tests)
    else()
      target_precompile_headers(${target} REUSE_FROM vn_pch_product)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    if(subdirectory MATCHES "^${CMAKE_SOURCE_DIR}/" AND
       NOT subdirectory MATCHES "^${CMAKE_SOURCE_DIR}/third_party(/|$)")
      vn_finish_targets_in(${subdirectory})
    endif()
  endforeach()
endfunction()

function(vn_finish_targets)
  if(VN_PRECOMPILED_HEADERS)
    vn_pch_host(vn_pch_product product_headers.h)
  endif()
  if(VN_PRECOMPILED_HEADERS AND VN_BUILD_TESTS)
    vn_pch_host(vn_pch_tests test_headers.h gmock)
    target_compile_options(vn_pch_tests PRIVATE ${VN_TEST_COMPILE_OPTIONS})
  endif()
  vn_finish_targets_in(${CMAKE_SOURCE_DIR})
endfunction()
