# Release packages (scripts/release/dist): the Linux tarball and Debian package, or the Windows zip,
# made by CPack, so that two builds of one commit give the same bytes. Included before any target,
# so that the flags below reach every object.
option(POWLEDGER_DIST "Build the release packages with CPack" OFF)
if(NOT POWLEDGER_DIST)
  return()
endif()

# No build path in any object, and stripped binaries: a release is the same wherever it is built.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
add_link_options(-s)
if(MINGW)
  # Otherwise the PE header holds the time of the link.
  add_link_options(-Wl,--no-insert-timestamp)
endif()
# Each program's link map, <target>.map in the build folder, from which scripts/release/dist-check
# reads what was linked in, and so which licences the archive must hold.
add_link_options(-Wl,-Map=${CMAKE_BINARY_DIR}/$<TARGET_PROPERTY:NAME>.map)

# Dates come from SOURCE_DATE_EPOCH, which scripts/release/dist sets to the last commit's time.
string(TIMESTAMP POWLEDGER_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP POWLEDGER_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# The project has no public mail address yet: a placeholder under the reserved .example domain.
set(POWLEDGER_CONTACT "the powledger authors <maintainers@powledger.example>")

# The tarballs' program needs nothing from the system it runs on: glibc, the C++ runtime and
# libcrypto linked in, as a static position-independent executable, so that the kernel still
# loads it at a random address. It is built from the same sources with the same flags as the
# program that the tests run; only the link differs. The Debian package keeps the program linked
# against Debian's libraries, as Debian's policy asks.
if(NOT WIN32)
  find_library(POWLEDGER_LIBCRYPTO_A NAMES libcrypto.a REQUIRED)
  add_library(powledger_static_crypto STATIC IMPORTED)
  set_target_properties(powledger_static_crypto PROPERTIES
    IMPORTED_LOCATION ${POWLEDGER_LIBCRYPTO_A}
    INTERFACE_INCLUDE_DIRECTORIES ${OPENSSL_INCLUDE_DIR})
  # add_executable's arguments; keymgmt links libcrypto.a into a target marked POWLEDGER_STATIC.
  function(powledger_add_static_program name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE demo powledger_warnings)
    target_link_options(${name} PRIVATE -static-pie)
    set_target_properties(${name} PROPERTIES POWLEDGER_STATIC ON OUTPUT_NAME powledger
                                             RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/static)
  endfunction()
endif()

# The licences of what is linked in travel with it, in the archive's licenses/: Debian's copyright
# file of each package whose library the program holds, the licence texts that they refer to, and
# a note (cmake/dist-licenses.in, or for the zip cmake/dist-licenses-windows.in) of what came from
# where.
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse HEAD
                OUTPUT_VARIABLE POWLEDGER_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(licenses ${CMAKE_CURRENT_BINARY_DIR}/licenses)
# debian_package(<variable> <library file>): the Debian package that installed the file, and
# its version, as "name version"; its copyright file copied to licenses/<variable>-copyright.
function(debian_package variable library)
  file(REAL_PATH ${library} library)
  execute_process(COMMAND dpkg -S ${library} OUTPUT_VARIABLE owner COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE ":[ ,].*" "" package "${owner}")  # with its architecture, if any
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
                  OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE ":.*" "" package "${package}")
  configure_file(/usr/share/doc/${package}/copyright ${licenses}/${variable}-copyright COPYONLY)
  set(${variable} "${package} ${version}" PARENT_SCOPE)
endfunction()
if(WIN32)
  # The .exe links MinGW-w64's C runtime and winpthreads, and GCC's runtime library, statically.
  foreach(library libwinpthread.a libstdc++.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                    OUTPUT_VARIABLE ${library}_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  debian_package(mingw-w64 ${libwinpthread.a_path})
  debian_package(gcc ${libstdc++.a_path})
  configure_file(/usr/share/common-licenses/GPL-3 ${licenses}/GPL-3 COPYONLY)
  configure_file(cmake/dist-licenses-windows.in ${licenses}/README @ONLY)
else()
  foreach(library libc.a libstdc++.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                    OUTPUT_VARIABLE ${library}_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  debian_package(glibc ${libc.a_path})
  debian_package(gcc ${libstdc++.a_path})
  debian_package(openssl ${POWLEDGER_LIBCRYPTO_A})
  foreach(text LGPL-2.1 GPL-3 Apache-2.0)
    configure_file(/usr/share/common-licenses/${text} ${licenses}/${text} COPYONLY)
  endforeach()
  configure_file(cmake/dist-licenses.in ${licenses}/README @ONLY)
endif()

if(WIN32)
  set(os windows)
else()
  set(os linux)
endif()
set(arch ${CMAKE_SYSTEM_PROCESSOR})
# Debian's names for the architectures that we release.
set(deb_arch_x86_64 amd64)
set(deb_arch_aarch64 arm64)

# Component "archive": the tarball's or zip's content, under one top folder on Linux and none in
# the zip, which Windows unpacks into a folder of the zip's own name.
set(archive_dir powledger-${PROJECT_VERSION})
if(WIN32)
  set(archive_dir .)
endif()
if(WIN32)
  install(PROGRAMS $<TARGET_FILE:powledger> DESTINATION ${archive_dir} COMPONENT archive)
else()
  install(PROGRAMS $<TARGET_FILE:powledger_static> DESTINATION ${archive_dir} COMPONENT archive)
endif()
# The archive's README, made from the repository's for what the archive holds
# (cmake/dist-readme.cmake).
include(cmake/dist-readme.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${POWLEDGER_README_SOURCES})
if(WIN32)
  set(readme_kind zip)
else()
  set(readme_kind tarball)
endif()
set(arch_text_x86_64 x86-64)
set(arch_text_aarch64 "64-bit ARM")
set(POWLEDGER_ARCH_TEXT ${arch_text_${CMAKE_SYSTEM_PROCESSOR}})
powledger_archive_readme(${readme_kind} readme readme_error)
if(readme_error)
  message(FATAL_ERROR "${readme_error}")
endif()
# Written only when it changes, so that an unchanged README leaves the build alone.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/archive/README.md.new "${readme}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/archive/README.md.new archive/README.md COPYONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/archive/README.md LICENSE DESTINATION ${archive_dir}
        COMPONENT archive)
# What the README links to and shows.
install(DIRECTORY docs DESTINATION ${archive_dir} COMPONENT archive)
install(DIRECTORY ${licenses} DESTINATION ${archive_dir} COMPONENT archive)

if(NOT WIN32)
  include(cmake/run-times.cmake)  # the run times that the manual page gives
  powledger_run_times(${PROJECT_SOURCE_DIR})
  # The tarball's page points to the README beside it; the Debian package has none.
  set(POWLEDGER_MAN_TARBALL 1)
  configure_file(powledger.1.in powledger.1 @ONLY)
  set(POWLEDGER_MAN_TARBALL 0)
  configure_file(powledger.1.in deb/powledger.1 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/powledger.1 DESTINATION ${archive_dir}
          COMPONENT archive)

  # Component "deb": Debian's places, with the manual page and changelog compressed as Debian
  # policy asks (gzip -9, without the file's name and time).
  configure_file(cmake/deb-changelog.in deb/changelog @ONLY)
  file(READ LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
  set(POWLEDGER_COPYRIGHT "${CMAKE_MATCH_1}")
  # The license text as a copyright file's paragraph: each line indented, empty ones a dot.
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " POWLEDGER_LICENSE_TEXT "${license}")
  configure_file(cmake/deb-copyright.in deb/copyright @ONLY)
  foreach(file deb/powledger.1 deb/changelog)
    execute_process(COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/${file}
                    OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  install(PROGRAMS $<TARGET_FILE:powledger> DESTINATION bin COMPONENT deb)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/deb/powledger.1.gz DESTINATION share/man/man1
          COMPONENT deb)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/deb/copyright ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog.gz
          DESTINATION share/doc/powledger COMPONENT deb)
endif()

set(CPACK_PACKAGE_NAME powledger)
set(CPACK_PACKAGE_VENDOR "the powledger authors")
set(CPACK_PACKAGE_CONTACT "${POWLEDGER_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "minimal ledger demonstration, from key generation to proof of work")
# The long description, as lines that CPack indents for the Debian package's control file.
set(CPACK_PACKAGE_DESCRIPTION "\
powledger runs one fixed demonstration of a ledger of value transfers in the
console: it makes four participants, each a fresh RSA key pair with an address
derived from its modulus, records two transfers between them in a block, and
searches by proof of work for a nonce with which the block's SHA3-512 digest
begins with a fixed pattern, printing every try.

A full run is about four billion tries; the first bytes it prints show that it
works.")
set(CPACK_PACKAGE_FILE_NAME powledger-${PROJECT_VERSION}-${os}-${arch})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# One package per generator, holding the components that cmake/dist-cpack.cmake picks for it.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/dist-cpack.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch_${arch}})
  # What dpkg-shlibdeps finds in the binary built on Debian 12 (scripts/release/dist-check
  # compares).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libssl3 (>= 3.0.0), libstdc++6 (>= 11)")
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
endif()
include(CPack)
