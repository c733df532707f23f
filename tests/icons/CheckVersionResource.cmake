# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Compiles the program's resource script and reads it back, checking the icon group and every
# entry of the version block as Windows Explorer would show them.
file(REMOVE_RECURSE "${OUTPUT_DIR}")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
# Plain cpp stands in for the cross compiler's preprocessor, with the defines that one would set.
execute_process(
    COMMAND "${WINDRES}" --preprocessor=cpp "--preprocessor-arg=-I${INCLUDE_DIR}"
            --preprocessor-arg=-DRC_INVOKED --preprocessor-arg=-D_WIN32
            --preprocessor-arg=-D_WIN64 --preprocessor-arg=-D__x86_64__
            -i "${SCRIPT}" -O res -o "${OUTPUT_DIR}/ambrelle.res"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the resource script does not compile")
endif()
execute_process(COMMAND "${WINDRES}" -i "${OUTPUT_DIR}/ambrelle.res" -O rc
                OUTPUT_VARIABLE compiled RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the compiled resources cannot be read back")
endif()

set(expected
    [[FILEVERSION 1, 0, 0, 1]]
    [[PRODUCTVERSION 1, 0, 0, 1]]
    [[BLOCK "040904B0"]]
    [[VALUE "FileVersion", "1.00.0001"]]
    [[VALUE "ProductVersion", "1.00.0001"]]
    [[VALUE "FileDescription", "A small desktop receiver for internet radio"]]
    [[VALUE "ProductName", "Ambrelle"]]
    [[VALUE "InternalName", "Ambrelle"]]
    [[VALUE "OriginalFilename", "Ambrelle.exe"]]
    [[VALUE "CompanyName", "Tavrinel"]]
    [[VALUE "Translation", 0x409, 1200]]
    [["\040\040\020\000", 1, 4,]]
    [["\020\020\020\000", 1, 4,]])
set(missing "")
foreach(line IN LISTS expected)
    string(FIND "${compiled}" "${line}" at)
    if(at EQUAL -1)
        string(APPEND missing "\n  ${line}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "the compiled resources lack:${missing}\n--- they hold:\n${compiled}")
endif()
