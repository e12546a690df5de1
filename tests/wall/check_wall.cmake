# Checks the wall between the program and the platform: with the program's
# include directories, the program's own headers and the platform's public
# ones compile, and no platform internal (nor the journal or the faults)
# resolves. Run by ctest as ProgramWall.InternalHeadersDoNotResolve.
#   -DCOMPILER=... -DINCLUDES="dir;dir" -DWORK=dir
foreach(dir ${INCLUDES})
  list(APPEND flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY ${WORK})

function(probe name text out_result out_output)
  file(WRITE ${WORK}/${name}.cpp "${text}\n")
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${WORK}/${name}.cpp
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

# What the program may see must compile, or the check below proves nothing.
probe(public [=[
#include "exec.h"
#include "dos.h"
#include "intuition.h"
#include "graphics.h"
#include "tinygl.h"
#include "app/settings.h"
#include "host/host_link.h"
int main() { return 0; }]=] result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program's own and public headers do not compile:\n${output}")
endif()

set(internals
  "platform/intuition/intuition_internal.h" "intuition/intuition_internal.h"
  "platform/exec/exec_internal.h" "exec/exec_internal.h" "dos/dos_internal.h"
  "player/source.h" "player/timeline.h" "graphics/bitmap_store.h" "launcher/options.h"
  "support/journal.h" "support/journal_lines.h" "support/faults.h" "journal.h" "faults.h"
  "platform/include/exec.h")
set(index 0)
foreach(header ${internals})
  math(EXPR index "${index} + 1")
  probe(internal${index} "#include \"${header}\"\nint main() { return 0; }" result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "a program file can include the platform internal \"${header}\"")
  endif()
  if(NOT output MATCHES "No such file|file not found")
    message(FATAL_ERROR "\"${header}\" failed for another reason than not being found:\n${output}")
  endif()
endforeach()
message(STATUS "the program sees only its own folders and the platform's public headers")
