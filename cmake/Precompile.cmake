# Precompiled headers. GoogleTest and Qt Widgets take seconds to parse in every file that
# includes them, far more than the file itself takes to compile: a target whose files
# share them parses them once. Targets of one or two files gain nothing and are left alone.
option(MARROWFEN_PCH "Precompile the headers that most files of a target include" ON)

set(MARROWFEN_PCH_STANDARD <algorithm> <cstdint> <filesystem> <functional> <memory> <optional>
    <string> <vector>)
set(MARROWFEN_PCH_GTEST <gtest/gtest.h>)
set(MARROWFEN_PCH_QT <QAbstractButton> <QApplication> <QCheckBox> <QDialog> <QGroupBox> <QLabel>
    <QLineEdit> <QPushButton> <QString> <QWidget>)

# marrowfen_precompile(target [GTEST] [QT]): the standard headers, and GoogleTest's and
# Qt's when asked for.
function(marrowfen_precompile target)
    cmake_parse_arguments(PCH "GTEST;QT" "" "" ${ARGN})
    get_target_property(sources ${target} SOURCES)
    list(LENGTH sources count)
    if(NOT MARROWFEN_PCH OR count LESS 3)
        return()
    endif()
    set(headers ${MARROWFEN_PCH_STANDARD})
    if(PCH_GTEST)
        list(APPEND headers ${MARROWFEN_PCH_GTEST})
    endif()
    if(PCH_QT)
        list(APPEND headers ${MARROWFEN_PCH_QT})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    # Through a precompiled header GCC 12 reports inside std::string's inlined operator+
    # the false overflows it otherwise keeps to the system headers (GCC bug 105329, as
    # -Wrestrict in CMakeLists.txt).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-stringop-overflow -Wno-array-bounds)
    endif()
endfunction()
