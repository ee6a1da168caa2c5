# Builds main.jsbundle: the sources in the order given, inside one function
# scope so they share helpers without adding globals.
# cmake -DOUT=<file> -DSOURCES=<a.js;b.js> -P Concat.cmake
set(text "// main.jsbundle: built from bundle/src by the build; edit those files.\n(function () {\n'use strict';\n")
foreach(source IN LISTS SOURCES)
  file(READ ${source} body)
  get_filename_component(name ${source} NAME)
  string(APPEND text "\n// ---- ${name}\n${body}")
endforeach()
string(APPEND text "})();\n")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
