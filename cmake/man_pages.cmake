# The manual pages: pesadora(1), pesadora-lab(1) and one page for each sub-command of
# pesadora-lab, as git has (pesadora-lab-test(1), ...), each made by help2man from the program's
# own --help, so that it says what the program says, with SEE ALSO and the page of docs/ that
# is its reference. A page is made when its program is linked, so that `cmake --install` after
# any build installs the pages of what it built, and made again by a build when a docs/ page
# whose text it holds, tools/md2roff.py or cmake/man_page.cmake changes, without a link.
# Without help2man, or in a cross build whose programs do not run here, there are none.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(PESADORA_HELP2MAN help2man)
endif()
# The docs/ pages' text goes into the pages through tools/md2roff.py; without Python a page has
# the program's --help and its SEE ALSO alone.
find_program(PESADORA_PYTHON3 python3)
if(NOT PESADORA_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  message(STATUS "help2man not found: no manual pages (Debian: help2man)")
endif()
set(PESADORA_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(PESADORA_DOC ${CMAKE_INSTALL_FULL_DOCDIR})

# NAME's page, made after TARGET links and when what it is made from changes, from what
# COMMAND... prints for --help and the text of the docs/ pages TEXT; SEE ALSO names the pages
# in SEE and the reference in the docs/ pages DOCS.
# A program's pages are declared in the folder that declares the program (CMake runs a
# command after a link only there).
function(pesadora_man_page target name summary)
  if(NOT PESADORA_HELP2MAN)
    return()
  endif()
  cmake_parse_arguments(M "" "PROLOGUE" "COMMAND;SEE;DOCS;TEXT" ${ARGN})
  set(answer ${PESADORA_MAN_DIR}/bin/${name})
  # help2man asks a program for --help: this one asks the sub-command, under the program's own
  # name, so that the page's usage reads as a user types it.
  list(JOIN M_COMMAND " " command)
  file(GENERATE OUTPUT ${answer}
       CONTENT "#!/usr/bin/env bash\n[ \"$1\" = --help ] || exit 2\n${M_PROLOGUE}${command}\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  set(see "")
  foreach(page ${M_SEE})
    string(APPEND see ".BR ${page} (1),\n")
  endforeach()
  string(REGEX REPLACE ",\n$" "\n" see "${see}")
  set(docs "")
  foreach(doc ${M_DOCS})
    string(APPEND docs ".IP\n${PESADORA_DOC}/docs/${doc}\n")
  endforeach()
  # SEE ALSO and the reference, written only when they change, so that a configuration alone
  # remakes no page; the text of the docs/ pages in TEXT goes before them when the page is made.
  set(see_also ${PESADORA_MAN_DIR}/${name}.see.h2m)
  set(content "[SEE ALSO]\n${see}.PP\nThe reference, in the documentation installed with the programs:\n${docs}")
  file(CONFIGURE OUTPUT ${see_also} CONTENT "@content@" @ONLY)
  set(texts "")
  foreach(doc ${M_TEXT})
    list(APPEND texts ${PROJECT_SOURCE_DIR}/docs/${doc})
  endforeach()
  if(texts)
    list(APPEND texts ${PROJECT_SOURCE_DIR}/tools/md2roff.py)
  endif()
  list(JOIN M_TEXT "," text)
  set(page ${PESADORA_MAN_DIR}/${name}.1)
  set(make_page ${CMAKE_COMMAND} -DHELP2MAN=${PESADORA_HELP2MAN} -DPROGRAM=${answer} -DNAME=${name}
    -DSUMMARY=${summary} -DPYTHON=${PESADORA_PYTHON3} -DMD2ROFF=${PROJECT_SOURCE_DIR}/tools/md2roff.py
    -DDOCS=${PROJECT_SOURCE_DIR}/docs -DTEXT=${text} -DSEE_ALSO=${see_also}
    -DINCLUDE=${PESADORA_MAN_DIR}/${name}.h2m -DVERSION=${PROJECT_VERSION} -DOUTPUT=${page}
    -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake)
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${make_page} VERBATIM)
  # After the program, whose link is no dependency of the page: the link makes it itself.
  add_custom_command(OUTPUT ${page} COMMAND ${make_page}
    DEPENDS ${texts} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake ${see_also}
    VERBATIM)
  add_custom_target(${name}-man ALL DEPENDS ${page})
  add_dependencies(${name}-man ${target})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
endfunction()

set(PESADORA_LAB_SUBCOMMANDS test record eeprom run picture serve)
set(PESADORA_LAB_PAGES pesadora-lab)
foreach(s ${PESADORA_LAB_SUBCOMMANDS})
  list(APPEND PESADORA_LAB_PAGES pesadora-lab-${s})
endforeach()

pesadora_man_page(pesadora pesadora "simulator of a weighing-machine controller's firmware"
  COMMAND "exec $<TARGET_FILE:pesadora> --help"
  SEE ${PESADORA_LAB_PAGES} DOCS simulator.md menu.md eeprom.md TEXT simulator.md menu.md)

# The workbench's pages: its own and one for each sub-command; eeprom's holds the help of each
# of its own sub-commands after its own.
function(pesadora_lab_man_pages)
  # `lab ARGS...` in the page's command: the workbench, by the name a user types.
  # (No semicolon in it: CMake would split the text into a list there.)
  set(prologue "lab() {\n  (exec -a pesadora-lab $<TARGET_FILE:pesadora-lab> \"$@\")\n}\n")
  set(lab lab)
  pesadora_man_page(pesadora-lab pesadora-lab
    "scripted checks and tools for the weighing-controller firmware"
    PROLOGUE "${prologue}" COMMAND "${lab} --help" SEE pesadora ${PESADORA_LAB_PAGES} DOCS building.md)
  set(summary_test "run scenario files and report")
  set(docs_test scenarios.md reports.md)
  set(summary_record "use the simulator on the terminal and write a scenario")
  set(docs_record recording.md scenarios.md)
  set(summary_eeprom "show, set, compare and convert EEPROM images")
  set(docs_eeprom eeprom-command.md eeprom.md)
  set(summary_run "the simulator as pesadora runs it, with options")
  set(docs_run simulator.md)
  set(summary_picture "draw the LCD after some keys, as SVG")
  set(docs_picture reports.md)
  set(summary_serve "one simulated device behind an HTTP interface and a front panel page")
  set(docs_serve http.md)
  # eeprom's page: its help, then each of its own sub-commands' under its usage line.
  set(command_eeprom "lab eeprom --help && for e in show set diff export import\ndo\n  echo\n  \
lab eeprom $e --help | sed '1d\ns/^Usage: \\(.*\\)/\\1:/'\ndone")
  foreach(s ${PESADORA_LAB_SUBCOMMANDS})
    set(others ${PESADORA_LAB_PAGES})
    list(REMOVE_ITEM others pesadora-lab-${s})
    if(DEFINED command_${s})
      set(command "${command_${s}}")
    else()
      set(command "${lab} ${s} --help")
    endif()
    pesadora_man_page(pesadora-lab pesadora-lab-${s} "${summary_${s}}" PROLOGUE "${prologue}"
      COMMAND "${command}"
      SEE pesadora ${others} DOCS ${docs_${s}} TEXT ${docs_${s}})
  endforeach()
endfunction()
