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
# Test code is compiled in units of several source files (a unit build): each file's test
# templates are instantiated and compiled once per unit instead of once per file. Files that define
# helpers under the same names as another test file of their target are compiled alone.
option(VN_UNITY_TESTS "Compile test sources in units of several files" ON)
set(VN_UNITY_EXCLUDED
    base/features/feature_registry_unittest.cc
    base/task/thread_pool_unittest.cc
    base/threading/thread_unittest.cc
    desktop/windows/crash_reporter/crash_report_metadata_unittest.cc
    desktop/windows/installer/installer_runner_unittest.cc
    desktop/windows/installer/installer_shortcut_steps_unittest.cc
    desktop/windows/installer/installer_unittest.cc
    desktop/windows/installer/ipc/ipc_receiver_unittest.cc
    desktop/windows/installer/ipc/ipc_sender_unittest.cc
    desktop/windows/installer/ipc/mailslot_writer_unittest.cc
    desktop/windows/installer/package_fetcher/downloaded_version_check_unittest.cc
    desktop/windows/installer/package_fetcher/package_fetcher_unittest.cc
    desktop/windows/installer/service/taskbar_pin_unittest.cc
    desktop/windows/installer/service/xml_reader_unittest.cc
    desktop/windows/installer/service/xml_writer_unittest.cc
    tests/backend_rollback_unittest.cc
    tests/host_ui_resources_unittest.cc)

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
      if(VN_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        get_target_property(source_dir ${target} SOURCE_DIR)
        foreach(source ${sources})
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE
                     OUTPUT_VARIABLE absolute)
          get_source_file_property(no_pch ${absolute} TARGET_DIRECTORY ${target}
                                   SKIP_PRECOMPILE_HEADERS)
          cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE path)
          if(no_pch OR path IN_LIST VN_UNITY_EXCLUDED)
            set_source_files_properties(${absolute} TARGET_DIRECTORY ${target} PROPERTIES
                                        SKIP_UNITY_BUILD_INCLUSION ON)
          endif()
        endforeach()
      endif()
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
