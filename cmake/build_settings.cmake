# Build settings of ProductInfo: chosen per build, compiled into product_info.cc.
set(VN_BASE_MAJOR_VERSION 5 CACHE STRING "Base major version; the edition's major_delta is added")
set(VN_VERSION_BUILD 2150 CACHE STRING "Third number of the product version")
set(VN_VERSION_PATCH 44 CACHE STRING "Fourth number of the product version")
set(VN_ENGINE_VERSION "118.0.5993.159" CACHE STRING "Version of the browser engine, four numbers")
set(VN_STREAM_ID 4 CACHE STRING "Release stream: 1 Nightly, 2 Developer, 3 Next, 4 Stable")
set(VN_BUILD_TIMESTAMP "20261214_120000" CACHE STRING "Build time, YYYYMMDD_hhmmss")
set(VN_BUILD_NUMBER 1 CACHE STRING "Build number; negative disables crash reporting")
set(VN_BUILD_REVISION 0 CACHE STRING "Build revision")
set(VN_USER_AGENT_SUFFIX "" CACHE STRING "User-agent suffix sent with crash uploads")
# The package fetch: the development package server (a bare "internal-package-server" switch; it gets
# "netinstaller/" and the build's stream appended, so it ends with "/") and the oldest version a
# downloaded installer may have in place of the own one (empty in release builds).
set(VN_INTERNAL_PACKAGE_SERVER_BASE "https://packages.varnu-dev.example/"
  CACHE STRING "Package server of the maker's development builds, up to its \"netinstaller/\" folder")
set(VN_ALLOWED_VERSION_OVERRIDE "" CACHE STRING "Oldest version a downloaded installer may have")

include(${CMAKE_CURRENT_LIST_DIR}/check_build_settings.cmake)

# Hosts of the maker, compiled into the package fetcher's allow-lists (each with a leading '.').
set(VN_MAKER_DOMAIN ".varnu.example" CACHE STRING "The maker's own domain suffix")
set(VN_INTERNAL_DOMAIN_SUFFIX_1 ".varnu-dev.example" CACHE STRING "First internal development domain suffix")
set(VN_INTERNAL_DOMAIN_SUFFIX_2 ".varnu-qa.example" CACHE STRING "Second internal development domain suffix")
# The maker's web site, opened from the message of a damaged installer.
set(VN_MAKER_WEBSITE "https://www.varnu.example/" CACHE STRING "The maker's web site")
