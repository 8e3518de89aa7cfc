# The legacy installer's code, shared by the shipping sub-build (xp_build/) and the unit tests.
set(BRENLO_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/authenticode_digest.cc
  ${CMAKE_CURRENT_LIST_DIR}/crypt_functions.cc
  ${CMAKE_CURRENT_LIST_DIR}/der_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/internet_functions.cc
  ${CMAKE_CURRENT_LIST_DIR}/internet_handle_closer.cc
  ${CMAKE_CURRENT_LIST_DIR}/legacy_downloader.cc
  ${CMAKE_CURRENT_LIST_DIR}/legacy_installer.cc
  ${CMAKE_CURRENT_LIST_DIR}/progress_dialog.cc
  ${CMAKE_CURRENT_LIST_DIR}/request_sender.cc
  ${CMAKE_CURRENT_LIST_DIR}/signer_check.cc
  ${CMAKE_CURRENT_LIST_DIR}/system_library.cc
  ${CMAKE_CURRENT_LIST_DIR}/target_file.cc
  ${CMAKE_CURRENT_LIST_DIR}/task_message_loop.cc
  ${CMAKE_CURRENT_LIST_DIR}/tls_setting.cc
  ${CMAKE_CURRENT_LIST_DIR}/version_probe.cc)
