cmake_minimum_required(VERSION 3.20)
# Writes the page: page.html with its style, its script and the worker's
# source (the WebAssembly module's loader, the wasm inside it, and
# worker.js) put in place, so that the page is one file.
file(READ ${SOURCE_DIR}/page.html html)
file(READ ${SOURCE_DIR}/page.css css)
file(READ ${SOURCE_DIR}/page.js js)
file(READ ${CORE} core)
file(READ ${SOURCE_DIR}/worker.js worker)
set(worker_source "${core}\n${worker}")
foreach(part js worker_source)
  # Inside a script element only "</script" would end it early.
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script, which would end its script element")
  endif()
endforeach()
string(REPLACE "@VERSION@" "${VERSION}" html "${html}")
string(REPLACE "/* @STYLE@ */" "${css}" html "${html}")
string(REPLACE "// @SCRIPT@" "${js}" html "${html}")
string(REPLACE "// @WORKER@" "${worker_source}" html "${html}")
file(WRITE ${OUTPUT} "${html}")
