# The sample browser package, made at build time so that the installation tests run every step
# against real files: bin/testdata/sample_package/ (the unpacked package with the Varnu host,
# signed) and bin/testdata/sample_components/ (component installers, signed and not). What it holds
# is listed in data/sample_package/make_sample_package.sh.

# Stands in for the installer helpers and component installers: records its command line and does
# what the installer relies on. The package's browser is the GUI stand-in test_gui_browser
# (launcher_scenarios.cmake), started by the real launcher.
add_executable(test_stand_in_program data/stand_in_program_main.cc)
target_link_libraries(test_stand_in_program PRIVATE vn_defaults base vn_test_start)
target_link_options(test_stand_in_program PRIVATE -municode)

set(sample_sources_dir ${CMAKE_CURRENT_SOURCE_DIR}/data/sample_package)
file(GLOB_RECURSE sample_sources CONFIGURE_DEPENDS ${sample_sources_dir}/*)
set(sample_files_list ${CMAKE_BINARY_DIR}/bin/testdata/sample_package/files_list)
add_custom_command(OUTPUT ${sample_files_list}
  COMMAND bash ${sample_sources_dir}/make_sample_package.sh ${CMAKE_BINARY_DIR}/bin/testdata
          $<TARGET_FILE:host_varnu> $<TARGET_FILE:palvert> $<TARGET_FILE:test_stand_in_program>
          ${VN_TEST_CERTIFICATES_DIR} $<TARGET_FILE:launcher> $<TARGET_FILE:test_gui_browser>
  DEPENDS ${sample_sources} ${CMAKE_CURRENT_SOURCE_DIR}/data/signing/edit_signature.py
          ${VN_TEST_CERTIFICATES} host_varnu palvert test_stand_in_program launcher test_gui_browser
          $<TARGET_FILE:host_varnu> $<TARGET_FILE:palvert> $<TARGET_FILE:test_stand_in_program>
          $<TARGET_FILE:launcher> $<TARGET_FILE:test_gui_browser>
  COMMENT "Making the sample browser package")
add_custom_target(test_sample_package ALL DEPENDS ${sample_files_list})

vn_test(sample_package_check
  SOURCES sample_package_unittest.cc ${VN_TEST_BRANDING_RC}
  DEPS signature_verifier base_test_support
  DATA_DEPS test_sample_package test_add_trusted_root)

# The sample package as the payload of the Varnu host: bin/testdata/full_installer/installer.exe
# with palvert.dll beside it and the package's archive (package.7z), for the silent installations.
set(full_installer_dir ${CMAKE_BINARY_DIR}/bin/testdata/full_installer)
set(append_payload ${CMAKE_SOURCE_DIR}/desktop/windows/installer/package_fetcher/testdata/append_payload.py)
add_custom_command(OUTPUT ${full_installer_dir}/installer.exe
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/data/full_installer/make_full_installer.sh
          ${CMAKE_BINARY_DIR}/bin/testdata/sample_package $<TARGET_FILE:host_varnu>
          $<TARGET_FILE:palvert> ${append_payload} ${full_installer_dir}
  DEPENDS ${sample_files_list} ${CMAKE_CURRENT_SOURCE_DIR}/data/full_installer/make_full_installer.sh
          ${append_payload} host_varnu palvert $<TARGET_FILE:host_varnu> $<TARGET_FILE:palvert>
  COMMENT "Making the full installer of the sample package")
add_custom_target(test_full_installer ALL DEPENDS ${full_installer_dir}/installer.exe)
