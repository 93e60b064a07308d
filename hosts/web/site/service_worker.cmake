# Writes the site's service worker: cmake -DSITE=DIR -DTEMPLATE=FILE
# -DFILES="a;b;..." -P service_worker.cmake. Its cache is named for a hash of
# the site's files, so that any change to them makes a new worker and cache.
string(REPLACE " " ";" files "${FILES}")
set(hashes "")
set(names "")
foreach(file ${files})
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  list(APPEND names "\"${file}\"")
endforeach()
string(SHA256 site_hash "${hashes}")
string(SUBSTRING ${site_hash} 0 16 site_hash)
list(JOIN names ", " site_files)
configure_file(${TEMPLATE} ${SITE}/service-worker.js @ONLY)
# configure_file leaves an unchanged file's time alone, which would leave the
# output older than the files it was made from and the step run on every build.
file(TOUCH ${SITE}/service-worker.js)
