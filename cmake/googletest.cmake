# SPDX-License-Identifier: MIT
# googletest.cmake - GoogleTest for the tests: the installed one, or, in a cross-build for
# Windows, one built here from the sources that Debian's googletest package puts in
# /usr/src/googletest. Nothing is downloaded.
find_package(GTest QUIET)
if(NOT GTest_FOUND AND CMAKE_CROSSCOMPILING)
  set(RT11VOL_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's sources, for a cross-build")
  if(EXISTS ${RT11VOL_GOOGLETEST_SOURCES}/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${RT11VOL_GOOGLETEST_SOURCES} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # GoogleTest 1.11 on names its targets so itself; older ones do not.
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    set(GTest_FOUND TRUE)
  endif()
endif()
