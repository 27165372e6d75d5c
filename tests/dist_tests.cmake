# The installation: files, desktop entry, metainfo, MIME definition, manual
# pages and icons (dist/check_install.cmake); bash completion of pellix-cli;
# the MIME definition as a desktop reads it (Qt's MIME database); the
# commands README.md shows (tests/readme_test.sh).
if(PELLIX_GUI AND NOT PELLIX_SANITIZE)
  add_test(NAME install_tree
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/install-scratch
            -P ${PROJECT_SOURCE_DIR}/dist/check_install.cmake)
  set_tests_properties(install_tree PROPERTIES LABELS dist)

  add_executable(dist_mime_tests dist_mime_test.cpp)
  target_link_libraries(dist_mime_tests PRIVATE pellix_records Qt6::Core Qt6::Test)
  target_compile_definitions(dist_mime_tests PRIVATE
    PELLIX_MIME_XML="${PROJECT_SOURCE_DIR}/dist/pellix.xml")
  add_test(NAME dist_mime_tests COMMAND dist_mime_tests)
  set_tests_properties(dist_mime_tests PROPERTIES LABELS dist)

  # The README's commands: those a user runs against the programs of this
  # build (quick), and the build, install and package from a fresh copy of
  # the source (slow: a whole build, mostly from the compiler cache, so it
  # runs alone).
  add_test(NAME readme_commands
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/readme_test.sh quick ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(readme_commands PROPERTIES LABELS dist TIMEOUT 300)
  add_test(NAME readme_from_source
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/readme_test.sh source ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(readme_from_source PROPERTIES LABELS "dist;slow" TIMEOUT 3600 RUN_SERIAL TRUE)

  # pellix --help and --version answer without a window or a display, and
  # the manual page documents every option --help lists.
  add_test(NAME pellix_command_line
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/pellix_options_test.sh $<TARGET_FILE:pellix>
            ${PROJECT_SOURCE_DIR}/dist/pellix.1 ${PROJECT_VERSION})
  set_tests_properties(pellix_command_line PROPERTIES LABELS dist TIMEOUT 60)
endif()

add_test(NAME bash_completion
  COMMAND bash ${PROJECT_SOURCE_DIR}/dist/completion_test.sh
          ${PROJECT_SOURCE_DIR}/dist/pellix-cli.bash $<TARGET_FILE:pellix-cli>)
set_tests_properties(bash_completion PROPERTIES LABELS dist)
