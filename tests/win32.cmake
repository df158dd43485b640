# The Windows program end to end under Wine on a virtual screen, and where the
# SSE4.1 instructions of the built programs are.
if(WIN32 AND TARGET zrtbench)
  # screen, processors given, the pitch the lock must report. A 1024 x 768
  # screen refuses the mode switch: the run draws into its wider surface. A
  # 640 x 480 one refuses it too, and its surface cannot hold the image: the
  # run draws off screen.
  set(reportCases
    "800x600x24 0 3200"
    "800x600x24 0,1 3200"
    "1024x768x24 0,1 4096"
    "640x480x24 0,1 2560")
  foreach(case IN LISTS reportCases)
    separate_arguments(args UNIX_COMMAND "${case}")
    list(GET args 0 screen)
    list(GET args 1 cpus)
    string(REPLACE "," "_" cpuName "${cpus}")
    set(name win32_report_${screen}_cpus_${cpuName})
    add_test(NAME ${name}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/report_test.sh $<TARGET_FILE:zrtbench> ${args})
    # Alone on the machine, so that the speed and the pinned processors are its own.
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE LABELS wine)
  endforeach()
endif()

# Both builds: SSE4.1 only inside the lane engine, which runs after the gate.
if(TARGET zrtbench)
  add_test(NAME sse41_only_in_lane_engine
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_sse41_confined.sh ${CMAKE_OBJDUMP} ${CMAKE_NM}
      $<TARGET_FILE:zrtbench> $<TARGET_OBJECTS:zrt_kernel> $<TARGET_OBJECTS:zrt_driver>
      $<TARGET_OBJECTS:zrt_platform> $<TARGET_OBJECTS:zrtbench>)
endif()
