# The installation: files, desktop entry, MIME definition, manual pages and
# icons (dist/check_install.cmake); bash completion of pellix-cli; the MIME
# definition as a desktop reads it (Qt's MIME database).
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
endif()

add_test(NAME bash_completion
  COMMAND bash ${PROJECT_SOURCE_DIR}/dist/completion_test.sh
          ${PROJECT_SOURCE_DIR}/dist/pellix-cli.bash $<TARGET_FILE:pellix-cli>)
set_tests_properties(bash_completion PROPERTIES LABELS dist)
