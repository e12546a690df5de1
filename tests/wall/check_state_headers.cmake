# Each platform room keeps its state record to itself: no file under
# src/platform includes another room's *_state.h (what another room may
# call is in that room's *_internal.h). Run as
#   cmake -DSOURCE=<src/platform> -P check_state_headers.cmake
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*.h ${SOURCE}/*.cpp)
set(found "")
foreach(path ${files})
  string(REGEX REPLACE "/.*" "" room "${path}")
  file(STRINGS ${SOURCE}/${path} includes REGEX "^#include \"[a-z_]+/[a-z_]+_state\\.h\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" owner "${line}")
    if(NOT owner STREQUAL room)
      string(APPEND found "\n  ${path}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "files that include another room's state record:${found}")
endif()
