# The READMEs of the tarball and the zip, made as the release makes them (cmake/dist-readme.cmake)
# from the repository's README.md: every block that only the repository's README holds has its
# counterpart in each archive's; each archive's README links only to what its own list of contents
# names (docs/ whole, as the archives hold it); and none tells its reader to build or to install
# a package, which the archives cannot do. Then the check must fail on a README whose block has
# no counterpart.
#
#   cmake -DSOURCE_DIR=<repository> -DBINARY_DIR=<scratch folder> -P tests/archive_readme_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/dist-readme.cmake)
set(PROJECT_VERSION 0.0.0)
set(POWLEDGER_COMMIT 0000000000000000000000000000000000000000)
set(POWLEDGER_ARCH_TEXT x86-64)

set(failures "")
foreach(kind tarball zip)
  powledger_archive_readme(${kind} text error)
  if(error)
    list(APPEND failures "${error}")
    continue()
  endif()
  if(text MATCHES "<!--|@[A-Z_]+@")
    list(APPEND failures "the ${kind}'s README keeps a marker or a placeholder")
  endif()
  # Commands that need the repository or the Debian package.
  foreach(command "make " "apt " "apt-get " "build/" "dpkg ")
    string(FIND "${text}" "`${command}" at)
    string(FIND "${text}" "\n${command}" line_at)
    if(NOT at EQUAL -1 OR NOT line_at EQUAL -1)
      list(APPEND failures "the ${kind}'s README tells its reader to run `${command}...`")
    endif()
  endforeach()

  # The archive as its list names it, with docs/ from the repository, then the link check on it.
  set(folder ${BINARY_DIR}/archive-readme-${kind})
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  file(WRITE ${folder}/README.md "${text}")
  string(REGEX MATCH "\n## What is here\n(.*)" contents "${text}")
  string(REGEX REPLACE "\n## .*" "" contents "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "\n- `[^`]+`" entries "${contents}")
  if(NOT entries)
    list(APPEND failures "the ${kind}'s README lists no contents under \"What is here\"")
  endif()
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\n- `([^`]+)`$" "\\1" entry "${entry}")
    if(entry STREQUAL "docs/")
      file(CREATE_LINK ${SOURCE_DIR}/docs ${folder}/docs SYMBOLIC)
    elseif(entry MATCHES "/$")
      file(MAKE_DIRECTORY ${folder}/${entry})
    elseif(NOT entry STREQUAL "README.md")
      file(TOUCH ${folder}/${entry})
    endif()
  endforeach()
  execute_process(COMMAND ${SOURCE_DIR}/scripts/check-doc-links ${folder}
                  OUTPUT_VARIABLE broken RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND failures "the ${kind}'s README refers to what its archive does not hold:\n${broken}")
  endif()
  file(REMOVE_RECURSE ${folder})
endforeach()
if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()

# expect_refused(<archive> <README text> <error regex> <what>): making the archive's README from
# that text must fail with that error.
function(expect_refused archive text pattern what)
  file(WRITE ${BINARY_DIR}/archive-readme-stale.md "${text}")
  powledger_archive_readme(${archive} made error ${BINARY_DIR}/archive-readme-stale.md
                           ${SOURCE_DIR}/cmake/dist-readme.md)
  file(REMOVE ${BINARY_DIR}/archive-readme-stale.md)
  if(NOT error MATCHES "${pattern}")
    message(FATAL_ERROR "${what} went unnoticed: '${error}'")
  endif()
endfunction()

# A README with a block of its own that the archives lack, and blocks for one that it lacks.
file(READ ${SOURCE_DIR}/README.md readme)
expect_refused(tarball "${readme}<!-- repository: only-here -->\ntext\n<!-- end -->\n"
               "only-here has no tarball block" "a README block without a tarball counterpart")
string(REPLACE "<!-- repository: license -->" "" unnamed "${readme}")
expect_refused(zip "${unnamed}" "README.md names no block license"
               "an archive block that README.md does not name")
