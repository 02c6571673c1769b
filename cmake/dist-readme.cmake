# The README of each archive, made from the repository's README.md and cmake/dist-readme.md, so
# that the text they share is written once. README.md marks what only the repository's README
# says:
#   <!-- repository: NAME -->
#   ...
#   <!-- end -->
# and cmake/dist-readme.md holds, for each NAME, what an archive says in its place: a block
# opened by <!-- tarball: NAME -->, <!-- zip: NAME --> or, for both, <!-- archives: NAME -->, and
# closed by <!-- end -->. Its blocks are filled in with @VARIABLE@s, as configure_file does.
#
# powledger_archive_readme(<kind> <text variable> <error variable> [<readme> <blocks>])
#   kind: tarball or zip. Sets the text variable to the archive's README, and the error variable
#   to what is wrong ("" when nothing is): a block of README.md that has no counterpart for the
#   kind, or a block of the second file that README.md does not name. The two files default to
#   the repository's.

set(POWLEDGER_README_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../README.md
                             ${CMAKE_CURRENT_LIST_DIR}/dist-readme.md)

# _powledger_block(<text> <opener> <out>): what follows the line <opener> up to the next
# "<!-- end -->" line; NOTFOUND if there is no such block.
function(_powledger_block text opener out)
  string(FIND "${text}" "${opener}\n" at)
  if(at EQUAL -1)
    set(${out} NOTFOUND PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${opener}\n" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "<!-- end -->\n" end)
  if(end EQUAL -1)
    set(${out} NOTFOUND PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

function(powledger_archive_readme kind text_out error_out)
  set(files ${POWLEDGER_README_SOURCES})
  if(ARGC GREATER 4)
    set(files ${ARGV3} ${ARGV4})
  endif()
  list(GET files 0 readme_file)
  list(GET files 1 blocks_file)
  file(READ ${readme_file} readme)
  file(READ ${blocks_file} blocks)

  set(errors "")
  set(named "")
  set(result "")
  while(TRUE)
    string(REGEX MATCH "<!-- repository: ([a-z-]+) -->\n" opener "${readme}")
    if(NOT opener)
      break()
    endif()
    set(name ${CMAKE_MATCH_1})
    list(APPEND named ${name})
    string(FIND "${readme}" "${opener}" at)
    string(SUBSTRING "${readme}" 0 ${at} before)
    string(APPEND result "${before}")
    string(SUBSTRING "${readme}" ${at} -1 readme)
    string(FIND "${readme}" "<!-- end -->\n" end)
    if(end EQUAL -1)
      list(APPEND errors "README.md: the block ${name} has no end")
      break()
    endif()
    math(EXPR end "${end} + 13")  # past the end marker's line
    string(SUBSTRING "${readme}" ${end} -1 readme)

    _powledger_block("${blocks}" "<!-- ${kind}: ${name} -->" block)
    if(block STREQUAL "NOTFOUND")
      _powledger_block("${blocks}" "<!-- archives: ${name} -->" block)
    endif()
    if(block STREQUAL "NOTFOUND")
      list(APPEND errors "README.md's block ${name} has no ${kind} block in ${blocks_file}")
    else()
      string(CONFIGURE "${block}" block @ONLY)
      string(APPEND result "${block}")
    endif()
  endwhile()
  string(APPEND result "${readme}")

  string(REGEX MATCHALL "<!-- (tarball|zip|archives): [a-z-]+ -->" openers "${blocks}")
  foreach(opener IN LISTS openers)
    string(REGEX REPLACE "^<!-- [a-z]+: ([a-z-]+) -->$" "\\1" name "${opener}")
    if(NOT name IN_LIST named)
      list(APPEND errors "${blocks_file}: README.md names no block ${name}")
    endif()
  endforeach()

  list(JOIN errors "\n" errors)
  set(${text_out} "${result}" PARENT_SCOPE)
  set(${error_out} "${errors}" PARENT_SCOPE)
endfunction()
