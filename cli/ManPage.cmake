# Writes kirvane-render's manual page from its own --help and each command's, so that the page
# says what the program says: cmake -DRENDER=<kirvane-render> -DOUT=<page> -P ManPage.cmake
execute_process(COMMAND ${RENDER} --help OUTPUT_VARIABLE top RESULT_VARIABLE status)
execute_process(COMMAND ${RENDER} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${RENDER} --help failed")
endif()

# Text as a roff block that is printed as it stands: backslashes doubled, and a line that starts
# with a dot or an apostrophe (a request to roff) shielded by a zero-width character.
function(kv_roff_block text out)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

string(REGEX MATCH "Subcommands:\n(.*)" list "${top}")
string(REGEX MATCHALL "\n  [a-z]+ " names "\n${CMAKE_MATCH_1}")
kv_roff_block("${top}" block)
string(CONCAT page ".TH KIRVANE-RENDER 1 \"\" \"${version}\" \"User Commands\"\n"
         ".SH NAME\nkirvane-render \\- render a sound source moving past two receivers\n"
         ".SH SYNOPSIS\n.B kirvane-render\n.I COMMAND\n[\\fIOPTIONS\\fR] \\fIARGUMENTS\\fR\n"
         ".SH DESCRIPTION\n${block}.SH COMMANDS\n")
foreach(name ${names})
    string(STRIP "${name}" name)
    execute_process(COMMAND ${RENDER} ${name} --help OUTPUT_VARIABLE help)
    kv_roff_block("${help}" block)
    string(APPEND page ".SS ${name}\n${block}")
endforeach()
string(APPEND page ".SH EXIT STATUS\n0 when the work is done, 1 when it failed, 2 for a mistake "
                   "in the command line.\n.SH SEE ALSO\n.BR kirvane (1)\n")
file(WRITE ${OUT} "${page}")
