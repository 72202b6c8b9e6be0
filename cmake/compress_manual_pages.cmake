# SPDX-License-Identifier: MIT
# compress_manual_pages.cmake - run by cpack on the staged install before it packs: every
# manual page becomes NAME.1.gz, compressed without a name or time, so that the same sources
# make the same package.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*.[1-9]")
list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
