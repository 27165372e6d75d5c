# The record archive: its core on SQLite and on a PostgreSQL server, and
# pellix-cli's archive, audit and the commands that feed them, against
# instrument-sim. The sqlite3 shell and psql change archives behind the
# program's back.
find_program(SQLITE3_SHELL sqlite3 REQUIRED)

# A private PostgreSQL server for the run (scripts/pg_test_server.sh): made
# and started before the first test that needs it, stopped after the last,
# whether they passed or not. Without PostgreSQL installed the start fails
# and so does every test that needs the server.
file(GLOB PELLIX_PG_BIN_DIRS /usr/lib/postgresql/*/bin)
find_program(PSQL_PATH psql HINTS ${PELLIX_PG_BIN_DIRS})
if(NOT PSQL_PATH)
  set(PSQL_PATH psql)
endif()
string(MD5 PELLIX_PG_TAG "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${PELLIX_PG_TAG}" 0 10 PELLIX_PG_TAG)
set(PELLIX_TEST_PG_DIR /tmp/pellix-pg-${PELLIX_PG_TAG})
set(PELLIX_PG_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/pg_test_server.sh)
add_test(NAME archive_pg_server_start COMMAND ${PELLIX_PG_SCRIPT} start ${PELLIX_TEST_PG_DIR})
add_test(NAME archive_pg_server_stop COMMAND ${PELLIX_PG_SCRIPT} stop ${PELLIX_TEST_PG_DIR})
set_tests_properties(archive_pg_server_start PROPERTIES FIXTURES_SETUP archive_pg LABELS core TIMEOUT 120)
set_tests_properties(archive_pg_server_stop PROPERTIES FIXTURES_CLEANUP archive_pg LABELS core TIMEOUT 120)
set(PELLIX_PG_TEST_PROPERTIES
  FIXTURES_REQUIRED archive_pg
  ENVIRONMENT "PELLIX_TEST_PG=host=${PELLIX_TEST_PG_DIR} user=pellix_admin")

add_executable(archive_tests archive_test.cpp archive_backends.h)
target_link_libraries(archive_tests PRIVATE pellix_archive GTest::gtest_main)
target_compile_definitions(archive_tests PRIVATE SQLITE3_SHELL="${SQLITE3_SHELL}"
  PSQL_PATH="${PSQL_PATH}" PG_TEST_SERVER_SCRIPT="${PELLIX_PG_SCRIPT}")
gtest_discover_tests(archive_tests DISCOVERY_TIMEOUT 30
  PROPERTIES LABELS core ${PELLIX_PG_TEST_PROPERTIES})

add_executable(archive_cli_tests archive_cli_test.cpp)
target_link_libraries(archive_cli_tests PRIVATE pellix_archive pellix_auth GTest::gtest_main)
target_compile_definitions(archive_cli_tests PRIVATE
  SQLITE3_SHELL="${SQLITE3_SHELL}"
  PSQL_PATH="${PSQL_PATH}"
  PG_TEST_SERVER_SCRIPT="${PELLIX_PG_SCRIPT}"
  INSTRUMENT_SIM_PATH="$<TARGET_FILE:instrument-sim>"
  PELLIX_CLI_PATH="$<TARGET_FILE:pellix-cli>")
add_dependencies(archive_cli_tests instrument-sim pellix-cli)
gtest_discover_tests(archive_cli_tests DISCOVERY_TIMEOUT 30
  PROPERTIES LABELS core ${PELLIX_PG_TEST_PROPERTIES})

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
    FIXTURES_REQUIRED archive_pg
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELLIX_TEST_PG=host=${PELLIX_TEST_PG_DIR} user=pellix_admin"
    LABELS gui TIMEOUT 180)
endif()
