# Builds the served root of the demo site from the sources in site/:
#
#   cmake -DSOURCE_DIR=<site/> -DSITE_DIR=<built root> -DSTAMP=<file> -P build-root.cmake
#
# The root is rebuilt from nothing each time, so that a page whose channel was
# taken out of channels.txt cannot linger in it.  Static files are copied as they
# are; the landing page and one page per channel are filled in from templates/.
cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR SITE_DIR STAMP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "build-root.cmake needs -D${var}=...")
    endif()
endforeach()

function(html_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Read the channel list: code|name|category (Chinese)|category (English).
file(STRINGS "${SOURCE_DIR}/channels.txt" lines ENCODING UTF-8)
set(codes "")
set(count 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
        continue()
    endif()
    if(NOT line MATCHES "^([^|]+)\\|([^|]+)\\|([^|]+)\\|([^|]+)$")
        message(FATAL_ERROR "channels.txt: expected code|name|category|Category, got: ${line}")
    endif()
    # Keep the fields before the next MATCHES overwrites CMAKE_MATCH_<n>.
    set(code "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(catzh "${CMAKE_MATCH_3}")
    set(caten "${CMAKE_MATCH_4}")
    if(NOT code MATCHES "^[0-9][0-9][0-9][0-9][0-9][a-z]$")
        message(FATAL_ERROR "channels.txt: bad page code '${code}'")
    endif()
    if(code IN_LIST codes)
        message(FATAL_ERROR "channels.txt: page code '${code}' appears twice")
    endif()
    list(APPEND codes "${code}")
    html_escape(name_${count} "${name}")
    html_escape(catzh_${count} "${catzh}")
    html_escape(caten_${count} "${caten}")
    set(code_${count} "${code}")
    math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "channels.txt lists no channel")
endif()

file(REMOVE_RECURSE "${SITE_DIR}")
file(MAKE_DIRECTORY "${SITE_DIR}/tv/station")
file(COPY "${SOURCE_DIR}/static/" DESTINATION "${SITE_DIR}")

math(EXPR last "${count} - 1")
set(CHANNEL_GRID "")
set(CHANNEL_COUNT ${count})
foreach(i RANGE ${last})
    math(EXPR number "${i} + 1")
    if(number LESS 10)
        set(number "0${number}")
    endif()
    # The zapping links wrap round at both ends of the list.
    math(EXPR prev "(${i} + ${count} - 1) % ${count}")
    math(EXPR next "(${i} + 1) % ${count}")

    set(CODE "${code_${i}}")
    set(NAME "${name_${i}}")
    set(NUMBER "${number}")
    set(CATEGORY_ZH "${catzh_${i}}")
    set(CATEGORY_EN "${caten_${i}}")
    set(PREV_CODE "${code_${prev}}")
    set(PREV_NAME "${name_${prev}}")
    set(NEXT_CODE "${code_${next}}")
    set(NEXT_NAME "${name_${next}}")
    configure_file("${SOURCE_DIR}/templates/station.html.in"
        "${SITE_DIR}/tv/station/${CODE}.html" @ONLY NEWLINE_STYLE UNIX)

    string(APPEND CHANNEL_GRID
        "    <li><a class=\"channel-card cat-${CATEGORY_EN}\" href=\"/tv/station/${CODE}.html\">"
        "<span class=\"no\">${NUMBER}</span>"
        "<span class=\"name\">${NAME}</span>"
        "<span class=\"meta\"><span class=\"tag\" title=\"${CATEGORY_EN}\">${CATEGORY_ZH}</span>"
        "<code>${CODE}</code></span></a></li>\n")
endforeach()
string(REGEX REPLACE "\n$" "" CHANNEL_GRID "${CHANNEL_GRID}")
configure_file("${SOURCE_DIR}/templates/full.html.in" "${SITE_DIR}/tv/full.html" @ONLY NEWLINE_STYLE UNIX)

file(TOUCH "${STAMP}")
