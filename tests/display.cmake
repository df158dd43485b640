# The Linux display: the recording-SDL tests of display.cpp and the message
# box, and the runs of the whole benchmark on Xvfb and with no display.
if(NOT ZRT_PLATFORM STREQUAL "linux")
  return()
endif()

find_package(SDL2 REQUIRED)

set(display_wrapped
  SDL_SetHint SDL_InitSubSystem SDL_GetCurrentVideoDriver SDL_QuitSubSystem SDL_EventState SDL_CreateWindow SDL_ShowCursor
  SDL_GetWindowSurface SDL_PumpEvents SDL_FlushEvents SDL_UpdateWindowSurfaceRects SDL_SetWindowFullscreen
  SDL_DestroyWindow SDL_FreeSurface SDL_ShowSimpleMessageBox)
list(TRANSFORM display_wrapped PREPEND "-Wl,--wrap=")
add_executable(display_tests
  display_test.cpp
  display_sdl_fake.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/display.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/message_box.cpp)
target_link_libraries(display_tests SDL2::SDL2 GTest::gtest_main)
target_link_options(display_tests PRIVATE ${display_wrapped})
add_test(NAME display_tests COMMAND display_tests)
set_tests_properties(display_tests PROPERTIES LABELS sanitize)

add_executable(display_check display_check.cpp)
target_link_libraries(display_check zrt_kernel)
add_executable(display_desktop display_desktop.cpp)
target_link_libraries(display_desktop SDL2::SDL2)

if(TARGET zrtbench)
  foreach(screen 800x600x24 1024x768x24)
    add_test(NAME display_xvfb_${screen}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/display_xvfb.sh
        $<TARGET_FILE:zrtbench> $<TARGET_FILE:display_desktop> $<TARGET_FILE:display_check> ${screen})
    set_tests_properties(display_xvfb_${screen} PROPERTIES TIMEOUT 400)
  endforeach()
  add_test(NAME display_refusal COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/display_refusal.sh $<TARGET_FILE:zrtbench>)
  set_tests_properties(display_refusal PROPERTIES TIMEOUT 200)
  add_test(NAME display_headless COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/display_headless.sh $<TARGET_FILE:zrtbench>)
  set_tests_properties(display_headless PROPERTIES TIMEOUT 1000)
endif()
