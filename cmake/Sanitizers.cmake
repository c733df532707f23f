# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# -DAMBRELLE_SANITIZE=address,undefined instruments every target this project
# defines (libraries, the program, tests, benchmarks, fuzz targets) and nothing
# else: Qt and mpv stay as Debian ships them.
set(AMBRELLE_SANITIZE "" CACHE STRING
    "Sanitizers for the project's own targets, comma-separated, e.g. address,undefined")

function(ambrelle_sanitize_targets_in directory)
    # A report must fail the run: no carrying on after undefined behaviour.
    set(flags -fsanitize=${AMBRELLE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            target_compile_options(${target} PRIVATE ${flags})
            target_link_options(${target} PRIVATE -fsanitize=${AMBRELLE_SANITIZE})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        ambrelle_sanitize_targets_in("${subdirectory}")
    endforeach()
endfunction()

if(AMBRELLE_SANITIZE)
    # Deferred to the end of the top directory, once every target exists.
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}"
                   CALL ambrelle_sanitize_targets_in "${CMAKE_SOURCE_DIR}")
endif()
