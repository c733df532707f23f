# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Draws the icon afresh and compares it with the committed files, so that a change to the
# drawing cannot go in without the images it produces.
file(REMOVE_RECURSE "${OUTPUT_DIR}")
execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/draw_icon.py" "${OUTPUT_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "draw_icon.py failed: ${status}")
endif()
foreach(file ambrelle.ico hicolor/16x16/apps/ambrelle.png hicolor/32x32/apps/ambrelle.png
             hicolor/48x48/apps/ambrelle.png hicolor/64x64/apps/ambrelle.png
             hicolor/128x128/apps/ambrelle.png hicolor/256x256/apps/ambrelle.png
             hicolor/scalable/apps/ambrelle.svg)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SOURCE_DIR}/${file}" "${OUTPUT_DIR}/${file}"
                    RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "${file} differs from what draw_icon.py draws; run it and commit the result")
    endif()
endforeach()
