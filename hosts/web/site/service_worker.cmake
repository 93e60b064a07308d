# Binds the site's files into one build and writes its service worker:
# cmake -DSITE=DIR -DTEMPLATE=FILE -DPAGE=FILE -DFILES="a;b;..." -P
# service_worker.cmake. The page's script holds its module's SHA-256 and
# checks it before compiling it; the page (from PAGE) names its script's
# SHA-384 for the browser to check; the worker holds every file's SHA-256 and
# keeps only a set that matches, in a cache named for all of them.
string(REPLACE " " ";" files "${FILES}")

# In place: the mark is found again when the module was not linked anew.
file(SHA256 ${SITE}/ifsdrift.wasm module_hash)
file(READ ${SITE}/ifsdrift.js script)
string(REGEX REPLACE "ifsdrift-wasm-sha256:[0-9a-f]+" "ifsdrift-wasm-sha256:${module_hash}" stamped "${script}")
if(stamped STREQUAL script AND NOT script MATCHES "ifsdrift-wasm-sha256:${module_hash}")
  message(FATAL_ERROR "ifsdrift.js has no mark for its module's SHA-256")
endif()
if(NOT stamped STREQUAL script)
  file(WRITE ${SITE}/ifsdrift.js "${stamped}")
endif()

# Subresource integrity is base64 of the digest.
execute_process(COMMAND openssl dgst -sha384 -binary ${SITE}/ifsdrift.js COMMAND openssl base64 -A
                OUTPUT_VARIABLE script_integrity RESULT_VARIABLE failed)
if(failed OR NOT script_integrity)
  message(FATAL_ERROR "cannot take the SHA-384 of ifsdrift.js (openssl)")
endif()
set(script_integrity "sha384-${script_integrity}")
configure_file(${PAGE} ${SITE}/index.html @ONLY)

set(hashes "")
set(entries "")
foreach(file ${files})
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  list(APPEND entries "\"${file}\": \"${hash}\"")
endforeach()
string(SHA256 site_hash "${hashes}")
string(SUBSTRING ${site_hash} 0 16 site_hash)
list(JOIN entries ",\n  " site_files)
# Its comments are for the source: the worker is sent as it is written.
file(READ ${TEMPLATE} template)
string(REGEX REPLACE "(^|\n) *//[^\n]*" "" template "${template}")
string(CONFIGURE "${template}" worker @ONLY)
file(WRITE ${SITE}/service-worker.js "${worker}")
# configure_file leaves an unchanged file's time alone, which would leave the
# outputs older than the files they were made from and the step run on every build.
file(TOUCH ${SITE}/service-worker.js ${SITE}/index.html)
