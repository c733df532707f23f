# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Warnings are a property of each of our own targets, never of the whole build.
function(ambrelle_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# Whether a target's compile sees Qt Widgets, through the libraries it links
# publicly, however deep.
function(ambrelle_sees_widgets out)
    set(seen FALSE)
    foreach(library IN LISTS ARGN)
        if(library STREQUAL "Qt6::Widgets")
            set(seen TRUE)
        elseif(TARGET ${library} AND NOT library MATCHES "^Qt6::")
            get_target_property(linked ${library} INTERFACE_LINK_LIBRARIES)
            if(linked)
                list(FILTER linked EXCLUDE REGEX "^\\$<LINK_ONLY:")
                ambrelle_sees_widgets(deeper ${linked})
                if(deeper)
                    set(seen TRUE)
                endif()
            endif()
        endif()
        if(seen)
            break()
        endif()
    endforeach()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Qt's headers take most of a test's compile time, so the tests share two
# precompiled headers: one for the tests that see Qt Widgets, one for the rest.
# A header precompiled with other Qt module macros than a test's would not be
# used, so every test sees Qt Network as well, and an unusable one fails the
# build instead of going slow unnoticed. Qt Test's per-folder macros serve only
# QFINDTESTDATA, which no test uses (each is told its data folder), and would keep
# a header precompiled in one folder from serving another.
set(AMBRELLE_TEST_QT_LIBRARIES Qt6::Test Qt6::Network)
#   ambrelle_add_test_headers(name LIBRARIES ... HEADERS ...)
function(ambrelle_add_test_headers name)
    cmake_parse_arguments(H "" "" "LIBRARIES;HEADERS" ${ARGN})
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
    file(WRITE "${source}" "// The precompiled header is built along with this file.\n")
    add_library(${name} OBJECT "${source}")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${name} PRIVATE ${AMBRELLE_TEST_QT_LIBRARIES} ${H_LIBRARIES})
    ambrelle_test_compile_options(${name})
    target_precompile_headers(${name} PRIVATE ${H_HEADERS})
endfunction()

function(ambrelle_test_compile_options target)
    ambrelle_warnings(${target})
    target_compile_options(${target} PRIVATE
        -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR -Werror=invalid-pch)
endfunction()

# Under the sanitizers, leaks are checked everywhere but on a real X server: there
# Qt loads the system's OpenGL driver, which is unloaded before the leak check, so
# its leaks come without a module name and cannot be told from ours or suppressed.
# Address and undefined-behaviour errors are still reported there.
function(ambrelle_sanitizer_options test)
    get_test_property(${test} LABELS labels)
    if(AMBRELLE_SANITIZE AND ("x11" IN_LIST labels OR "e2e" IN_LIST labels))
        set_tests_properties(${test} PROPERTIES
            ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
    endif()
endfunction()

# A QtTest executable registered with CTest. Widget tests run on the offscreen
# platform unless XVFB is given: then the test runs on a real X server.
# SESSION_BUS runs the test on a D-Bus session bus of its own.
#   ambrelle_add_qtest(NAME name SOURCES ... LIBRARIES ... [XVFB] [SESSION_BUS] [TIMEOUT s]
#                      [LABELS ...])
# SHARES n runs the suite as n tests side by side, each a share of its test
# functions (the suite's main is AMBRELLE_TEST_MAIN_IN_SHARES); for a long suite
# that mostly waits on servers.
function(ambrelle_add_qtest)
    cmake_parse_arguments(T "XVFB;SESSION_BUS" "NAME;TIMEOUT;SHARES" "SOURCES;LIBRARIES;LABELS;ENVIRONMENT" ${ARGN})
    qt_add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES MACOSX_BUNDLE OFF WIN32_EXECUTABLE OFF)
    target_link_libraries(${T_NAME} PRIVATE ${AMBRELLE_TEST_QT_LIBRARIES} ${T_LIBRARIES})
    target_compile_definitions(${T_NAME} PRIVATE
        AMBRELLE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
        AMBRELLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    ambrelle_test_compile_options(${T_NAME})
    ambrelle_sees_widgets(widgets ${T_LIBRARIES})
    if(widgets)
        target_precompile_headers(${T_NAME} REUSE_FROM ambrelle_test_headers_widgets)
    else()
        target_precompile_headers(${T_NAME} REUSE_FROM ambrelle_test_headers)
    endif()
    # Each test includes its own moc output, so this file is all but empty: loading
    # the header would take longer than compiling it.
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp"
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    set(bus)
    if(T_SESSION_BUS)
        set(bus dbus-run-session --)
    endif()
    if(T_XVFB)
        set(command ${bus} ${PROJECT_SOURCE_DIR}/tests/support/on-own-xvfb.sh $<TARGET_FILE:${T_NAME}>)
        set(platform "QT_QPA_PLATFORM=xcb")
        list(APPEND T_LABELS x11)
    else()
        set(command ${bus} $<TARGET_FILE:${T_NAME}>)
        set(platform "QT_QPA_PLATFORM=offscreen")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(NOT T_SHARES)
        set(T_SHARES 1)
    endif()
    foreach(share RANGE 1 ${T_SHARES})
        set(name ${T_NAME})
        set(environment "${platform};QT_FONT_DPI=96;${T_ENVIRONMENT}")
        if(T_SHARES GREATER 1)
            set(name ${T_NAME}_share${share})
            math(EXPR index "${share} - 1")
            list(APPEND environment "AMBRELLE_TEST_SHARE=${index}/${T_SHARES}")
        endif()
        add_test(NAME ${name} COMMAND ${command})
        set_tests_properties(${name} PROPERTIES
            TIMEOUT ${T_TIMEOUT}
            LABELS "${T_LABELS}"
            ENVIRONMENT "${environment}")
        ambrelle_sanitizer_options(${name})
    endforeach()
endfunction()

# A fresh build has no record of how long each test took, and CTest then starts
# them in the order they were added: a long suite added late runs on alone at the
# end while the rest of the machine waits. A long suite says about how many
# seconds it takes (each of its shares, on two cores), and CTest starts the longest
# first.
#   ambrelle_takes_about(SECONDS SUITES...)
function(ambrelle_takes_about seconds)
    get_directory_property(tests TESTS)
    foreach(suite IN LISTS ARGN)
        set(found FALSE)
        foreach(test IN LISTS tests)
            if(test MATCHES "^${suite}(_share[0-9]+)?$")
                set_tests_properties(${test} PROPERTIES COST ${seconds})
                set(found TRUE)
            endif()
        endforeach()
        if(NOT found)
            message(FATAL_ERROR "ambrelle_takes_about: this folder has no test ${suite}")
        endif()
    endforeach()
endfunction()

# Tests that judge the pace of the window run alone, since another test's load
# would show in their figures. Under a sanitizer they judge no pace (every call
# is slow there, and only a thread stopped for seconds fails), so they share
# the machine with the rest.
function(ambrelle_judges_pace)
    if(NOT AMBRELLE_SANITIZE)
        set_tests_properties(${ARGN} PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()
