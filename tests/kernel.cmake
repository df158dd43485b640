# The render kernel's tests. kernel_tests needs the kernel alone (no threads,
# no platform), so it builds and runs the same natively and under Wine.
add_library(zrt_lane_model STATIC lane_model.cpp)
target_link_libraries(zrt_lane_model zrt_kernel)

add_executable(kernel_tests
  kernel_views_test.cpp
  kernel_rows_test.cpp
  kernel_tail_test.cpp
  kernel_worker_test.cpp
  kernel_spots_test.cpp)
target_link_libraries(kernel_tests zrt_lane_model zrt_kernel GTest::gtest_main)
add_test(NAME kernel_tests COMMAND kernel_tests)
# Single-threaded, but the engine's row and lane-state writes are worth the
# address and undefined-behaviour checks; it takes seconds under either sanitizer.
set_tests_properties(kernel_tests PROPERTIES LABELS sanitize)

# The worker on real threads, through the platform's thread services; cheap
# enough for the sanitizer builds.
if(TARGET zrt_platform)
  add_executable(render_threads_tests render_threads_test.cpp)
  target_link_libraries(render_threads_tests zrt_kernel zrt_platform GTest::gtest_main)
  add_test(NAME render_threads_tests COMMAND render_threads_tests)
  set_tests_properties(render_threads_tests PROPERTIES LABELS sanitize)
endif()

# Finds the rows pinned in kernel_rows_test.cpp; run by hand, not a test.
add_executable(kernel_row_search EXCLUDE_FROM_ALL kernel_row_search.cpp)
target_link_libraries(kernel_row_search zrt_lane_model zrt_kernel)
