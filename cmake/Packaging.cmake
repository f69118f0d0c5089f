# Install rules and the Debian package (the Windows zip: PackagingWindows.cmake).
#
# Included from the top-level CMakeLists.txt after the program folders, so
# that the program targets exist:
#
#   cmake --install build [--prefix /usr/local]
#   cpack --config build/CPackConfig.cmake -G DEB    (or: cd build && cpack -G DEB)
#
# The package installs with `apt install ./enttools_*.deb`.

include(GNUInstallDirs)

get_filename_component(_enttools_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()

# The five programs; a program folder that is not built yet is skipped.
foreach(_prog bspgrab pakbsp kvcensus keycensus kvhunt)
  if(TARGET ${_prog})
    install(TARGETS ${_prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Their manual pages, section 1, compressed as Debian installs them. Only
# the pages of programs that are built are installed, so the package never
# documents a program it lacks. gzip -n keeps the package reproducible.
find_program(ENTTOOLS_GZIP gzip REQUIRED)
mark_as_advanced(ENTTOOLS_GZIP)
set(_enttools_gzipped)
function(_enttools_gzip source output)
  add_custom_command(OUTPUT "${output}"
                     COMMAND "${ENTTOOLS_GZIP}" -9nc "${source}" > "${output}"
                     DEPENDS "${source}" VERBATIM)
  set(_enttools_gzipped ${_enttools_gzipped} "${output}" PARENT_SCOPE)
endfunction()
foreach(_prog bspgrab pakbsp kvcensus keycensus kvhunt)
  if(TARGET ${_prog} AND EXISTS "${_enttools_root}/man/${_prog}.1")
    _enttools_gzip("${_enttools_root}/man/${_prog}.1" "${CMAKE_BINARY_DIR}/man/${_prog}.1.gz")
    install(FILES "${CMAKE_BINARY_DIR}/man/${_prog}.1.gz"
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
# A native package's history, where Debian looks for it.
_enttools_gzip("${_enttools_root}/cmake/changelog" "${CMAKE_BINARY_DIR}/changelog.gz")
install(FILES "${CMAKE_BINARY_DIR}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/man")
add_custom_target(packagedocs ALL DEPENDS ${_enttools_gzipped})

install(FILES "${_enttools_root}/README.md" "${_enttools_root}/LICENSE"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian looks for a package's license under this name.
install(FILES "${_enttools_root}/LICENSE" DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)

# The Debian package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "enttools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "enttools developers")
set(CPACK_PACKAGE_CONTACT "enttools developers <enttools@users.noreply.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "extract and survey the entity data of Quake-family maps")
set(CPACK_PACKAGE_DESCRIPTION
    "Five command-line programs for the entities of Quake-family maps:\n\
bspgrab copies the entities lump of every map in .bsp files and .pak\n\
archives into .ent text files; kvcensus lists the distinct values of\n\
chosen keys per classname; keycensus counts the entities of each\n\
classname and the keys they carry; kvhunt prints the entities of a\n\
classname that carry given keys; pakbsp lists, unpacks and builds PACK\n\
archives, lists and unpacks map lumps, and puts edited entities back\n\
into maps.")
# MIT: the text is installed with the documentation (above).
set(CPACK_RESOURCE_FILE_LICENSE "${_enttools_root}/LICENSE")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${CPACK_PACKAGE_NAME}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "enttools")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The runtime libraries, found by dpkg-shlibdeps (package dpkg-dev) where it
# is present, named by hand where it is not.
find_program(ENTTOOLS_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(ENTTOOLS_DPKG_SHLIBDEPS)
# The symbols liblzma has had for long; Source's lumps need LZMA1EXT, which
# came with 5.4, and a version that lacks it would refuse them at run time.
if(ENTTOOLS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "liblzma5 (>= 5.4.0)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, liblzma5 (>= 5.4.0), libzip4")
endif()

# A source package (make package_source) leaves out build trees and git.
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/_CPack_Packages/" "\\\\.deb$")

include(CPack)
