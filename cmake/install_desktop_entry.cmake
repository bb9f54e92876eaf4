# Install step: writes the desktop entry with the installed program's path in Exec and installs it. The caller sets
# DORNAVELT_ENTRY_TEMPLATE, DORNAVELT_ENTRY_STAGING, DORNAVELT_BINDIR, DORNAVELT_DATADIR and the template's values.

# One argument of an Exec key: quoted when it holds a reserved character, then escaped as a desktop-entry string.
function(desktop_exec_argument out value)
  if(value MATCHES "[\n\r]")
    message(FATAL_ERROR "A desktop entry cannot start a program whose path holds a line break: ${value}")
  endif()
  string(REPLACE "%" "%%" value "${value}")
  if(value MATCHES "[] \t\"'\\\\><~|&;$*?#`()[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" value "${value}")
    set(value "\"${value}\"")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(prefix "${CMAKE_INSTALL_PREFIX}")
get_filename_component(prefix "${prefix}" ABSOLUTE)
if(IS_ABSOLUTE "${DORNAVELT_BINDIR}")
  set(program "${DORNAVELT_BINDIR}/dornavelt")
else()
  set(program "${prefix}/${DORNAVELT_BINDIR}/dornavelt")
endif()
desktop_exec_argument(DORNAVELT_EXEC "${program}")

set(entry "${DORNAVELT_ENTRY_STAGING}/${DORNAVELT_APP_ID}.desktop")
configure_file("${DORNAVELT_ENTRY_TEMPLATE}" "${entry}" @ONLY)
if(IS_ABSOLUTE "${DORNAVELT_DATADIR}")
  set(applications "${DORNAVELT_DATADIR}/applications")
else()
  set(applications "${prefix}/${DORNAVELT_DATADIR}/applications")
endif()
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${entry}")
