# rz31grab's web server (tools/rz31grab/serve*), a library of its own so that its tests run it
# in-process. libmicrohttpd is Debian's (0.9.75 in Debian 12, 1.0 in Debian 13); OpenSSL's
# digest names the page's own script and style in the Content-Security-Policy.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd>=0.9.75)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)

set(SERVE_DIR ${CMAKE_CURRENT_LIST_DIR})
file(READ ${SERVE_DIR}/serve_page.html SERVE_PAGE_HTML)
configure_file(${SERVE_DIR}/serve_page.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/serve_page.cpp @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SERVE_DIR}/serve_page.html)

add_library(rz31grab_serve STATIC
  ${SERVE_DIR}/serve_address.cpp
  ${SERVE_DIR}/serve_clients.cpp
  ${SERVE_DIR}/serve_http.cpp
  ${SERVE_DIR}/serve_routes.cpp
  ${SERVE_DIR}/serve_snapshot.cpp
  ${SERVE_DIR}/history.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/serve_page.cpp)
target_include_directories(rz31grab_serve PUBLIC ${SERVE_DIR})
target_link_libraries(rz31grab_serve PUBLIC PkgConfig::MHD OpenSSL::Crypto Threads::Threads)
