# SPDX-License-Identifier: MIT
# The page in the browser, built beside the tools where Emscripten (emcc), node and Chromium are
# found: a sub-build of this project with Emscripten's toolchain puts it into the build
# folder's web/, and its tests, in headless Chromium, join ctest. Without them, the page and
# its tests are left out (CI, which installs them, fails instead).
option(RT11VOL_PAGE "Build the page and its tests where emcc, node and chromium are found" ON)
set(RT11VOL_CAN_TEST_PAGE OFF)
if(NOT RT11VOL_PAGE OR WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(RT11VOL_EMCC emcc)
find_program(RT11VOL_NODE node)
find_program(RT11VOL_NPM npm)
find_program(RT11VOL_CHROMIUM NAMES chromium chromium-browser google-chrome)
set(missing)
foreach(tool EMCC NODE NPM CHROMIUM)
  if(NOT RT11VOL_${tool})
    string(TOLOWER ${tool} name)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "The page cannot be built or tested here: ${missing} not found")
  endif()
  message(STATUS "The page and its tests are left out: ${missing} not found "
    "(Debian: emscripten, nodejs, npm, chromium)")
  return()
endif()

# Emscripten's own CMake toolchain lies beside emcc's script.
get_filename_component(emcc_script ${RT11VOL_EMCC} REALPATH)
get_filename_component(emscripten_root ${emcc_script} DIRECTORY)
set(emscripten_toolchain ${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${emscripten_toolchain})
  message(FATAL_ERROR "Emscripten's toolchain file is not at ${emscripten_toolchain}")
endif()
include(ExternalProject)
ExternalProject_Add(page_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/page-build
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${emscripten_toolchain} -DCMAKE_BUILD_TYPE=MinSizeRel
    -DRT11VOL_PAGE_DIR=${PROJECT_BINARY_DIR}/web -DRT11VOL_WERROR=${RT11VOL_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD OFF)
set(RT11VOL_CAN_TEST_PAGE ON)
message(STATUS "The page: built into ${PROJECT_BINARY_DIR}/web with ${RT11VOL_EMCC}, tested in ${RT11VOL_CHROMIUM}")
