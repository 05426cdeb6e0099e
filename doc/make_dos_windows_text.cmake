# Writes XFERHUB.TXT for the DOS and Windows zip: the words of TEMPLATE with the usage screen
# and the protocol table filled in from what the POSIX program XFERHUB itself writes and builds
# (the same core as XFERHUB.COM and XFERHUB.EXE), every line ended by CR LF.
#   cmake -DXFERHUB=... -DVERSION=... -DTEMPLATE=... -DOUTPUT=... -P make_dos_windows_text.cmake

# The program's output with its CR LF line ends made LF.
function(run_xferhub variable)
  execute_process(COMMAND ${XFERHUB} ${ARGN} OUTPUT_VARIABLE output RESULT_VARIABLE status)
  string(REPLACE "\r\n" "\n" output "${output}")
  set(${variable} "${output}" PARENT_SCOPE)
  set(${variable}_status ${status} PARENT_SCOPE)
endfunction()

unset(ENV{COMSPEC})
run_xferhub(USAGE)
if(NOT USAGE_status EQUAL 0)
  message(FATAL_ERROR "${XFERHUB} did not show its usage screen (status ${USAGE_status})")
endif()

# The codes and names as the usage screen lists them, two to a row.
string(REGEX MATCHALL "[A-Z][A-Z0-9][A-Z0-9] = [^ \n]+( [^ \n]+)*" entries "${USAGE}")
list(SORT entries)

# Each command as the interpreter would get it: /bin/echo as the interpreter prints "-c" and it.
set(ENV{COMSPEC} /bin/echo)
set(PROTOCOLS "")
foreach(entry ${entries})
  string(SUBSTRING "${entry}" 0 3 code)
  string(SUBSTRING "${entry}" 6 -1 name)
  string(APPEND PROTOCOLS "${code}  ${name}\n")
  foreach(direction send receive)
    run_xferhub(output BAUD=2400 PORT=1 MODE=${direction} PROTOCOL=${code} A.ZIP)
    if(output MATCHES "\n-c ([^\n]*)\n$")
      string(SUBSTRING "${direction}        " 0 9 label)
      string(APPEND PROTOCOLS "       ${label}${CMAKE_MATCH_1}\n")
    elseif(NOT output_status EQUAL 2)
      message(FATAL_ERROR "${code} ${direction}: neither a command nor status 2:\n${output}")
    endif()
  endforeach()
endforeach()

file(READ ${TEMPLATE} text)
string(CONFIGURE "${text}" text @ONLY)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
