# packaging.cmake - cpack makes a Debian package and a tarball of what cmake --install puts in
# place: the tools, their manual pages, the library with its header and package configuration.
set(CPACK_PACKAGE_NAME rt11vol)
set(CPACK_PACKAGE_VENDOR "The rt11vol developers")
set(CPACK_PACKAGE_CONTACT "The rt11vol developers <rt11vol@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list and extract the files of RT-11 disk images")
set(CPACK_PACKAGE_DESCRIPTION
  "kelm lists the directory of an RT-11 disk image; vorp lists it and extracts every permanent file into the current directory, dated with its RT-11 date. Both only read the image. The rt11vol library and its CMake package come along for tools of your own.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (Debian: dpkg-dev) works out the run-time dependencies from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
