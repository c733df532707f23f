# Warnings are a property of each of our own targets, never of the whole build.
function(ambrelle_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# A QtTest executable registered with CTest. Widget tests run on the offscreen
# platform unless XVFB is given: then the test runs on a real X server.
# SESSION_BUS runs the test on a D-Bus session bus of its own.
#   ambrelle_add_qtest(NAME name SOURCES ... LIBRARIES ... [XVFB] [SESSION_BUS] [TIMEOUT s]
#                      [LABELS ...])
function(ambrelle_add_qtest)
    cmake_parse_arguments(T "XVFB;SESSION_BUS" "NAME;TIMEOUT" "SOURCES;LIBRARIES;LABELS;ENVIRONMENT" ${ARGN})
    qt_add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES MACOSX_BUNDLE OFF WIN32_EXECUTABLE OFF)
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBRARIES})
    target_compile_definitions(${T_NAME} PRIVATE
        AMBRELLE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
        AMBRELLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    ambrelle_warnings(${T_NAME})
    set(bus)
    if(T_SESSION_BUS)
        set(bus dbus-run-session --)
    endif()
    if(T_XVFB)
        add_test(NAME ${T_NAME}
                 COMMAND ${bus} xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" $<TARGET_FILE:${T_NAME}>)
        set(platform "QT_QPA_PLATFORM=xcb")
        list(APPEND T_LABELS x11)
    else()
        add_test(NAME ${T_NAME} COMMAND ${bus} $<TARGET_FILE:${T_NAME}>)
        set(platform "QT_QPA_PLATFORM=offscreen")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}"
        ENVIRONMENT "${platform};QT_FONT_DPI=96;${T_ENVIRONMENT}")
endfunction()
