# Builds the .deb with CPACK from CONFIG into SCRATCH and checks with DPKG_DEB what it installs
# and declares; then, when LINTIAN names a program, that lintian finds no error and no warning.
# CHANGELOG is the changelog whose first entry must carry the package's version; READELF, when
# set, checks the binary's hardening.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${CONFIG}" -B "${SCRATCH}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
file(GLOB debs "${SCRATCH}/*.deb")
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${SCRATCH}, found: ${debs}\n${out}")
endif()
execute_process(COMMAND "${DPKG_DEB}" -c ${debs} RESULT_VARIABLE rc OUTPUT_VARIABLE contents ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed (${rc}): ${err}")
endif()
execute_process(COMMAND "${DPKG_DEB}" -f ${debs} Package Version RESULT_VARIABLE rc OUTPUT_VARIABLE fields)
message(STATUS "${debs}\n${fields}${contents}")
if(NOT fields MATCHES "Package: zolk\n")
  message(FATAL_ERROR "package name is not zolk:\n${fields}")
endif()

# What it installs, with the permissions Debian expects.
foreach(pattern "-rwxr-xr-x [^\n]* \\./usr/bin/zolk\n"
                "-rw-r--r-- [^\n]* \\./usr/share/man/man1/zolk\\.1\\.gz\n"
                "-rw-r--r-- [^\n]* \\./usr/share/doc/zolk/copyright\n"
                "-rw-r--r-- [^\n]* \\./usr/share/doc/zolk/changelog\\.Debian\\.gz\n")
  if(NOT contents MATCHES "${pattern}")
    message(FATAL_ERROR "the package does not install ${pattern}:\n${contents}")
  endif()
endforeach()
if(contents MATCHES "\\./usr/share/man/man1/zolk\\.1\n")
  message(FATAL_ERROR "the package installs an uncompressed manual page:\n${contents}")
endif()

# The changelog's first entry is this version.
string(REGEX MATCH "Version: ([^\n]*)" _ "${fields}")
set(version "${CMAKE_MATCH_1}")
file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^zolk \\(${version}\\) ")
  message(FATAL_ERROR "the changelog's first entry is not version ${version}: ${first}")
endif()

# Every line of the description fits 80 columns.
execute_process(COMMAND "${DPKG_DEB}" -f ${debs} Description OUTPUT_VARIABLE description)
string(REPLACE "\n" ";" lines "${description}")
foreach(line IN LISTS lines)
  string(LENGTH "${line}" width)
  if(width GREATER 80)
    message(FATAL_ERROR "a description line is ${width} columns wide:\n${line}")
  endif()
endforeach()

# The binary is hardened: full RELRO, PIE, stack protector and, where the build fortifies
# (FORTIFIED), fortified calls.
if(READELF)
  execute_process(COMMAND "${DPKG_DEB}" -x ${debs} "${SCRATCH}/root" RESULT_VARIABLE rc)
  set(binary "${SCRATCH}/root/usr/bin/zolk")
  execute_process(COMMAND "${READELF}" -hldW --dyn-syms "${binary}" RESULT_VARIABLE rc OUTPUT_VARIABLE elf)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${binary} (${rc})")
  endif()
  set(marks "Type: +DYN" "GNU_RELRO" "\\(FLAGS\\)[^\n]*BIND_NOW" "FLAGS_1[^\n]*NOW[^\n]*PIE" "__stack_chk_fail")
  if(FORTIFIED)
    list(APPEND marks "__[a-z]+_chk@")
  endif()
  foreach(mark IN LISTS marks)
    if(NOT elf MATCHES "${mark}")
      message(FATAL_ERROR "the binary lacks ${mark}:\n${elf}")
    endif()
  endforeach()
endif()

if(LINTIAN)
  execute_process(COMMAND "${LINTIAN}" --fail-on error,warning ${debs}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "lintian: ${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lintian found errors or warnings (${rc}):\n${out}${err}")
  endif()
else()
  message(STATUS "lintian is not installed: the package was not checked with it")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
