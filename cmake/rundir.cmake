# The program finds its settings, tag table and documents in its own
# directory and writes its working files there, so the build puts the
# executable and the bundled files side by side in <build>/run, and
# installing does the same in <prefix>/${VELMAR_INSTALL_DIR}.
set(VELMAR_RUN_DIR ${CMAKE_BINARY_DIR}/run)
set(VELMAR_INSTALL_DIR velmar CACHE STRING "Directory under the install prefix for the program and its files")
set_target_properties(velmar PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELMAR_RUN_DIR})

set(examples_dir ${CMAKE_CURRENT_SOURCE_DIR}/examples)
file(GLOB_RECURSE example_files CONFIGURE_DEPENDS RELATIVE ${examples_dir} ${examples_dir}/*)
list(FILTER example_files EXCLUDE REGEX "\\.in$")

# The help screen's path is used as the settings give it, relative to the
# working directory, so the settings name it by its absolute path.
if(EXISTS ${examples_dir}/velmar.ini.in)
  set(VELMAR_HELP_SCREEN ${VELMAR_RUN_DIR}/help.ans)
  configure_file(${examples_dir}/velmar.ini.in ${VELMAR_RUN_DIR}/velmar.ini @ONLY)
endif()
foreach(f ${example_files})
  configure_file(${examples_dir}/${f} ${VELMAR_RUN_DIR}/${f} COPYONLY)
  get_filename_component(sub ${f} DIRECTORY)
  install(FILES ${examples_dir}/${f} DESTINATION ${VELMAR_INSTALL_DIR}/${sub})
endforeach()

install(TARGETS velmar RUNTIME DESTINATION ${VELMAR_INSTALL_DIR})
if(EXISTS ${examples_dir}/velmar.ini.in)
  install(CODE "
    set(VELMAR_HELP_SCREEN \"\${CMAKE_INSTALL_PREFIX}/${VELMAR_INSTALL_DIR}/help.ans\")
    configure_file(\"${examples_dir}/velmar.ini.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELMAR_INSTALL_DIR}/velmar.ini\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELMAR_INSTALL_DIR}/velmar.ini\")")
endif()
