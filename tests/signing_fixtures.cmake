# Signed test programs, made at build time: openssl makes a test root and code-signing certificates
# (one named as the Varnu branding's "expected_signer"), osslsigncode signs small 32- and 64-bit
# programs with them, and data/signing/edit_signature.py makes the signatures no signing tool makes.
# tools/wine_env.sh adds the test root to the test prefix's Root store with test_add_trusted_root.

set(vn_varnu_branding ${CMAKE_SOURCE_DIR}/host/branding/varnu.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vn_varnu_branding})
file(READ ${vn_varnu_branding} vn_varnu_branding_text)
string(JSON VN_TEST_EXPECTED_SIGNER GET "${vn_varnu_branding_text}" expected_signer)

set(signing_scripts ${CMAKE_CURRENT_SOURCE_DIR}/data/signing)
# Keys stay out of bin/; tools/wine_env.sh reads test_root.cer from here.
set(VN_TEST_CERTIFICATES_DIR ${CMAKE_BINARY_DIR}/test_certificates)
set(VN_TEST_CERTIFICATES)
foreach(name test_root expected_signer case_signer other_signer untrusted_signer)
  list(APPEND VN_TEST_CERTIFICATES ${VN_TEST_CERTIFICATES_DIR}/${name}.pem
                                   ${VN_TEST_CERTIFICATES_DIR}/${name}.key)
endforeach()
list(APPEND VN_TEST_CERTIFICATES ${VN_TEST_CERTIFICATES_DIR}/test_root.cer
                                 ${VN_TEST_CERTIFICATES_DIR}/untrusted_signer_chain.pem)
add_custom_command(OUTPUT ${VN_TEST_CERTIFICATES}
  COMMAND bash ${signing_scripts}/make_test_certificates.sh ${VN_TEST_CERTIFICATES_DIR}
          "${VN_TEST_EXPECTED_SIGNER}"
  DEPENDS ${signing_scripts}/make_test_certificates.sh
  COMMENT "Making the test certificates")
add_custom_target(test_certificates DEPENDS ${VN_TEST_CERTIFICATES})

# The small programs, one per bitness whatever this build's own is.
set(tiny_programs)
foreach(triple i686-w64-mingw32 x86_64-w64-mingw32)
  set(tiny ${CMAKE_CURRENT_BINARY_DIR}/tiny_program_${triple}.exe)
  add_custom_command(OUTPUT ${tiny}
    COMMAND ${triple}-windres ${signing_scripts}/tiny_program.rc -O coff
            -o ${CMAKE_CURRENT_BINARY_DIR}/tiny_program_${triple}.res.o
    COMMAND ${triple}-gcc-posix -s -o ${tiny} ${signing_scripts}/tiny_program.c
            ${CMAKE_CURRENT_BINARY_DIR}/tiny_program_${triple}.res.o
    DEPENDS ${signing_scripts}/tiny_program.c ${signing_scripts}/tiny_program.rc
    COMMENT "Building a small ${triple} program to sign")
  list(APPEND tiny_programs ${tiny})
endforeach()
list(GET tiny_programs 0 tiny_pe32)
list(GET tiny_programs 1 tiny_pe32plus)

set(VN_SIGNED_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/bin/testdata/signing)
set(signed_programs)
foreach(name pe32plus_unsigned pe32_unsigned pe32plus_signed pe32_signed case_differs other_signer
             nested_expected grafted_nested forged_nested tampered untrusted_root second_signer
             transplanted_signer)
  list(APPEND signed_programs ${VN_SIGNED_PROGRAMS_DIR}/${name}.exe)
endforeach()
add_custom_command(OUTPUT ${signed_programs}
  COMMAND bash ${signing_scripts}/make_signed_fixtures.sh ${VN_TEST_CERTIFICATES_DIR}
          ${VN_SIGNED_PROGRAMS_DIR} ${tiny_pe32plus} ${tiny_pe32}
  DEPENDS ${signing_scripts}/make_signed_fixtures.sh ${signing_scripts}/edit_signature.py
          ${VN_TEST_CERTIFICATES} ${tiny_programs}
  COMMENT "Signing the test programs")
add_custom_target(test_signed_programs ALL DEPENDS ${signed_programs})

add_executable(test_add_trusted_root data/add_trusted_root_main.cc)
target_link_libraries(test_add_trusted_root PRIVATE vn_defaults base crypt32)
target_link_options(test_add_trusted_root PRIVATE -municode)
add_dependencies(test_add_trusted_root test_certificates)
