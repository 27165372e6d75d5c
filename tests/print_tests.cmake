# The printed report: its page plan (plain C++, also run under AddressSanitizer
# and UBSan) and its drawing to images and PDF files (Qt, offscreen).
add_executable(print_plan_tests print_plan_test.cpp)
target_link_libraries(print_plan_tests PRIVATE pellix_print_core GTest::gtest_main)
gtest_discover_tests(print_plan_tests PROPERTIES LABELS core DISCOVERY_TIMEOUT 30)

# Drawing of the report: PDF files read back with pdftotext, the first page
# as an image, the print job's outcomes, the choice dialog.
if(PELLIX_GUI)
  add_executable(print_render_tests print_render_test.cpp shell_test_util.h)
  target_link_libraries(print_render_tests PRIVATE pellix_print Qt6::Test)
  add_test(NAME print_render_tests COMMAND print_render_tests)
  set_tests_properties(print_render_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS gui TIMEOUT 300)
endif()

# Command 32783 through the main frame, and `pellix --print` without a
# window, also on a file downloaded from instrument-sim.
if(PELLIX_GUI)
  add_executable(print_command_tests print_command_test.cpp shell_test_util.h)
  target_link_libraries(print_command_tests PRIVATE pellix_shell Qt6::Test)
  target_compile_definitions(print_command_tests PRIVATE
    PELLIX_PATH="$<TARGET_FILE:pellix>"
    PELLIX_CLI_PATH="$<TARGET_FILE:pellix-cli>"
    INSTRUMENT_SIM_PATH="$<TARGET_FILE:instrument-sim>")
  add_dependencies(print_command_tests pellix pellix-cli instrument-sim)
  add_test(NAME print_command_tests COMMAND print_command_tests)
  set_tests_properties(print_command_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS gui TIMEOUT 300)
endif()
