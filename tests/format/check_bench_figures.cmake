# The README quotes no benchmark figure that bench/RESULTS.md, the file scripts/bench generates,
# does not hold: every number in the README's Benchmarks section outside code (`...`) must appear
# as a number in RESULTS.md, and the commit the section names must be one RESULTS.md was taken
# at. In bench/README.md, whose method notes are prose, every number with a fractional part
# outside code must appear in RESULTS.md too. Nothing is run: the check only reads the three files.
#
# Run: cmake -DREADME=<README.md> -DNOTES=<bench/README.md> -DRESULTS=<bench/RESULTS.md>
#            -P check_bench_figures.cmake
cmake_minimum_required(VERSION 3.16)

foreach(var README NOTES RESULTS)
  if(NOT ${var} OR NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${var} is not set or does not exist: '${${var}}'")
  endif()
endforeach()

# A number: digits, with groups after a comma or a decimal point ("4,793,791,904", "1.30").
set(number "[0-9]+([.,][0-9]+)*")

file(READ "${RESULTS}" results)
string(REGEX MATCHALL "${number}" held "${results}")

# The text without code blocks and code spans, whose numbers are commands, not figures.
function(prose text out)
  string(REGEX REPLACE "```[^`]*```" "" text "${text}")
  string(REGEX REPLACE "`[^`\n]*`" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${README}" readme)
string(FIND "${readme}" "\n## Benchmarks\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} has no \"## Benchmarks\" section")
endif()
string(SUBSTRING "${readme}" ${start} -1 section)
string(SUBSTRING "${section}" 1 -1 rest)
string(FIND "${rest}" "\n## " end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${rest}" 0 ${end} section)
endif()

set(missing "")
# The commit the README says the results came from.
string(REGEX MATCH "commit `([0-9a-f]+)`" named "${section}")
if(NOT named)
  list(APPEND missing "(the README's Benchmarks section names no commit as: commit `abc1234`)")
else()
  string(FIND "${results}" "Commit `${CMAKE_MATCH_1}" found)
  if(found EQUAL -1)
    list(APPEND missing "commit ${CMAKE_MATCH_1} (no section of the results was taken at it)")
  endif()
endif()

prose("${section}" quoted)
string(REGEX MATCHALL "${number}" quoted "${quoted}")
foreach(figure IN LISTS quoted)
  if(NOT figure IN_LIST held)
    list(APPEND missing "README.md: ${figure}")
  endif()
endforeach()

file(READ "${NOTES}" notes)
prose("${notes}" notes)
string(REGEX MATCHALL "[0-9]+[.][0-9]+" quoted "${notes}")
foreach(figure IN LISTS quoted)
  if(NOT figure IN_LIST held)
    list(APPEND missing "bench/README.md: ${figure}")
  endif()
endforeach()

if(missing)
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing "\n  " listed)
  message(FATAL_ERROR "Figures quoted but not in ${RESULTS} (run scripts/bench, then quote what it wrote):\n"
                      "  ${listed}")
endif()
list(LENGTH held count)
message(STATUS "Every quoted figure is among the ${count} numbers of ${RESULTS}")
