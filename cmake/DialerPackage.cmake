# The Debian package (cpack -G DEB): what `cmake --install` lays out, under /usr. Its
# dependencies are the Debian packages of the libraries the executables link, found by
# dpkg-shlibdeps; libavcodec, which the voice engine opens only when a G.723.1 call needs
# it, is recommended.
set(CPACK_PACKAGE_NAME dialer)
set(CPACK_PACKAGE_VENDOR "The dialer team")
set(CPACK_PACKAGE_CONTACT "The dialer team <dialer@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "softphone for a prepaid calling service")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The dialer places and receives telephone calls over the Internet for the\n"
  "subscribers of a prepaid calling service: login with user ID and PIN, calls\n"
  "with real voice, rates and balance, an enciphered call log, tel: and sip:\n"
  "links, skinned windows.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time on first use (web transfers, sound files), so the dependency scan
# cannot see them; the dialer needs both.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libsndfile1")
find_package(PkgConfig REQUIRED)
pkg_check_modules(DIALER_PACKAGE_AVCODEC QUIET libavcodec)
if(DIALER_PACKAGE_AVCODEC_VERSION)
  string(REGEX MATCH "^[0-9]+" avcodec_major "${DIALER_PACKAGE_AVCODEC_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libavcodec${avcodec_major}")
endif()
include(CPack)
