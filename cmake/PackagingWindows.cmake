# The Windows zip, from the cross build (cmake/mingw-w64.cmake):
#
#   cd build-win && cpack -G ZIP        (writes enttools-<version>-win64.zip)
#
# One folder, enttools-<version>-win64, with the five programs, the README,
# the license and the manual pages as plain text. Text files get CRLF line
# ends for Notepad and the like; the programs' own output keeps LF.

foreach(_prog bspgrab pakbsp kvcensus keycensus kvhunt)
  if(TARGET ${_prog})
    install(TARGETS ${_prog} RUNTIME DESTINATION .)
  endif()
endforeach()

# Manual pages as text: groff without escapes, bold or underlining.
find_program(ENTTOOLS_GROFF groff REQUIRED)
mark_as_advanced(ENTTOOLS_GROFF)
set(_enttools_texts)
function(_enttools_crlf source output)
  add_custom_command(OUTPUT "${output}"
                     COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${output}
                             -P ${_enttools_root}/cmake/crlf.cmake
                     DEPENDS "${source}" ${_enttools_root}/cmake/crlf.cmake VERBATIM)
  set(_enttools_texts ${_enttools_texts} "${output}" PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/wintext")
foreach(_prog bspgrab pakbsp kvcensus keycensus kvhunt)
  if(TARGET ${_prog} AND EXISTS "${_enttools_root}/man/${_prog}.1")
    set(_page "${CMAKE_BINARY_DIR}/wintext/${_prog}.utf8")
    add_custom_command(OUTPUT "${_page}"
                       COMMAND ${ENTTOOLS_GROFF} -man -Tutf8 -P-c -P-b -P-u
                               ${_enttools_root}/man/${_prog}.1 > ${_page}
                       DEPENDS "${_enttools_root}/man/${_prog}.1" VERBATIM)
    _enttools_crlf("${_page}" "${CMAKE_BINARY_DIR}/wintext/${_prog}.txt")
    install(FILES "${CMAKE_BINARY_DIR}/wintext/${_prog}.txt" DESTINATION manual)
  endif()
endforeach()
_enttools_crlf("${_enttools_root}/README.md" "${CMAKE_BINARY_DIR}/wintext/README.txt")
_enttools_crlf("${_enttools_root}/LICENSE" "${CMAKE_BINARY_DIR}/wintext/LICENSE.txt")
install(FILES "${CMAKE_BINARY_DIR}/wintext/README.txt" "${CMAKE_BINARY_DIR}/wintext/LICENSE.txt"
        DESTINATION .)
add_custom_target(packagedocs ALL DEPENDS ${_enttools_texts})

set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_NAME "enttools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "enttools developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "extract and survey the entity data of Quake-family maps")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
