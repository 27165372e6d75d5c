# Checks the #include lines of every source file against the layers of the
# program: faces never include other faces, and the plain C++ core never
# includes Qt or a face. Run as
#   cmake -DROOT=<source folder> -P scripts/check_layers.cmake
# It prints every include that crosses a layer the wrong way and fails when
# there is one.
#
# The table below is the one place that says which folder may include which.

cmake_minimum_required(VERSION 3.22)

# Plain C++ folders (no Qt headers at all).
set(PLAIN platform link records res app live archive cmdline sim cli)

# Folder -> folders it may include (itself always).
set(CORE platform link records res app live archive)
set(ALLOWED_platform platform)
set(ALLOWED_link platform res)
set(ALLOWED_records platform link res)
set(ALLOWED_res "")
set(ALLOWED_app platform res)
set(ALLOWED_live platform link records res)
set(ALLOWED_archive platform link records res app)
# Command-line option declarations: plain C++ standing on nothing else.
set(ALLOWED_cmdline "")
# Faces of their own: the simulator and the command-line tool.
set(ALLOWED_sim platform link cmdline)
set(ALLOWED_cli ${CORE} cmdline)
# The Qt layer every part of the desktop program shares.
set(ALLOWED_ui ${CORE})
# Parts of the desktop program: each stands on the core and ui/ only.
set(ALLOWED_config ${CORE} ui)
set(ALLOWED_view ${CORE} ui)
set(ALLOWED_records_ui ${CORE} ui)
set(ALLOWED_archive_ui ${CORE} ui)
set(ALLOWED_realtime ${CORE} ui)
set(ALLOWED_print ${CORE} ui)
# The shell puts the desktop program together.
set(ALLOWED_shell ${CORE} ui config view records_ui archive_ui realtime print)
# Demonstrations may show any part of the desktop program.
set(ALLOWED_examples ${CORE} ui config view records_ui archive_ui realtime print)
# Installation helpers (build-time tools): they stand alone.
set(ALLOWED_dist "")
# Tests, benchmarks and fuzz targets may include anything.
set(FREE tests bench fuzz)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: -DROOT=<source folder> is required")
endif()

function(folder_of rel out)
  string(FIND "${rel}" "/" slash)
  if(slash LESS 0)
    set(${out} "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${rel}" 0 ${slash} first)
    set(${out} ${first} PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cpp" "${ROOT}/*.cc")

set(problems "")
set(checked 0)
foreach(rel ${sources})
  if(rel MATCHES "^(build|\\.git|out)")
    continue()
  endif()
  folder_of("${rel}" from)
  if(from STREQUAL "" OR from IN_LIST FREE)
    continue()
  endif()
  if(NOT DEFINED ALLOWED_${from})
    list(APPEND problems "${rel}: folder '${from}' has no entry in the layer table")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  set(allowed ${from} ${ALLOWED_${from}})
  file(STRINGS "${ROOT}/${rel}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(target "${CMAKE_MATCH_1}")
      folder_of("${target}" to)
      if(to STREQUAL "")
        continue()  # a file next to this one (generated or local)
      endif()
      if(NOT to IN_LIST allowed)
        list(APPEND problems "${rel}: includes \"${target}\" (${from}/ may not include ${to}/)")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(Q[A-Za-z]*|Qt[A-Za-z]*/[^>]*)>")
      if(from IN_LIST PLAIN)
        list(APPEND problems "${rel}: includes <${CMAKE_MATCH_1}> (${from}/ is plain C++, no Qt)")
      endif()
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "check_layers: no source files found under ${ROOT}")
endif()
if(problems)
  list(LENGTH problems n)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "check_layers: ${n} include(s) cross a layer the wrong way:\n  ${text}")
endif()
message(STATUS "check_layers: ${checked} files keep their layers")
