# Each room of src/ becomes its own static library, so that a room builds and tests on its own.
# Sources are globbed: a new file in a room needs no edit here.

set(RELAYDESK_CORE_ROOMS "")
set(RELAYDESK_UI_ROOMS "")

function(relaydesk_core_room room)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${room}/*.cpp)
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(core_${room} STATIC ${sources})
  target_link_libraries(core_${room} PUBLIC relaydesk_flags ${ARG_LIBS})
  list(APPEND RELAYDESK_CORE_ROOMS core_${room})
  set(RELAYDESK_CORE_ROOMS ${RELAYDESK_CORE_ROOMS} PARENT_SCOPE)
endfunction()

function(relaydesk_ui_room room)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${room}/ui/*.cpp
                                      ${CMAKE_SOURCE_DIR}/src/${room}/ui/*.h)
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(ui_${room} STATIC ${sources})
  target_link_libraries(ui_${room} PUBLIC relaydesk_flags core_${room} ${ARG_LIBS}
                        Qt6::Widgets Qt6::Network Qt6::PrintSupport)
  if(TARGET Qt6Keychain::Qt6Keychain)
    target_link_libraries(ui_${room} PUBLIC Qt6Keychain::Qt6Keychain)
    target_compile_definitions(ui_${room} PUBLIC RELAYDESK_HAVE_KEYCHAIN=1)
  endif()
  target_compile_definitions(ui_${room} PUBLIC QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
  list(APPEND RELAYDESK_UI_ROOMS ui_${room})
  set(RELAYDESK_UI_ROOMS ${RELAYDESK_UI_ROOMS} PARENT_SCOPE)
endfunction()

# tests/<room>/*.cpp: one GoogleTest program per room.
# tests/<room>/ui/*.cpp: one Qt Test program per file, run offscreen.
function(relaydesk_room_tests room)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp)
  if(sources)
    add_executable(test_${room} ${sources})
    target_link_libraries(test_${room} PRIVATE relaydesk_flags relaydesk_core rd_testsupport
                          GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(test_${room} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "RELAYDESK_CLI=$<TARGET_FILE:relaydesk-cli>")
  endif()
  if(RELAYDESK_GUI)
    file(GLOB ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/ui/*.cpp)
    foreach(src ${ui_sources})
      get_filename_component(name ${src} NAME_WE)
      add_executable(uitest_${room}_${name} ${src})
      target_link_libraries(uitest_${room}_${name} PRIVATE relaydesk_flags relaydesk_ui relaydesk_core
                            rd_testsupport Qt6::Test)
      add_test(NAME ui.${room}.${name} COMMAND uitest_${room}_${name})
      set_tests_properties(ui.${room}.${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RELAYDESK_CLI=$<TARGET_FILE:relaydesk-cli>")
    endforeach()
  endif()
endfunction()
