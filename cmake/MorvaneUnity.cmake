# Builds a target's C++ sources as a few larger units instead of one unit per
# file. Most of a unit's compile time goes to the headers every file of a
# module includes (Qt, the engine interface, the test frameworks) and to the
# templates they instantiate, each once per unit; a unit of several files
# pays for them once. On the two processors CI may have, this is the
# difference between a build that fits in its time and one that does not.
#
# Files are grouped in the order the target lists them (by folder, then by
# name), each group holding at most BYTES bytes of source, so that one unit
# stays well within a minute of compilation; a larger file is a unit of its
# own. Files named in SEPARATE stay units of their own: the compiler takes a
# class or coroutine frame that a unit defines in an included file for one
# shared through a header, and these files give such a frame a member of
# their own anonymous namespace.
#
# Files of one group share a unit: two files may not both define a name of
# internal linkage (an anonymous namespace, `static`) that the other can see.
#
# morvane_unity_build(<target> BYTES <bytes> [SEPARATE <file>...])
function(morvane_unity_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BYTES" "SEPARATE")
  if(NOT arg_BYTES)
    message(FATAL_ERROR "morvane_unity_build(${target}): BYTES is required")
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(separate "")
  foreach(file IN LISTS arg_SEPARATE)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE file)
    list(APPEND separate "${file}")
  endforeach()

  set(group 0)
  set(bytes_in_group 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
    if(path IN_LIST separate OR NOT EXISTS "${path}")
      continue()
    endif()
    file(SIZE "${path}" size)
    math(EXPR total "${bytes_in_group} + ${size}")
    if(bytes_in_group GREATER 0 AND total GREATER arg_BYTES)
      math(EXPR group "${group} + 1")
      set(total ${size})
    endif()
    set(bytes_in_group ${total})
    set_property(SOURCE "${path}" DIRECTORY "${source_dir}" PROPERTY UNITY_GROUP "${target}_${group}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
