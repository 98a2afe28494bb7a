# What both cross toolchain files do with the libraries `tools/deps.sh TARGET` built for them.
# korvane_cross_deps(TARGET) with TARGET windows or web reads CACHE/deps.cmake, where CACHE is the
# KORVANE_<TARGET>_DEPS environment variable or else build/TARGET-deps, and which sets
# KORVANE_<TARGET>_DEP_PREFIXES: one folder per library, each for the exact version the Linux build
# uses. Those folders are searched for packages, and pkg-config looks at them alone. Sets
# _korvane_root, the project's folder, for the toolchain file.
get_filename_component(_korvane_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

macro(korvane_cross_deps target)
  string(TOUPPER "${target}" _korvane_target)
  if(DEFINED ENV{KORVANE_${_korvane_target}_DEPS})
    set(_korvane_deps "$ENV{KORVANE_${_korvane_target}_DEPS}")
  else()
    set(_korvane_deps "${_korvane_root}/build/${target}-deps")
  endif()
  set(KORVANE_${_korvane_target}_DEP_PREFIXES "")
  include("${_korvane_deps}/deps.cmake" OPTIONAL)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KORVANE_${_korvane_target}_DEP_PREFIXES})

  set(_korvane_pc "")
  foreach(_prefix ${KORVANE_${_korvane_target}_DEP_PREFIXES})
    list(APPEND _korvane_pc "${_prefix}/lib/pkgconfig")
  endforeach()
  string(REPLACE ";" ":" _korvane_pc "${_korvane_pc}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_korvane_pc}")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endmacro()
