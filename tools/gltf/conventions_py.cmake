# Writes the Blender add-on's conventions.py from conventions.h: the
# constants marked "(add-on)" there, by their names without GLTF_.
#   cmake -DHEADER=.../conventions.h -DOUTPUT=.../conventions.py -P conventions_py.cmake
file(READ ${HEADER} header)
set(names DEFAULT_SCALE SCALE_MIN SCALE_MAX POSE_SECONDS)
set(text "# Written from tools/gltf/conventions.h when the project is built: the\n# commands' own defaults and the scale's one range. Do not edit.\n")
foreach(name ${names})
  if(NOT header MATCHES "constexpr double GLTF_${name} = ([^;]+);")
    message(FATAL_ERROR "${HEADER}: no constexpr double GLTF_${name}")
  endif()
  string(APPEND text "${name} = ${CMAKE_MATCH_1}\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
# Rewritten only when it changes, so that the zip is made again only then.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
