# Writes the service worker (sw.js) for one build: its cache is named after a digest of every file
# it keeps, so that each build has its own cache and a changed file makes a new one.
#   cmake -DSITE=DIR -DTEMPLATE=sw.js -DFILES=a,b,... [-DLATER=c,d] -P stamp-sw.cmake
string(REPLACE "," ";" FILES "${FILES}")
string(REPLACE "," ";" LATER "${LATER}")
set(_digests "")
set(_names "'./'")
foreach(name ${FILES})
  file(SHA256 "${SITE}/${name}" _one)
  string(APPEND _digests "${name} ${_one}\n")
  string(APPEND _names ", '${name}'")
endforeach()
# Kept once a page fetches them (the module with the HEIF decoders), digested all the same; the
# service worker takes each from the network only with its digest.
set(_later "")
foreach(name ${LATER})
  file(SHA256 "${SITE}/${name}" _one)
  string(APPEND _digests "${name} ${_one}\n")
  if(_later)
    string(APPEND _later ", ")
  endif()
  string(APPEND _later "'${name}': '${_one}'")
endforeach()
set(KORVANE_LATER "${_later}")
string(SHA256 _all "${_digests}")
string(SUBSTRING "${_all}" 0 16 KORVANE_BUILD)
set(KORVANE_FILES "${_names}")
configure_file("${TEMPLATE}" "${SITE}/sw.js.new" @ONLY)
# Only a changed digest touches sw.js.
file(COPY_FILE "${SITE}/sw.js.new" "${SITE}/sw.js" ONLY_IF_DIFFERENT)
file(REMOVE "${SITE}/sw.js.new")
