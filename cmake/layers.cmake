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
pesadora_include_root(host_common base/*.h host/common/*.h ${PESADORA_HOST_TOP})
pesadora_include_root(host_memory base/*.h host/memory/*.h host/common/*.h ${PESADORA_HOST_TOP})
pesadora_include_root(host_${PESADORA_PORT} base/*.h host/${PESADORA_PORT}/*.h host/common/*.h
  ${PESADORA_HOST_TOP})
# The workbench's host names the port through its port.h, whose own includes reach the port's
# headers and the common part.
pesadora_include_root(host_switched base/*.h host/memory/*.h host/common/*.h ${PESADORA_HOST_TOP}
  host/${PESADORA_PORT}/*.h AS port.h=host/${PESADORA_PORT}/port.h)
# The tools' platform layer (the EEPROM file, the workbench's files, workers, sockets): the
# port's own helpers, the portable parts in host/common/ of the EEPROM file and the worker pool
# and the tools' headers at host/'s top, never the firmware's seam.
pesadora_include_root(platform_${PESADORA_PORT} base/*.h host/*.h host/${PESADORA_PORT}/*.h
  host/common/eeprom_*.h host/common/worker_process.h EXCEPT host/host.h)
set(PESADORA_LAB_HEADERS base/*.h lab/*.h board/*.h firmware/*.h hw/*.h ${PESADORA_HOST_TOP}
  host/memory/*.h host/common/*.h)
pesadora_include_root(lab ${PESADORA_LAB_HEADERS} EXCEPT hw/hw_state.h hw/board.h)
# The fuzzers and the benchmarks: the in-memory world, never a port, serve or a command.
file(GLOB PESADORA_PROGRAM_ONLY RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/lab/serve_*.h
  ${PROJECT_SOURCE_DIR}/lab/*command.h)
pesadora_include_root(fuzz ${PESADORA_LAB_HEADERS} EXCEPT ${PESADORA_PROGRAM_ONLY})
pesadora_include_root(bench ${PESADORA_LAB_HEADERS} EXCEPT ${PESADORA_PROGRAM_ONLY})
