# Reads the list of pictures and icon sizes (art/pictures.txt), the one place
# they are written down, for CMake and for C++:
#
#   kestrava_read_pictures(<list file> <header to write>)
#
# sets, for every directory (cache variables):
#   KESTRAVA_PICTURES             the picture names
#   KESTRAVA_ICON_SIZES           the icon's sizes
#   KESTRAVA_PALETTE_ICON_SIZES   the icon's sizes in 16 and 256 colours
# and writes <header> with the same list as constexpr tables in
# namespace kestrava::art (kPictureList, kIconSizes, kPaletteIconSizes).
function(kestrava_read_pictures list_file header)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
    file(STRINGS ${list_file} lines)
    set(pictures)
    set(picture_rows)
    set(icon_sizes)
    set(palette_sizes)
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
        list(POP_FRONT fields kind)
        if(kind STREQUAL "picture" AND fields MATCHES "^[a-z0-9_]+;[1-9][0-9]*;[1-9][0-9]*$")
            list(GET fields 0 name)
            list(GET fields 1 width)
            list(GET fields 2 height)
            if(name IN_LIST pictures)
                message(FATAL_ERROR "${list_file}: picture ${name} is listed twice")
            endif()
            list(APPEND pictures ${name})
            string(APPEND picture_rows "    PictureEntry{\"${name}\", ${width}, ${height}},\n")
        elseif(kind STREQUAL "icon" AND fields MATCHES "^[1-9][0-9]*(;[1-9][0-9]*)*$")
            set(icon_sizes ${fields})
        elseif(kind STREQUAL "palette-icon" AND fields MATCHES "^[1-9][0-9]*(;[1-9][0-9]*)*$")
            set(palette_sizes ${fields})
        else()
            message(FATAL_ERROR "${list_file}: cannot read the line \"${line}\"")
        endif()
    endforeach()
    if(NOT pictures OR NOT icon_sizes)
        message(FATAL_ERROR "${list_file}: lists no pictures or no icon sizes")
    endif()
    foreach(size IN LISTS palette_sizes)
        if(NOT size IN_LIST icon_sizes)
            message(FATAL_ERROR "${list_file}: palette icon size ${size} is not among the icon sizes")
        endif()
    endforeach()

    set(KESTRAVA_PICTURES ${pictures} CACHE INTERNAL "The program's pictures")
    set(KESTRAVA_ICON_SIZES ${icon_sizes} CACHE INTERNAL "The application icon's sizes")
    set(KESTRAVA_PALETTE_ICON_SIZES ${palette_sizes} CACHE INTERNAL "The icon's sizes in 16 and 256 colours")

    list(LENGTH pictures picture_count)
    list(LENGTH icon_sizes icon_count)
    list(LENGTH palette_sizes palette_count)
    list(JOIN icon_sizes ", " icon_list)
    list(JOIN palette_sizes ", " palette_list)
    file(CONFIGURE OUTPUT ${header} @ONLY CONTENT [[
// Written by CMake from art/pictures.txt; change that file, not this one.
#pragma once

#include <array>

namespace kestrava::art {

struct PictureEntry {
    const char *name;
    int width;  // pixels at 1x
    int height;
};

// Every picture, drawn as <name>.png and <name>@2x.png.
inline constexpr std::array<PictureEntry, @picture_count@> kPictureList{
@picture_rows@};

// The application icon's sizes (icon_<size>.png), all in true colour in the .ico.
inline constexpr std::array<int, @icon_count@> kIconSizes{@icon_list@};

// The sizes the .ico also carries in 16 and in 256 colours.
inline constexpr std::array<int, @palette_count@> kPaletteIconSizes{@palette_list@};

} // namespace kestrava::art
]])
endfunction()
