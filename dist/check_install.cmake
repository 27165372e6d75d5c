# Installs the build into a scratch DESTDIR under the prefix /usr and checks
# what a desktop would do with it:
#   cmake -DBUILD=<build folder> -DSOURCE=<source folder> -DSCRATCH=<folder>
#         -P dist/check_install.cmake
# - the installed files are exactly those of dist/installed_files.txt;
# - desktop-file-validate passes the menu entry without a remark;
# - xmllint reads the MIME definition and update-mime-database compiles it
#   without a complaint;
# - with the desktop database made, xdg-mime names pellix.desktop as the
#   handler of both record file types;
# - appstreamcli validates the metainfo without an error or a warning, and
#   its newest release is the program's version, as in the changelog;
# - the copyright file names the licence;
# - each manual page formats at 80 columns without a warning from groff;
# - each icon has its pixel size, and each record file type has its icon in
#   every size.
cmake_minimum_required(VERSION 3.22)
foreach(v BUILD SOURCE SCRATCH)
  if(NOT ${v})
    message(FATAL_ERROR "check_install: -D${v}=... is required")
  endif()
endforeach()

set(problems "")
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

# Runs a command; any failure or (with QUIET) any output is a problem.
function(run_checked name)
  cmake_parse_arguments(A "QUIET" "OUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${A_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    set(problems ${problems} "${name} failed (${rc}): ${out}${err}" PARENT_SCOPE)
  elseif(A_QUIET AND NOT "${out}${err}" STREQUAL "")
    set(problems ${problems} "${name} complains: ${out}${err}" PARENT_SCOPE)
  endif()
  if(A_OUT)
    set(${A_OUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH}
          ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_install: cmake --install failed (is everything built?):\n${err}")
endif()
set(root ${SCRATCH}/usr)

# ---- the file list ---------------------------------------------------------
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
file(GLOB_RECURSE outside LIST_DIRECTORIES false RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(FILTER outside EXCLUDE REGEX "^usr/")
file(STRINGS ${SOURCE}/dist/installed_files.txt expected REGEX "^[^#]")
list(SORT installed)
list(SORT expected)
foreach(f ${expected})
  if(NOT f IN_LIST installed)
    problem("not installed: ${f}")
  endif()
endforeach()
foreach(f ${installed})
  if(NOT f IN_LIST expected)
    problem("installed but not expected: ${f}")
  endif()
endforeach()
foreach(f ${outside})
  problem("installed outside the prefix: ${f}")
endforeach()

# ---- desktop entry and MIME definition ------------------------------------
set(apps ${root}/share/applications)
set(mime ${root}/share/mime)
run_checked(desktop-file-validate QUIET COMMAND desktop-file-validate ${apps}/pellix.desktop)
run_checked(xmllint QUIET COMMAND xmllint --noout ${mime}/packages/pellix.xml)
run_checked(update-mime-database QUIET
  COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_DIRS=${root}/share XDG_DATA_HOME=${SCRATCH}/home
          update-mime-database ${mime})
run_checked(update-desktop-database QUIET COMMAND update-desktop-database ${apps})
foreach(type application/x-pellixx application/x-pellix)
  run_checked("xdg-mime query default ${type}" OUT handler
    COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CURRENT_DESKTOP --unset=DESKTOP_SESSION
            --unset=KDE_FULL_SESSION --unset=GNOME_DESKTOP_SESSION_ID
            XDG_DATA_DIRS=${root}/share XDG_DATA_HOME=${SCRATCH}/home
            XDG_CONFIG_HOME=${SCRATCH}/config XDG_CONFIG_DIRS=${SCRATCH}/config
            xdg-mime query default ${type})
  string(STRIP "${handler}" handler)
  if(NOT handler STREQUAL "pellix.desktop")
    problem("xdg-mime names '${handler}' as the handler of ${type}, not pellix.desktop")
  endif()
endforeach()

# ---- software centre, copyright, changelog ---------------------------------
file(GLOB metainfos ${root}/share/metainfo/*.metainfo.xml)
list(LENGTH metainfos n)
if(NOT n EQUAL 1)
  problem("expected one metainfo file, found: ${metainfos}")
else()
  execute_process(COMMAND appstreamcli validate --no-net ${metainfos}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "(^|\n)[EW]: ")
    problem("appstreamcli validate: ${out}${err}")
  endif()
  file(STRINGS ${SOURCE}/CMakeLists.txt project_line REGEX "^project\\(pellix VERSION")
  string(REGEX MATCH "VERSION ([0-9.]+)" _ "${project_line}")
  set(version ${CMAKE_MATCH_1})
  file(READ ${metainfos} meta)
  string(REGEX MATCH "<release version=\"([^\"]*)\"" _ "${meta}")
  if(NOT CMAKE_MATCH_1 STREQUAL version)
    problem("metainfo: newest release '${CMAKE_MATCH_1}', program version ${version}")
  endif()
  set(changelog ${root}/share/doc/pellix/changelog.gz)
  execute_process(COMMAND gzip -dc ${changelog} OUTPUT_VARIABLE log RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT log MATCHES "^pellix \\(${version}\\) ")
    problem("changelog.gz does not begin with version ${version}")
  endif()
endif()
file(READ ${root}/share/doc/pellix/copyright copyright)
if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
   OR NOT copyright MATCHES "\nLicense: Expat\n")
  problem("the copyright file is no machine-readable file naming the licence")
endif()

# ---- manual pages and icons ------------------------------------------------
foreach(page pellix pellix-cli pellix-instrument-sim)
  run_checked("man ${page}" OUT text
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
            man -P cat -l ${root}/share/man/man1/${page}.1.gz)
  if(NOT text MATCHES "NAME\n +${page} +- ")
    problem("man ${page}: no NAME section naming the program")
  endif()
  # As lintian formats it: any groff warning (a line that overflows 80
  # columns, a bad request) is a fault of the page.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
            man --warnings -E UTF-8 -l -Tutf8 -Z ${root}/share/man/man1/${page}.1.gz
    OUTPUT_QUIET ERROR_VARIABLE warnings)
  if(NOT warnings STREQUAL "")
    problem("man ${page}: ${warnings}")
  endif()
endforeach()
foreach(type application/x-pellixx application/x-pellix)
  string(REPLACE "/" "-" icon ${type})
  foreach(size 16 22 24 32 48 64 128 256)
    if(NOT EXISTS ${root}/share/icons/hicolor/${size}x${size}/mimetypes/${icon}.png)
      problem("${type}: no ${size}x${size} icon ${icon}.png")
    endif()
  endforeach()
endforeach()
file(GLOB pngs ${root}/share/icons/hicolor/*x*/*/*.png)
foreach(png ${pngs})
  string(REGEX MATCH "/([0-9]+)x[0-9]+/[a-z]+/" _ "${png}")
  set(size ${CMAKE_MATCH_1})
  run_checked("file ${png}" OUT kind COMMAND file -b ${png})
  if(NOT kind MATCHES "^PNG image data, ${size} x ${size},")
    problem("${png}: ${kind}")
  endif()
endforeach()

if(problems)
  list(LENGTH problems n)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "check_install: ${n} problem(s):\n  ${text}")
endif()
list(LENGTH installed n)
message(STATUS "check_install: ${n} files installed as expected")
