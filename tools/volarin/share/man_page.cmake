# Writes volarin(1) with help2man from the tool's own --help and that of every subcommand, found
# by walking the "Subcommands:" lists, so that the page always says what the tool accepts.
#
# -D: VOLARIN HELP2MAN INCLUDE VERSION OUTPUT

function(help_of output_variable)
  execute_process(COMMAND "${VOLARIN}" ${ARGN} --help RESULT_VARIABLE result OUTPUT_VARIABLE help)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "volarin ${command} --help failed (${result})")
  endif()
  set(${output_variable} "${help}" PARENT_SCOPE)
endfunction()

# subcommands_of(OUT HELP): the names of the subcommands that HELP lists.
function(subcommands_of output_variable help)
  set(names "")
  string(REGEX MATCH "\nSubcommands:\n(([^\n]+\n)*)" block "${help}")
  string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([a-z][-a-z]*)")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${output_variable} "${names}" PARENT_SCOPE)
endfunction()

# Turns help text into man markup: a paragraph per block, options as tagged paragraphs, no
# repeated exit-code footer (the top-level help has it once).
function(roff_of output_variable help)
  string(REGEX REPLACE "\nExit codes:\n.*$" "\n" help "${help}")
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  set(roff "")
  foreach(line IN LISTS lines)
    # help2man reads a line "[...]" of the include file as a section of its own: an option
    # group's heading is shown as one, a note in brackets as text that begins with "\&".
    if(line MATCHES "^ *\\[Option Group: (.*)\\] *$")
      string(APPEND roff ".PP\n.I ${CMAKE_MATCH_1}:\n")
    elseif(line MATCHES "^ *(\\[.*)$")
      string(APPEND roff "\\&${CMAKE_MATCH_1}\n.br\n")
    # An option or a positional, two spaces or more, its description.
    elseif(line MATCHES "^ +([^ ]+( [^ ]+)*)  +([^ ].*)$")
      string(APPEND roff ".TP\n.B ${CMAKE_MATCH_1}\n${CMAKE_MATCH_3}\n")
    elseif(line MATCHES "^ +(\\\\-[^ ]+.*)$")
      # An option whose description is on the next line.
      string(APPEND roff ".TP\n.B ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ +([^ ].*)$")
      string(APPEND roff "${CMAKE_MATCH_1}\n.br\n")
    elseif(line STREQUAL "")
      string(APPEND roff ".PP\n")
    elseif(line MATCHES "^Usage: (.*)$")
      string(APPEND roff ".PP\n.B ${CMAKE_MATCH_1}\n.PP\n")
    elseif(line MATCHES ":$")
      string(APPEND roff ".PP\n.I ${line}\n")
    else()
      string(APPEND roff "${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "(\\.PP\n)+" ".PP\n" roff "${roff}")
  set(${output_variable} "${roff}" PARENT_SCOPE)
endfunction()

set(commands "")
help_of(top)
subcommands_of(names "${top}")
foreach(name IN LISTS names)
  help_of(help ${name})
  roff_of(roff "${help}")
  string(APPEND commands ".SS ${name}\n${roff}")
  subcommands_of(inner "${help}")
  foreach(subname IN LISTS inner)
    help_of(subhelp ${name} ${subname})
    roff_of(roff "${subhelp}")
    string(APPEND commands ".SS \"${name} ${subname}\"\n${roff}")
  endforeach()
endforeach()

get_filename_component(work "${OUTPUT}" DIRECTORY)
file(READ "${INCLUDE}" include)
file(WRITE "${work}/volarin.h2m" "${include}\n[COMMANDS]\n${commands}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--version-string=${VERSION}"
          "--include=${work}/volarin.h2m" "--output=${OUTPUT}" "${VOLARIN}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed (${result})")
endif()
