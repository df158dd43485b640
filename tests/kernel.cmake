add_executable(kernel_tests kernel_views_test.cpp)
target_link_libraries(kernel_tests zrt_kernel GTest::gtest_main)
add_test(NAME kernel_tests COMMAND kernel_tests)
