# Makes one manual page with help2man, run as `cmake -P`: HELP2MAN, PROGRAM (what answers
# --help), NAME (the page's name), SUMMARY, TEXT (the docs/ pages in DOCS whose text the page
# holds, by name, separated by commas), PYTHON and MD2ROFF (what turns each into help2man
# material; without Python the page has no such text), SEE_ALSO (material: SEE ALSO and the
# reference), INCLUDE (the material put together), VERSION, OUTPUT. The date on the page is
# today's (or SOURCE_DATE_EPOCH's) in ISO form, which man and mandoc read; help2man writes
# "Month Year".
set(material "")
string(REPLACE "," ";" docs "${TEXT}")
foreach(doc ${docs})
  if(PYTHON)
    execute_process(COMMAND ${PYTHON} ${MD2ROFF} ${DOCS}/${doc}
      OUTPUT_VARIABLE roff RESULT_VARIABLE converted)
    if(converted EQUAL 0)
      string(APPEND material "${roff}")
    endif()
  endif()
endforeach()
file(READ ${SEE_ALSO} see_also)
file(WRITE ${INCLUDE} "${material}${see_also}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --name=${SUMMARY} --version-string=${VERSION}
          --include=${INCLUDE} --output=${OUTPUT}.tmp ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man could not make the manual page of ${NAME}")
endif()
file(READ ${OUTPUT}.tmp page)
string(TIMESTAMP today "%Y-%m-%d" UTC)
string(TOUPPER "${NAME}" title)
string(REGEX REPLACE "\n\\.TH [^\n]*" "\n.TH ${title} \"1\" \"${today}\" \"pesadora ${VERSION}\" \"User Commands\"" page "${page}")
file(WRITE ${OUTPUT} "${page}")
file(REMOVE ${OUTPUT}.tmp)
