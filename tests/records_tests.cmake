# Record files, history download, export and CSV import (plain C++; the
# download tests run instrument-sim on a pseudo-terminal).
add_executable(records_tests
  records_csv_test.cpp
  records_download_test.cpp
  records_export_test.cpp
  records_file_test.cpp
  records_save_test.cpp
)
find_package(nlohmann_json REQUIRED)
# The workbook export is read back by Python's standard library (Debian's
# python3 first: a version manager's shim starts slowly).
find_program(PELLIX_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(PELLIX_PYTHON3 NAMES python3 REQUIRED)
target_link_libraries(records_tests PRIVATE pellix_records pellix_sim GTest::gtest_main
  nlohmann_json::nlohmann_json)
target_compile_definitions(records_tests PRIVATE
  INSTRUMENT_SIM_PATH="$<TARGET_FILE:instrument-sim>"
  PYTHON3="${PELLIX_PYTHON3}"
  XLSX_DUMP_PY="${CMAKE_CURRENT_SOURCE_DIR}/xlsx_dump.py")
add_dependencies(records_tests instrument-sim)
gtest_discover_tests(records_tests PROPERTIES LABELS core DISCOVERY_TIMEOUT 30)

# pellix-cli's record commands, end to end.
add_executable(records_cli_tests records_cli_test.cpp)
target_link_libraries(records_cli_tests PRIVATE pellix_records pellix_auth
  nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_definitions(records_cli_tests PRIVATE
  INSTRUMENT_SIM_PATH="$<TARGET_FILE:instrument-sim>"
  PELLIX_CLI_PATH="$<TARGET_FILE:pellix-cli>")
add_dependencies(records_cli_tests instrument-sim pellix-cli)
gtest_discover_tests(records_cli_tests PROPERTIES LABELS core DISCOVERY_TIMEOUT 30)

# The analysis of a recording: figures, excursions, MKT, daily summary, texts.
add_executable(analysis_tests analysis_test.cpp)
target_link_libraries(analysis_tests PRIVATE pellix_records GTest::gtest_main)
gtest_discover_tests(analysis_tests PROPERTIES LABELS core DISCOVERY_TIMEOUT 30)

# pellix-cli analyze, end to end.
add_executable(analysis_cli_tests analysis_cli_test.cpp)
target_link_libraries(analysis_cli_tests PRIVATE pellix_records nlohmann_json::nlohmann_json
  GTest::gtest_main)
target_compile_definitions(analysis_cli_tests PRIVATE PELLIX_CLI_PATH="$<TARGET_FILE:pellix-cli>")
add_dependencies(analysis_cli_tests pellix-cli)
gtest_discover_tests(analysis_cli_tests PROPERTIES LABELS core DISCOVERY_TIMEOUT 30)
