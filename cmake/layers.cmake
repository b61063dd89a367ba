# Each layer's include root: a folder of the build tree holding links to the headers the layer
# may include, at their paths in the tree ("hw/hw.h" stays "hw/hw.h"), and nothing else, so
# that the compiler itself refuses an include of another layer. What the compiler cannot hold
# cheaply (one source's own allowance, a port's file that only its switched host may name)
# tools/check_includes.py holds. A new header is linked at the next configuration, which its
# folder's glob asks for.
# A root is named layer_NAME, so that no folder of its path is named as a layer's own folder.
set(PESADORA_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# pesadora_include_root(NAME ENTRIES... [EXCEPT files...] [AS link=file...]): ENTRIES are
# globs of headers relative to the project's top ("hw/*.h"); EXCEPT takes files out of them;
# AS links one file under another name at the root's top.
function(pesadora_include_root name)
  cmake_parse_arguments(R "" "" "EXCEPT;AS" ${ARGN})
  set(root ${PESADORA_INCLUDE_ROOTS}/layer_${name})
  set(wanted "")
  foreach(glob ${R_UNPARSED_ARGUMENTS})
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${glob})
    foreach(header ${found})
      if(NOT header IN_LIST R_EXCEPT)
        list(APPEND wanted "${header}=${header}")
      endif()
    endforeach()
  endforeach()
  list(APPEND wanted ${R_AS})
  set(links "")
  foreach(pair ${wanted})
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 link)
    list(GET pair 1 header)
    list(APPEND links ${link})
    if(NOT IS_SYMLINK ${root}/${link} AND NOT EXISTS ${root}/${link})
      get_filename_component(folder ${root}/${link} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${link} SYMBOLIC COPY_ON_ERROR)
    endif()
  endforeach()
  # A header the rule no longer admits leaves the root: only links are removed, never what
  # they reach.
  file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  foreach(link ${present})
    if(NOT link IN_LIST links)
      file(REMOVE ${root}/${link})
    endif()
  endforeach()
endfunction()

# pesadora_layer(ROOT TARGETS...): the targets' sources include through ROOT alone.
function(pesadora_layer root)
  foreach(target ${ARGN})
    target_include_directories(${target} PRIVATE ${PESADORA_INCLUDE_ROOTS}/layer_${root})
  endforeach()
endfunction()

# The layers' rules, as tools/check_includes.py states them.
set(PESADORA_HOST_TOP host/*.h host/services.inc)
pesadora_include_root(firmware base/*.h firmware/*.h hw/*.h EXCEPT hw/hw_state.h hw/board.h)
pesadora_include_root(hw base/*.h hw/*.h host/host.h host/services.inc)
pesadora_include_root(board base/*.h board/*.h firmware/*.h hw/*.h ${PESADORA_HOST_TOP}
  EXCEPT hw/hw_state.h)
pesadora_include_root(host_common base/*.h host/common/*.h ${PESADORA_HOST_TOP} platform/*.h)
pesadora_include_root(host_memory base/*.h host/memory/*.h host/common/*.h ${PESADORA_HOST_TOP})
# A port of the host writes through its platform's write_all; on Windows it also has the
# platform's UTF-8 of the system's UTF-16 text.
pesadora_include_root(host_${PESADORA_PORT} base/*.h host/${PESADORA_PORT}/*.h host/common/*.h
  ${PESADORA_HOST_TOP} platform/*.h platform/${PESADORA_PORT}/write_all.h
  platform/${PESADORA_PORT}/utf8.h)
# The workbench's host names the port through its port.h, whose own includes reach the port's
# headers and the common part.
pesadora_include_root(host_switched base/*.h host/memory/*.h host/common/*.h ${PESADORA_HOST_TOP}
  host/${PESADORA_PORT}/*.h platform/*.h AS port.h=host/${PESADORA_PORT}/port.h)
# The tools' platform (the EEPROM file, the workbench's files, workers, sockets), below the
# host: its interfaces, its portable part and the port's own files, never a header of host/.
pesadora_include_root(platform_${PESADORA_PORT} base/*.h platform/*.h platform/common/*.h
  platform/${PESADORA_PORT}/*.h)
set(PESADORA_LAB_OUTSIDE base/*.h board/*.h firmware/*.h hw/*.h ${PESADORA_HOST_TOP}
  host/memory/*.h host/common/*.h platform/*.h)
set(PESADORA_LAB_HEADERS ${PESADORA_LAB_OUTSIDE} lab/*/*.h)
# The workbench: a root per part, each over the parts below it, as the include check
# orders them.
pesadora_include_root(lab_text ${PESADORA_LAB_OUTSIDE} lab/text/*.h EXCEPT hw/hw_state.h hw/board.h)
pesadora_include_root(lab_device ${PESADORA_LAB_OUTSIDE} lab/text/*.h lab/device/*.h EXCEPT
  hw/hw_state.h hw/board.h)
pesadora_include_root(lab_scenario ${PESADORA_LAB_OUTSIDE} lab/text/*.h lab/device/*.h
  lab/scenario/*.h EXCEPT hw/hw_state.h hw/board.h)
pesadora_include_root(lab_report ${PESADORA_LAB_OUTSIDE} lab/text/*.h lab/device/*.h
  lab/scenario/*.h lab/report/*.h EXCEPT hw/hw_state.h hw/board.h)
pesadora_include_root(lab_eeprom ${PESADORA_LAB_OUTSIDE} lab/text/*.h lab/device/*.h lab/eeprom/*.h
  EXCEPT hw/hw_state.h hw/board.h)
pesadora_include_root(lab_serve ${PESADORA_LAB_OUTSIDE} lab/text/*.h lab/device/*.h lab/scenario/*.h
  lab/report/*.h lab/serve/*.h EXCEPT hw/hw_state.h hw/board.h)
pesadora_include_root(lab_commands ${PESADORA_LAB_OUTSIDE} lab/text/*.h lab/device/*.h
  lab/scenario/*.h lab/report/*.h lab/eeprom/*.h lab/serve/*.h lab/commands/*.h EXCEPT hw/hw_state.h
  hw/board.h)
# The fuzzers and the benchmarks: the in-memory world, never a port, serve or a command.
file(GLOB PESADORA_PROGRAM_ONLY RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/lab/serve/*.h ${PROJECT_SOURCE_DIR}/lab/commands/*.h)
pesadora_include_root(fuzz ${PESADORA_LAB_HEADERS} EXCEPT ${PESADORA_PROGRAM_ONLY})
pesadora_include_root(bench ${PESADORA_LAB_HEADERS} EXCEPT ${PESADORA_PROGRAM_ONLY})
