# Test files of the payload reader and the unpacker, made at build time into bin/testdata/package/:
# 7z archives made by 7-Zip (make_archive_fixtures.py) and signed executables carrying a package
# (make_payload_fixtures.sh, from the signing fixtures' programs and certificates).
find_program(VN_7ZZ 7zz REQUIRED DOC "7-Zip, makes the test archives (tools/setup.sh installs it)")
set(package_data ${CMAKE_BINARY_DIR}/bin/testdata/package)
set(here ${CMAKE_CURRENT_SOURCE_DIR}/testdata)

add_custom_command(
  OUTPUT ${package_data}/archives/lzma2_solid.7z
  COMMAND python3 ${here}/make_archive_fixtures.py ${package_data}/archives ${VN_7ZZ}
          ${CMAKE_BINARY_DIR}/bin/testdata/signing/pe32_unsigned.exe
  DEPENDS ${here}/make_archive_fixtures.py test_signed_programs
  COMMENT "Making the 7z test archives with 7zz"
  VERBATIM)

set(signed_package ${package_data}/signed/package_inside_pe32plus.exe)
add_custom_command(
  OUTPUT ${signed_package}
  COMMAND bash ${here}/make_payload_fixtures.sh ${CMAKE_BINARY_DIR}/test_certificates
          ${CMAKE_BINARY_DIR}/bin/testdata/signing ${package_data}/signed ${VN_7ZZ}
  DEPENDS ${here}/make_payload_fixtures.sh ${here}/append_payload.py test_signed_programs
  COMMENT "Signing executables that carry a package"
  VERBATIM)

add_custom_target(package_unpacker_fixtures
  DEPENDS ${package_data}/archives/lzma2_solid.7z ${signed_package})
add_dependencies(package_unpacker_fixtures test_signed_programs)

# The full installers the package fetch tests download (make_full_installer_fixtures.sh).
set(full_installer ${package_data}/full_installer/full_installer_signed.exe)
add_custom_command(
  OUTPUT ${full_installer}
  COMMAND bash ${here}/make_full_installer_fixtures.sh ${package_data}/full_installer
          $<TARGET_FILE:test_stand_in_program> ${CMAKE_BINARY_DIR}/test_certificates ${VN_7ZZ} ${here}
  DEPENDS ${here}/make_full_installer_fixtures.sh ${here}/append_payload.py test_signed_programs
          test_stand_in_program $<TARGET_FILE:test_stand_in_program>
  COMMENT "Making the full installers of the package fetch tests"
  VERBATIM)
add_custom_target(package_fetch_fixtures DEPENDS ${full_installer})
