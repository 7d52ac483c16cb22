cmake_minimum_required(VERSION 3.20)
# Writes the page: page.html with its style, its script and the worker's
# source (the WebAssembly modules' loaders, the wasm inside them, JSZip,
# saxes and worker.js) put in place, so that the page is one file; its policy lets
# only that script run, named by its SHA-256.
file(READ ${SOURCE_DIR}/page.html html)
file(READ ${SOURCE_DIR}/page.css css)
file(READ ${SOURCE_DIR}/page.js js)
file(READ ${CORE} core)
file(READ ${PASS} pass)
file(READ ${SOURCE_DIR}/worker.js worker)
# Zip archives are opened with JSZip, from npm (web/package-lock.json).
set(jszip_file ${SOURCE_DIR}/node_modules/jszip/dist/jszip.min.js)
if(NOT EXISTS ${jszip_file})
  message(FATAL_ERROR "web/node_modules/jszip is missing: run `npm ci` in web/ first")
endif()
file(READ ${jszip_file} jszip)
# saxes streams XML catalogues; it and the xmlchars tables it needs are
# CommonJS modules, each wrapped here as a function its require() runs once.
set(modules "")
foreach(module xmlchars/xml/1.0/ed5 xmlchars/xml/1.1/ed2 xmlchars/xmlns/1.0/ed3 saxes/saxes)
  set(module_file ${SOURCE_DIR}/node_modules/${module}.js)
  if(NOT EXISTS ${module_file})
    message(FATAL_ERROR "web/node_modules/${module}.js is missing: run `npm ci` in web/ first")
  endif()
  file(READ ${module_file} text)
  string(APPEND modules "'${module}': function (module, exports, require) {\n${text}\n},\n")
endforeach()
set(saxes "const saxes = (() => {
  const modules = {\n${modules}};
  const loaded = {};
  const require = (name) => {
    if (!loaded[name]) {
      loaded[name] = { exports: {} };
      modules[name](loaded[name], loaded[name].exports, require);
    }
    return loaded[name].exports;
  };
  return require('saxes/saxes');
})();")
set(worker_source "${core}\n${pass}\n${jszip}\n${saxes}\n${worker}")
foreach(part js worker_source)
  # Inside a script element only "</script" would end it early.
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script, which would end its script element")
  endif()
endforeach()

# The base64 of the bytes that `hex` spells, as a policy names a hash.
function(base64_of_hex hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(text "")
  set(at 0)
  while(at LESS length)
    math(EXPR left "${length} - ${at}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${at} ${left} group)
    # Three bytes make four characters; one or two bytes short, "=" for each.
    set(padded "${group}000000")
    string(SUBSTRING "${padded}" 0 6 padded)
    math(EXPR value "0x${padded}")
    math(EXPR characters "${left} / 2 + 1")
    foreach(k RANGE 0 3)
      if(k LESS characters)
        math(EXPR sextet "(${value} >> (18 - 6 * ${k})) & 63")
        string(SUBSTRING "${alphabet}" ${sextet} 1 c)
        string(APPEND text "${c}")
      else()
        string(APPEND text "=")
      endif()
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "@VERSION@" "${VERSION}" html "${html}")
string(REPLACE "/* @STYLE@ */" "${css}" html "${html}")
string(REPLACE "// @SCRIPT@" "${js}" html "${html}")
string(REPLACE "// @WORKER@" "${worker_source}" html "${html}")
# The script element's whole text, as the browser hashes it.
string(FIND "${html}" "<script>" open REVERSE)
string(FIND "${html}" "</script>" close REVERSE)
math(EXPR from "${open} + 8")
math(EXPR count "${close} - ${from}")
string(SUBSTRING "${html}" ${from} ${count} script)
string(SHA256 digest "${script}")
base64_of_hex("${digest}" hash)
string(REPLACE "@SCRIPT_HASH@" "sha256-${hash}" html "${html}")
file(WRITE ${OUTPUT} "${html}")
