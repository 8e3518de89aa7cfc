# GoogleTest built with the MinGW compiler; every test binary runs under Wine through tools/wine_run.sh,
# inside the private prefix that the "wine" fixture creates once per run.
enable_testing()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine_run.sh ${CMAKE_BINARY_DIR})

set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_test(NAME wine.setup COMMAND ${CMAKE_SOURCE_DIR}/tools/wine_env.sh start ${CMAKE_BINARY_DIR})
add_test(NAME wine.cleanup COMMAND ${CMAKE_SOURCE_DIR}/tools/wine_env.sh stop ${CMAKE_BINARY_DIR})
set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.cleanup PROPERTIES FIXTURES_CLEANUP wine)

# A small disk that fills up at once (tools/full_disk.sh), as drive K: of the prefix. Tests that use
# it: vn_full_disk_test(<name>) after vn_test(<name> ...).
add_test(NAME full_disk.setup COMMAND ${CMAKE_SOURCE_DIR}/tools/full_disk.sh mount ${CMAKE_BINARY_DIR})
add_test(NAME full_disk.cleanup COMMAND ${CMAKE_SOURCE_DIR}/tools/full_disk.sh unmount ${CMAKE_BINARY_DIR})
set_tests_properties(full_disk.setup PROPERTIES FIXTURES_SETUP full_disk FIXTURES_REQUIRED wine)
set_tests_properties(full_disk.cleanup PROPERTIES FIXTURES_CLEANUP full_disk)
function(vn_full_disk_test name)
  # Where no drive could be mounted the tests skip, and CTest says so instead of "Passed".
  vn_test_properties(${name} FIXTURES_REQUIRED full_disk RESOURCE_LOCK full_disk
    ENVIRONMENT VN_TEST_FULL_DISK=K: SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# Test binaries that read the branding carry the Varnu edition's as their own TXT 133, like a host does:
# add ${VN_TEST_BRANDING_RC} to their sources.
set(VN_TEST_BRANDING_RC ${CMAKE_BINARY_DIR}/test_branding.rc)
file(CONFIGURE OUTPUT ${VN_TEST_BRANDING_RC} CONTENT "133 TXT \"${CMAKE_SOURCE_DIR}/host/branding/varnu.json\"\n" @ONLY)

# Test code is built for a quick build rather than quick code: its run time goes into starting Wine
# processes, not into its own instructions. (Set on every target that links GoogleTest; the code under
# test keeps the build's own settings.)
set(VN_TEST_COMPILE_OPTIONS -O0)

# Every test entry has a time limit that only a hang reaches: several times what the entry takes on a
# busy two-core machine. Entries that wait on something slower (Wine writing minidumps, say) say how
# long with TIMEOUT.
set(VN_TEST_TIMEOUT 600)

# vn_test(<name> SOURCES <files...> [DEPS <libs...>] [DATA_DEPS <targets...>] [HTTP_SERVER]
#         [SHARDS <n>] [TIMEOUT <seconds>])
# One test binary, run by CTest. DATA_DEPS are targets the test starts or reads (built before the test
# binary so the test finds them beside itself in bin/). HTTP_SERVER runs the binary beside a loopback
# server of its own (tests/http_test_server.py; link test_http_server). SHARDS splits a long binary into
# <n> CTest entries <name>.<i> (GoogleTest's own sharding), each a share of its tests, so that no entry
# runs long; the shares of one binary never run at once (the lock <name>), as its tests were written to
# run one after the other. Each entry has its name in VN_TEST_ENTRY (tools/wine_run.sh names the
# entries it runs again with it). Set further properties with vn_test_properties(<name> ...).
function(vn_test name)
  cmake_parse_arguments(T "HTTP_SERVER" "SHARDS;TIMEOUT" "SOURCES;DEPS;DATA_DEPS" ${ARGN})
  if(VN_TEST_BRANDING_RC IN_LIST T_SOURCES)
    set_source_files_properties(${VN_TEST_BRANDING_RC} PROPERTIES
      OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/host/branding/varnu.json)
  endif()
  add_executable(${name} ${T_SOURCES})
  # vn_test_log_errors: the errors logged in the test process show in the test's output;
  # vn_test_start: the test's own starts (base/test/start_process.h).
  target_link_libraries(${name} PRIVATE vn_defaults ${T_DEPS} vn_test_log_errors vn_test_start
                        gmock gtest_main)
  if(T_DATA_DEPS)
    add_dependencies(${name} ${T_DATA_DEPS})
  endif()
  if(T_HTTP_SERVER)
    set(command python3 ${CMAKE_SOURCE_DIR}/tests/http_test_server.py --run --
      ${CMAKE_SOURCE_DIR}/tools/wine_run.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:${name}> --gtest_color=no)
  else()
    set(command ${name} --gtest_color=no)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${VN_TEST_TIMEOUT})
  endif()
  if(T_SHARDS)
    set(entries "")
    math(EXPR last "${T_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}.${i} COMMAND ${command})
      # The shares start before the single entries (COST): one after the other, they are the
      # longest chain of a run.
      set_tests_properties(${name}.${i} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i};VN_TEST_ENTRY=${name}.${i}"
        RESOURCE_LOCK ${name} COST 100)
      list(APPEND entries ${name}.${i})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT VN_TEST_ENTRY=${name})
    set(entries ${name})
  endif()
  set_tests_properties(${entries} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${T_TIMEOUT})
  set_property(GLOBAL PROPERTY vn_test_entries_${name} ${entries})
endfunction()

# vn_test_version_definitions(<target>): the build's version numbers, for tests that check what the
# programs they run report or write.
function(vn_test_version_definitions target)
  target_compile_definitions(${target} PRIVATE
    VN_BASE_MAJOR_VERSION=${VN_BASE_MAJOR_VERSION}
    VN_ENGINE_VERSION="${VN_ENGINE_VERSION}"
    VN_VERSION_BUILD=${VN_VERSION_BUILD}
    VN_VERSION_PATCH=${VN_VERSION_PATCH})
endfunction()

# vn_test_properties(<name> <property> <value>...): sets properties of every CTest entry of the test
# binary <name>. RESOURCE_LOCK, ENVIRONMENT and FIXTURES_REQUIRED add to what the entries have (the
# shares of a sharded binary keep their GoogleTest variables) and take the values up to the next
# property's name (upper case, no "="); every other property takes one value.
function(vn_test_properties name)
  get_property(entries GLOBAL PROPERTY vn_test_entries_${name})
  if(NOT entries)
    message(FATAL_ERROR "vn_test_properties: ${name} is not a vn_test")
  endif()
  set(appended "")
  set(other "")
  set(current "")
  foreach(arg ${ARGN})
    if(arg MATCHES "^(RESOURCE_LOCK|ENVIRONMENT|FIXTURES_REQUIRED)$")
      set(current ${arg})
    elseif(current AND arg MATCHES "^[A-Z][A-Z0-9_]*$")
      set(current "")
      list(APPEND other ${arg})
    elseif(current)
      list(APPEND appended_${current} ${arg})
      list(APPEND appended ${current})
    else()
      list(APPEND other ${arg})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES appended)
  foreach(entry ${entries})
    foreach(property ${appended})
      set_property(TEST ${entry} APPEND PROPERTY ${property} ${appended_${property}})
    endforeach()
    if(other)
      set_tests_properties(${entry} PROPERTIES ${other})
    endif()
  endforeach()
endfunction()

# The shipping 32-bit binaries, when their build folder is known (tools/build.sh passes it).
set(VN_I686_BUILD_DIR "" CACHE PATH "Build folder of the i686 target, checked by the tests")
if(VN_I686_BUILD_DIR)
  # Brings that folder up to date first (seconds when tools/build.sh built it; tools/test.sh leaves
  # the whole 32-bit build to it, so that it overlaps the first tests). A limit for a hang only.
  # It starts first (COST), and at a lower priority: the tests beside it mostly wait on Wine and
  # want the processor only now and then, and the build takes what they leave.
  add_test(NAME i686_build COMMAND nice -n 10 ${CMAKE_COMMAND} --build ${VN_I686_BUILD_DIR})
  set_tests_properties(i686_build PROPERTIES FIXTURES_SETUP i686_build TIMEOUT 3600 COST 1000)
  add_test(NAME i686_binaries COMMAND ${CMAKE_SOURCE_DIR}/tools/check_i686.sh ${VN_I686_BUILD_DIR})
  # They load on Vista and import nothing a folder could stand in for.
  add_test(NAME i686_windows_imports COMMAND ${CMAKE_SOURCE_DIR}/tools/check_windows_imports.sh
    --known-dlls ${CMAKE_SOURCE_DIR}/tools/known_dlls_0600.txt 0x0600
    ${VN_I686_BUILD_DIR}/bin/palvert.dll
    ${VN_I686_BUILD_DIR}/bin/editions/varnu/installer.exe
    ${VN_I686_BUILD_DIR}/bin/editions/quietbay/installer.exe)
  # The legacy installer and its host load on Windows XP SP3 (0x0501: no SRW locks, condition
  # variables, GetTickCount64 or bcrypt) and import only libraries that every Windows from XP on
  # takes from its system folder.
  add_test(NAME i686_legacy_windows_imports COMMAND ${CMAKE_SOURCE_DIR}/tools/check_windows_imports.sh
    --known-dlls ${CMAKE_SOURCE_DIR}/tools/known_dlls_0501.txt 0x0501
    ${VN_I686_BUILD_DIR}/bin/editions/legacy/brenlo.dll
    ${VN_I686_BUILD_DIR}/bin/editions/legacy/legacy_installer.exe)
  set_tests_properties(i686_binaries i686_windows_imports i686_legacy_windows_imports PROPERTIES
                       FIXTURES_REQUIRED i686_build)
endif()
# The check of the build settings, each case a run of it on this build's settings with one changed:
# <name>=<setting>=<value>=<what it must say, or "ok">.
set(vn_settings "")
foreach(n VN_BASE_MAJOR_VERSION VN_VERSION_BUILD VN_VERSION_PATCH VN_ENGINE_VERSION VN_STREAM_ID
          VN_BUILD_TIMESTAMP VN_BUILD_NUMBER VN_BUILD_REVISION)
  list(APPEND vn_settings -D${n}=${${n}})
endforeach()
foreach(c
    "major_zero=VN_BASE_MAJOR_VERSION=0=VN_BASE_MAJOR_VERSION must be a positive integer"
    "major_negative=VN_BASE_MAJOR_VERSION=-1=VN_BASE_MAJOR_VERSION must be a positive integer"
    "major_octal=VN_BASE_MAJOR_VERSION=010=VN_BASE_MAJOR_VERSION must be a positive integer"
    "major_one=VN_BASE_MAJOR_VERSION=1=ok"
    "build_zero=VN_VERSION_BUILD=0=ok"
    "build_octal=VN_VERSION_BUILD=010=VN_VERSION_BUILD must be a non-negative integer"
    "build_number_negative=VN_BUILD_NUMBER=-1=ok"
    "package_server_base=VN_INTERNAL_PACKAGE_SERVER_BASE=https://dev.example/packages/=ok"
    "package_server_with_stream=VN_INTERNAL_PACKAGE_SERVER_BASE=https://dev.example/netinstaller/Nightly=VN_INTERNAL_PACKAGE_SERVER_BASE must be an http"
    "package_server_not_http=VN_INTERNAL_PACKAGE_SERVER_BASE=ftp://dev.example/=VN_INTERNAL_PACKAGE_SERVER_BASE must be an http")
  string(REPLACE "=" ";" c "${c}")
  list(GET c 0 name)
  list(GET c 1 setting)
  list(GET c 2 value)
  list(GET c 3 expected)
  add_test(NAME build_settings.${name} COMMAND ${CMAKE_COMMAND} ${vn_settings} -D${setting}=${value}
    -P ${CMAKE_SOURCE_DIR}/cmake/check_build_settings.cmake)
  if(NOT expected STREQUAL "ok")
    # The message comes only with the configure error, and names the reason.
    set_tests_properties(build_settings.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")
  endif()
endforeach()

# tools/build.sh and tools/test.sh, run in a copy of the tools folder with stand-ins for the build.
add_test(NAME build_scripts COMMAND ${CMAKE_SOURCE_DIR}/tools/build_scripts_test.sh)
# The list of entries that tools/wine_run.sh ran again, written by entries that finish at once.
add_test(NAME rerun_records COMMAND ${CMAKE_SOURCE_DIR}/tools/wine_rerun_record_test.sh)
# Each entry that runs Windows programs carries its own name for tools/wine_run.sh.
add_test(NAME test_entry_names COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/check_test_entries.py
                                       ${CMAKE_BINARY_DIR})
# That check, on a small project of entries with and without their names.
add_test(NAME test_entry_names_check COMMAND ${CMAKE_SOURCE_DIR}/tools/check_test_entries_test.sh)
# The toolchains' release flags, in a new build folder and in one configured before they were set.
add_test(NAME release_flags COMMAND ${CMAKE_SOURCE_DIR}/tools/release_flags_test.sh)

# The import check itself, on small libraries with deliberate imports.
add_test(NAME windows_imports_check COMMAND ${CMAKE_SOURCE_DIR}/tools/check_windows_imports_test.sh)
# The import checks read MinGW's headers once per level and keep what they learnt in the build folder:
# set VN_IMPORT_CHECK_ENVIRONMENT as the ENVIRONMENT of each.
set(VN_IMPORT_CHECK_ENVIRONMENT VN_IMPORT_CHECK_CACHE=${CMAKE_BINARY_DIR}/import_check_cache)
set_tests_properties(windows_imports_check PROPERTIES ENVIRONMENT ${VN_IMPORT_CHECK_ENVIRONMENT})
if(VN_I686_BUILD_DIR)
  set_tests_properties(i686_windows_imports i686_legacy_windows_imports PROPERTIES
    ENVIRONMENT ${VN_IMPORT_CHECK_ENVIRONMENT})
endif()
