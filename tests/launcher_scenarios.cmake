# The launcher's tests that run real programs: launcher.exe against installed folders, and the update
# work against signed and unsigned stand-ins.

# Stands in for the browser that the launcher starts and waits for.
add_executable(test_gui_browser WIN32 data/gui_browser_main.cc)
target_link_libraries(test_gui_browser PRIVATE vn_defaults base)
target_link_options(test_gui_browser PRIVATE -municode)

# The stand-in program (data/stand_in_program_main.cc) as a downloaded installer or autoupdate
# client: signed by the expected signer, and by another publisher.
set(launcher_testdata ${CMAKE_BINARY_DIR}/bin/testdata/launcher)
add_custom_command(
  OUTPUT ${launcher_testdata}/signed_stand_in.exe ${launcher_testdata}/other_signer_stand_in.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${launcher_testdata}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${launcher_testdata}/signed_stand_in.exe
          ${launcher_testdata}/other_signer_stand_in.exe
  COMMAND osslsigncode sign -certs ${VN_TEST_CERTIFICATES_DIR}/expected_signer.pem
          -key ${VN_TEST_CERTIFICATES_DIR}/expected_signer.key -h sha256
          -in $<TARGET_FILE:test_stand_in_program> -out ${launcher_testdata}/signed_stand_in.exe
  COMMAND osslsigncode sign -certs ${VN_TEST_CERTIFICATES_DIR}/other_signer.pem
          -key ${VN_TEST_CERTIFICATES_DIR}/other_signer.key -h sha256
          -in $<TARGET_FILE:test_stand_in_program> -out ${launcher_testdata}/other_signer_stand_in.exe
  DEPENDS test_stand_in_program $<TARGET_FILE:test_stand_in_program> ${VN_TEST_CERTIFICATES}
  COMMENT "Signing the launcher's test stand-ins")
add_custom_target(test_launcher_signed_programs ALL
  DEPENDS ${launcher_testdata}/signed_stand_in.exe ${launcher_testdata}/other_signer_stand_in.exe)

# The update work in the test process: the folder states of a ready update, the new client.
vn_test(launcher_update_unittests
  SOURCES
    launcher_update_unittest.cc
    launcher_test_util.cc
    ${VN_TEST_BRANDING_RC}
  DEPS launcher_core base_test_support
  DATA_DEPS test_launcher_signed_programs test_stand_in_program test_add_trusted_root)
target_compile_definitions(launcher_update_unittests PRIVATE
  "VN_OPENER_TAG_SALT=\"${VN_OPENER_TAG_SALT}\"")

# launcher.exe started as shortcuts, associations and the scheduled task start it.
# Imports the launcher's Windows libraries and nothing more (the control of the planting test).
add_executable(test_known_imports WIN32 data/known_imports_main.cc)
target_link_libraries(test_known_imports PRIVATE vn_defaults advapi32 ole32 oleaut32 shell32 shlwapi
  user32)
target_link_options(test_known_imports PRIVATE -municode)

# No library planted beside it runs.
vn_test(launcher_scenarios
  SOURCES
    dll_planting.cc
    launcher_planting_unittest.cc
    launcher_scenarios_unittest.cc
    launcher_test_util.cc
    scenario_util.cc
    ${VN_TEST_BRANDING_RC}
  DEPS launcher_core base_test_support
  DATA_DEPS launcher launcher_quietbay test_gui_browser test_launcher_signed_programs
    test_stand_in_program test_add_trusted_root test_planted_library test_library_loader test_known_imports
  SHARDS 2)
vn_test_version_definitions(launcher_scenarios)
target_compile_definitions(launcher_scenarios PRIVATE
  "VN_OPENER_TAG_SALT=\"${VN_OPENER_TAG_SALT}\"")
# "setscheduledtaskenabled" and the scheduled run change a real task of the prefix.
# Another test makes every "launcher.exe" of the prefix see Windows 7 for a while. The planting tests
# of this binary, host_scenarios and legacy_installer_scenarios set and delete the library load order
# of programs of the same names (the control loader among them) under Wine's AppDefaults.
vn_test_properties(launcher_scenarios RESOURCE_LOCK task_scheduler launcher_windows_version dll_planting)
