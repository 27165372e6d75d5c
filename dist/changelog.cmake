# Makes the package's changelog and the software centre's metainfo from
# CHANGELOG.md, so the release notes are written once:
#   cmake -DCHANGELOG=CHANGELOG.md -DVERSION=1.2.3 -DPACKAGE=pellix
#         -DMAINTAINER="Name <mail>" -DMETAINFO_IN=dist/pellix.metainfo.xml.in
#         -DAPP_ID=org.example.pellix -DMAKER=Name -DOUT_DIR=folder
#         -P dist/changelog.cmake
# writes OUT_DIR/changelog (Debian changelog format) and
# OUT_DIR/APP_ID.metainfo.xml. CHANGELOG.md holds entries
#   ## VERSION (YYYY-MM-DD)
#   - one thing a user notices,
#     continued on indented lines
# newest first; its first entry must be VERSION, so no release goes out
# without its notes.
cmake_minimum_required(VERSION 3.22)
foreach(v CHANGELOG VERSION PACKAGE MAINTAINER METAINFO_IN APP_ID MAKER OUT_DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "changelog.cmake: -D${v}=... is required")
  endif()
endforeach()

# Day of the week (0 = Sunday) of a Gregorian date, by Sakamoto's rule.
function(week_day year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR wd "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(${out} ${wd} PARENT_SCOPE)
endfunction()

function(xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(STRINGS "${CHANGELOG}" lines ENCODING UTF-8)
set(debian "")
set(releases "")
set(entries 0)
set(item "")        # the item being read, lines joined by "\n"
set(in_entry FALSE)

# Closes the item being read: a bullet of the Debian entry (its line breaks
# kept) and a list item of the release notes (one line).
macro(flush_item)
  if(NOT item STREQUAL "")
    string(REPLACE "\n" "\n    " deb_item "${item}")
    string(APPEND debian "  * ${deb_item}\n")
    string(REPLACE "\n" " " xml_item "${item}")
    xml_escape("${xml_item}" xml_item)
    string(APPEND releases "          <li>${xml_item}</li>\n")
    set(item "")
  endif()
endmacro()

macro(close_entry)
  if(in_entry)
    flush_item()
    string(APPEND debian "\n -- ${MAINTAINER}  ${entry_date}\n")
    string(APPEND releases "        </ul>\n      </description>\n    </release>\n")
    set(in_entry FALSE)
  endif()
endmacro()

set(line_no 0)
foreach(line IN LISTS lines)
  math(EXPR line_no "${line_no} + 1")
  if(line MATCHES "^## ([0-9][0-9A-Za-z.+~-]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    close_entry()
    set(version ${CMAKE_MATCH_1})
    set(y ${CMAKE_MATCH_2})
    set(m ${CMAKE_MATCH_3})
    set(d ${CMAKE_MATCH_4})
    math(EXPR month "${m}")  # no leading zero
    math(EXPR day "${d}")
    if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
      message(FATAL_ERROR "${CHANGELOG}:${line_no}: no such date ${y}-${m}-${d}")
    endif()
    if(entries EQUAL 0 AND NOT version STREQUAL VERSION)
      message(FATAL_ERROR "${CHANGELOG}: the newest entry is ${version}, but the program is "
                          "${VERSION}: add an entry for ${VERSION} (what a user notices)")
    endif()
    math(EXPR entries "${entries} + 1")
    week_day(${y} ${month} ${day} wd)
    set(week_days Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET week_days ${wd} wd_name)
    math(EXPR month_index "${month} - 1")
    list(GET months ${month_index} month_name)
    set(entry_date "${wd_name}, ${d} ${month_name} ${y} 00:00:00 +0000")
    if(entries GREATER 1)
      string(APPEND debian "\n")
    endif()
    string(APPEND debian "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    string(APPEND releases "    <release version=\"${version}\" date=\"${y}-${m}-${d}\">\n"
                           "      <description>\n        <ul>\n")
    set(in_entry TRUE)
  elseif(line MATCHES "^- (.*)$")
    if(NOT in_entry)
      message(FATAL_ERROR "${CHANGELOG}:${line_no}: an item before the first release heading")
    endif()
    flush_item()
    set(item "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  +([^ ].*)$" AND NOT item STREQUAL "")
    string(APPEND item "\n${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ *$")
    # blank lines part items and entries
  elseif(in_entry)
    message(FATAL_ERROR "${CHANGELOG}:${line_no}: expected '- item' or an indented "
                        "continuation line, got: ${line}")
  endif()
  # Text before the first heading is the file's own introduction.
endforeach()
close_entry()
if(entries EQUAL 0)
  message(FATAL_ERROR "${CHANGELOG}: no release entry (## VERSION (YYYY-MM-DD))")
endif()

file(MAKE_DIRECTORY "${OUT_DIR}")
file(WRITE "${OUT_DIR}/changelog" "${debian}")
set(PELLIX_APP_ID "${APP_ID}")
xml_escape("${MAKER}" PELLIX_MAKER_NAME)
string(REGEX REPLACE "\n$" "" PELLIX_RELEASES "${releases}")
configure_file("${METAINFO_IN}" "${OUT_DIR}/${APP_ID}.metainfo.xml" @ONLY)
