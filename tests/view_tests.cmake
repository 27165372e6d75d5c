# Record view arithmetic, the document's information items and the time
# filter: plain C++, also run under AddressSanitizer and UBSan.
add_executable(view_core_tests chart_math_test.cpp doc_info_test.cpp time_filter_test.cpp)
target_link_libraries(view_core_tests PRIVATE pellix_view_core GTest::gtest_main)
gtest_discover_tests(view_core_tests PROPERTIES LABELS core DISCOVERY_TIMEOUT 30)

# Chart drawing, the record view widget and its analysis tab, on the
# offscreen platform.
if(PELLIX_GUI)
  foreach(test view_render_test view_widget_test view_analysis_test)
    add_executable(${test} ${test}.cpp)
    target_link_libraries(${test} PRIVATE pellix_view pellix_demo_document Qt6::Test)
    add_test(NAME ${test} COMMAND ${test})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS gui)
  endforeach()
endif()
