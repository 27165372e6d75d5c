# The record archive: its core on SQLite, and pellix-cli's archive, audit
# and the commands that feed them, against instrument-sim. The sqlite3 shell
# changes archives behind the program's back.
find_program(SQLITE3_SHELL sqlite3 REQUIRED)

add_executable(archive_tests archive_test.cpp)
target_link_libraries(archive_tests PRIVATE pellix_archive GTest::gtest_main)
target_compile_definitions(archive_tests PRIVATE SQLITE3_SHELL="${SQLITE3_SHELL}")
gtest_discover_tests(archive_tests PROPERTIES LABELS core DISCOVERY_TIMEOUT 30)

add_executable(archive_cli_tests archive_cli_test.cpp)
target_link_libraries(archive_cli_tests PRIVATE pellix_archive pellix_auth GTest::gtest_main)
target_compile_definitions(archive_cli_tests PRIVATE
  SQLITE3_SHELL="${SQLITE3_SHELL}"
  INSTRUMENT_SIM_PATH="$<TARGET_FILE:instrument-sim>"
  PELLIX_CLI_PATH="$<TARGET_FILE:pellix-cli>")
add_dependencies(archive_cli_tests instrument-sim pellix-cli)
gtest_discover_tests(archive_cli_tests PROPERTIES LABELS core DISCOVERY_TIMEOUT 30)

# The desktop program with the archive (Qt Test, offscreen, against
# instrument-sim).
if(PELLIX_GUI)
  add_executable(archive_gui_tests archive_gui_test.cpp shell_test_util.h)
  target_link_libraries(archive_gui_tests PRIVATE pellix_shell Qt6::Test)
  target_compile_definitions(archive_gui_tests PRIVATE
    INSTRUMENT_SIM_PATH="$<TARGET_FILE:instrument-sim>")
  add_dependencies(archive_gui_tests instrument-sim)
  add_test(NAME archive_gui_tests COMMAND archive_gui_tests)
  set_tests_properties(archive_gui_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS gui TIMEOUT 120)
endif()
