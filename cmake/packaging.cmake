# SPDX-License-Identifier: MIT
# packaging.cmake - cpack makes a Debian package and a tarball of what cmake --install puts in
# place: the tools, their manual pages and completions, the library with its headers, CMake
# package and pkg-config file, the copyright and the changelog. For Windows it makes a ZIP.
set(CPACK_PACKAGE_NAME rt11vol)
set(CPACK_PACKAGE_VENDOR "The rt11vol developers")
set(CPACK_PACKAGE_CONTACT "The rt11vol developers <rt11vol@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list and extract the files of RT-11 disk images")
# Each line stays under 80 characters, as Debian's tools want it.
set(CPACK_PACKAGE_DESCRIPTION [[
kelm lists the first directory segment of an RT-11 disk image; vorp lists it
and extracts every permanent file into the current directory, dated with its
RT-11 date. rt11vol lists, checks and extracts whole volumes: every directory
segment, protected files, dates up to 2099. All of them only read the image.
The rt11vol library, with its CMake package and pkg-config file, comes along
for tools of your own, and the Python module rt11vol for scripts.]])
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # A ZIP to unpack anywhere: the three programs, their manual pages as HTML, the README and
  # the licence, in one folder.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  include(CPack)
  return()
endif()
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
# Manual pages go into packages compressed, as Debian wants them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/compress_manual_pages.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (Debian: dpkg-dev) works out the run-time dependencies from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# rt11vol loads libarchive (and liblzma and libzstd) when an image is compressed or a zip
# archive; it reads every other image without them.
set(recommends "")
if(RT11VOL_UNPACKER STREQUAL "libarchive")
  list(APPEND recommends "libarchive13")
  if(RT11VOL_LZMA_INCLUDE_DIR)
    list(APPEND recommends "liblzma5")
  endif()
  if(RT11VOL_ZSTD_INCLUDE_DIR)
    list(APPEND recommends "libzstd1")
  endif()
endif()
# rt11vol mount needs fusermount3, from fuse3, to mount a folder; libfuse3's library itself is a
# dependency that dpkg-shlibdeps finds.
if(RT11VOL_CAN_MOUNT)
  list(APPEND recommends "fuse3")
endif()
list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# The Python module, in /usr/lib/python3/dist-packages, is for the Python it was built for;
# the tools need no Python.
if(TARGET rt11vol_python)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "${RT11VOL_PYTHON_DEPENDS}")
endif()

include(CPack)

# The copyright in Debian's machine-readable form, and the changelog, compressed as Debian wants.
set(changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${changelog_gz})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
