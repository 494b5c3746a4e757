# The precomputed scattering tables of the Earth sky in the demo root, made
# once by nevo-tool (about a minute on two cores) and kept in the build
# folder. They are remade only when the generator's own sources change, not
# whenever nevo-tool is relinked. Included by CMakeLists.txt after the
# demo-root target.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(atmosphere_dir ${NEVO_DEMO_ROOT}/Textures)
set(atmosphere_tables ${atmosphere_dir}/transmittance.bin ${atmosphere_dir}/irradiance.bin
    ${atmosphere_dir}/inscatter.bin)
add_custom_command(OUTPUT ${atmosphere_tables}
  COMMAND $<TARGET_FILE:nevo-tool> atmosphere build ${atmosphere_dir}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/atmosphere/atmosphere_tables.cpp
          ${CMAKE_SOURCE_DIR}/tools/atmosphere/atmosphere_tables.h
          ${CMAKE_SOURCE_DIR}/tools/nevo-tool/cmd_atmosphere.cpp
  COMMENT "Making the atmosphere tables of the demo root: about 100 s of CPU time, a minute on two free cores and several on a busy machine; its progress follows"
  # In Ninja's console pool the tool's progress lines reach the terminal as
  # they come, instead of all at once when the step has finished.
  USES_TERMINAL
  VERBATIM)
add_custom_target(demo-atmosphere ALL DEPENDS ${atmosphere_tables})
add_dependencies(demo-atmosphere nevo-tool)
add_dependencies(demo-root demo-atmosphere)
