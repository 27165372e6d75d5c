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
