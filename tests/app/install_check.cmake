# A fresh `cmake --install` into a temporary prefix: the files are in place, a program in the installed
# bin folder reads the installed settings file, and the installed program starts (and is still running
# after a few seconds). A second install keeps what was added to the settings file, and the prefix /usr
# puts that file in /etc/xdg. Run with -DBUILD_DIR=... -DPROBE=... -DWORK=... -DVERSION=(the project version)
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
set(conf "${prefix}/etc/xdg/Korvane Data Recovery/Korvane Ulvarin Repair for PDF.conf")
foreach(f bin/ulvarin-repair share/applications/ulvarin-repair.desktop
          share/icons/hicolor/scalable/apps/ulvarin-repair.svg)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(NOT EXISTS "${conf}" OR NOT IS_DIRECTORY ${prefix}/share/ulvarin-repair)
  message(FATAL_ERROR "settings file or data folder not installed")
endif()

# Nothing of the system's or the tests' settings may answer instead of the installed file.
file(MAKE_DIRECTORY ${WORK}/no-settings ${WORK}/tmp)
file(COPY ${PROBE} DESTINATION ${prefix}/bin)
get_filename_component(probe_name ${PROBE} NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_DIRS=${WORK}/no-settings ${prefix}/bin/${probe_name}
                OUTPUT_VARIABLE seen RESULT_VARIABLE rc)
set(expected "Path=${prefix}/share/ulvarin-repair\nVersion=${VERSION}\n")
if(NOT rc EQUAL 0 OR NOT seen STREQUAL expected)
  message(FATAL_ERROR "settings read: '${seen}', expected '${expected}'")
endif()

# An administrator's settings survive a reinstall; a stale Path and Version do not, and another
# section's "Path" is not ours.
file(WRITE "${conf}" "Update=http://updates.example/a;b\n[General]\nPath=/old\nVersion=0.9.0.0\n"
                     "UpdateMaxInstallerMB=5\n\n[Other]\nPath=elsewhere\n")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
file(READ "${conf}" reinstalled)
string(CONCAT expected "Update=http://updates.example/a;b\n[General]\nPath=${prefix}/share/ulvarin-repair\n"
             "Version=${VERSION}\nUpdateMaxInstallerMB=5\n\n[Other]\nPath=elsewhere\n")
if(NOT rc EQUAL 0 OR NOT reinstalled STREQUAL expected)
  message(FATAL_ERROR "after a reinstall (${rc}): '${reinstalled}', expected '${expected}'")
endif()

# Under the prefix /usr the file goes to /etc/xdg (staged with DESTDIR), not /usr/etc/xdg.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}/stage
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET)
set(system_conf "${WORK}/stage/etc/xdg/Korvane Data Recovery/Korvane Ulvarin Repair for PDF.conf")
if(NOT rc EQUAL 0 OR NOT EXISTS "${system_conf}" OR EXISTS ${WORK}/stage/usr/etc)
  message(FATAL_ERROR "under /usr the settings file is not in /etc/xdg (${rc})")
endif()
file(READ "${system_conf}" system_text)
if(NOT system_text STREQUAL "[General]\nPath=/usr/share/ulvarin-repair\nVersion=${VERSION}\n")
  message(FATAL_ERROR "settings under /usr: '${system_text}'")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen TMPDIR=${WORK}/tmp
                        XDG_CONFIG_DIRS=${WORK}/no-settings timeout 3 ${prefix}/bin/ulvarin-repair
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 124)
  message(FATAL_ERROR "the installed program ended by itself: ${rc}")
endif()
file(REMOVE_RECURSE ${WORK})
