# SPDX-License-Identifier: Apache-2.0
# Keeps the dependencies one way: a target's files may include headers only of the project folders
# it is allowed to use. The check runs at build time, before the target compiles, and fails the
# build with the file, the include and the folders allowed.
#
#   qs_check_includes(<target> [FOLDER <folder>] MAY_USE <folder>...)
#
# A folder is a top-level folder of the project ("db") or a deeper one ("tests/support"); an
# include names a project folder when its first part is one ("db/query.h"). The target's sources
# are checked, and the headers beside them; with FOLDER only those in that folder, so that the
# folders of one library can have rules of their own. Includes in <> and those without a folder are not
# project folders' headers here: each library links only the Qt modules and client libraries it
# uses, so their include paths are not there to reach.
#
# Run as a script (cmake -P) it does the check itself; the function passes it ROOT, TARGET,
# MAY_USE, FILES (relative to ROOT) and STAMP, the file it touches when every include is allowed.

if(CMAKE_SCRIPT_MODE_FILE)
  set(errors "")
  foreach(file IN LISTS FILES)
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(include "${CMAKE_MATCH_1}")
      if(include MATCHES "^\\.\\./")
        string(APPEND errors "  ${file}: #include \"${include}\" climbs out of its folder\n")
        continue()
      endif()
      if(NOT include MATCHES "^([^/]+)/" OR NOT IS_DIRECTORY "${ROOT}/${CMAKE_MATCH_1}")
        continue()
      endif()
      set(allowed FALSE)
      foreach(folder IN LISTS MAY_USE)
        string(FIND "${include}" "${folder}/" at)
        if(at EQUAL 0)
          set(allowed TRUE)
          break()
        endif()
      endforeach()
      if(NOT allowed)
        string(APPEND errors "  ${file}: #include \"${include}\"\n")
      endif()
    endforeach()
  endforeach()
  if(errors)
    string(REPLACE ";" ", " folders "${MAY_USE}")
    message(FATAL_ERROR "Wrong-way include in ${TARGET}:\n${errors}"
                        "  ${TARGET} may include headers only of: ${folders}\n")
  endif()
  file(TOUCH "${STAMP}")
  return()
endif()

function(qs_check_includes target)
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "MAY_USE")
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  set(dirs "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")  # generator expressions name no file to read here
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE
               OUTPUT_VARIABLE path)
    if(NOT path MATCHES "\\.(c|cpp|h)$")
      continue()
    endif()
    list(APPEND files "${path}")
    cmake_path(GET path PARENT_PATH dir)
    list(APPEND dirs "${dir}")
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(dir IN LISTS dirs)
    file(GLOB headers CONFIGURE_DEPENDS "${dir}/*.h")
    list(APPEND files ${headers})
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(checked "")
  set(relative "")
  foreach(path IN LISTS files)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${PROJECT_SOURCE_DIR}"
               OUTPUT_VARIABLE rel)
    if(arg_FOLDER AND NOT rel MATCHES "^${arg_FOLDER}/")
      continue()
    endif()
    list(APPEND checked "${path}")
    list(APPEND relative "${rel}")
  endforeach()
  set(name "${target}")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.includes")
  if(arg_FOLDER)
    string(APPEND name " (${arg_FOLDER}/)")
    string(REPLACE "/" "_" folder_name "${arg_FOLDER}")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.${folder_name}.includes")
  endif()
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DROOT=${PROJECT_SOURCE_DIR}" "-DTARGET=${name}"
            "-DMAY_USE=${arg_MAY_USE}" "-DFILES=${relative}" "-DSTAMP=${stamp}"
            -P "${script}"
    DEPENDS ${checked} "${script}"
    COMMENT "Checking the includes of ${name}"
    VERBATIM)
  # The stamp as a source: the target's files compile only once the check passed.
  target_sources(${target} PRIVATE "${stamp}")
endfunction()
