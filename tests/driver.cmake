# Driver tests: the report, the probe, the schedule and the main sequence
# against the recording fake; on Linux also the real thread services and the
# whole program as a user runs it.
add_subdirectory(${CMAKE_SOURCE_DIR}/platform/fake ${CMAKE_BINARY_DIR}/platform/fake)

add_executable(driver_fake_tests
  driver_fake_checks.cpp
  driver_report_test.cpp
  driver_probe_test.cpp
  driver_schedule_test.cpp
  driver_run_test.cpp)
target_link_libraries(driver_fake_tests zrt_driver zrt_platform_fake zrt_kernel GTest::gtest_main)
# The whole run renders 80 views on one thread: left out of the sanitizer builds.
add_test(NAME driver_fake COMMAND driver_fake_tests --gtest_filter=-WholeRun.*)
add_test(NAME driver_whole_run COMMAND driver_fake_tests --gtest_filter=WholeRun.*)
set_tests_properties(driver_fake PROPERTIES LABELS sanitize)

if(NOT WIN32)
  # The Linux thread and process services, with a counting presentFrame of the test's own.
  add_executable(driver_threads_tests
    driver_threads_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/threads.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/process.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/message.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/message_box.cpp)
  find_package(SDL2 REQUIRED)
  target_link_libraries(driver_threads_tests zrt_driver zrt_kernel GTest::gtest_main Threads::Threads SDL2::SDL2)
  add_test(NAME driver_threads COMMAND driver_threads_tests)
  set_tests_properties(driver_threads PROPERTIES LABELS sanitize)

  add_executable(zrtprobe driver_zrtprobe.cpp)
  target_link_libraries(zrtprobe zrt_driver zrt_kernel zrt_platform)
  add_test(NAME driver_program
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/driver_program.sh $<TARGET_FILE:zrtbench> $<TARGET_FILE:zrtprobe>)
endif()
