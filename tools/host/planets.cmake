# Planet textures of the demo root, made by nevo-tool: the Earth from
# Debian's xplanet maps (surface, night lights with their tile flags), our
# procedural cloud layer, a grey moon and a banded ringed planet with its
# rings. Included by CMakeLists.txt after the demo-root target.
set(NEVO_XPLANET_IMAGES /usr/share/xplanet/images CACHE PATH "Folder of Debian's xplanet-images maps")
find_library(NEVO_SQUISH squish)
if(CMAKE_CROSSCOMPILING)
  return()
endif()
if(NOT NEVO_SQUISH OR NOT EXISTS ${NEVO_XPLANET_IMAGES}/earth.jpg OR NOT EXISTS ${NEVO_XPLANET_IMAGES}/night.jpg)
  message(WARNING "demo planets not built: they need libsquish and ${NEVO_XPLANET_IMAGES}/{earth,night}.jpg")
  return()
endif()

set(planet_dir ${NEVO_DEMO_ROOT}/Textures)
set(planet_outputs)
# planet_file(OUTPUT file ... COMMAND nevo-tool args ... [DEPENDS inputs])
function(planet_file)
  cmake_parse_arguments(P "" "" "OUTPUT;ARGS;DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${P_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${planet_dir}
    COMMAND $<TARGET_FILE:nevo-tool> planet ${P_ARGS}
    DEPENDS nevo-tool ${P_DEPENDS}
    VERBATIM)
  set(planet_outputs ${planet_outputs} ${P_OUTPUT} PARENT_SCOPE)
endfunction()

planet_file(OUTPUT ${planet_dir}/Earth.tex
  ARGS build ${NEVO_XPLANET_IMAGES}/earth.jpg ${planet_dir}/Earth.tex DEPENDS ${NEVO_XPLANET_IMAGES}/earth.jpg)
planet_file(OUTPUT ${planet_dir}/Earth_lmask.tex ${planet_dir}/Earth_lmask.bin
  ARGS lights ${NEVO_XPLANET_IMAGES}/night.jpg ${NEVO_XPLANET_IMAGES}/earth.jpg ${planet_dir}/Earth
  DEPENDS ${NEVO_XPLANET_IMAGES}/night.jpg ${NEVO_XPLANET_IMAGES}/earth.jpg)
planet_file(OUTPUT ${planet_dir}/Earth_cloud.tex ARGS make clouds ${planet_dir}/Earth_cloud.tex --seed 7)
planet_file(OUTPUT ${planet_dir}/Moon.tex ARGS make moon ${planet_dir}/Moon.tex --seed 11)
planet_file(OUTPUT ${planet_dir}/Kronos.tex ARGS make gas ${planet_dir}/Kronos.tex --seed 3)
planet_file(OUTPUT ${planet_dir}/Kronos_ring.tex ARGS ring ${planet_dir}/Kronos_ring.tex --seed 5)

add_custom_target(demo-planets ALL DEPENDS ${planet_outputs})
add_dependencies(demo-root demo-planets)

# The simulator's own planet files, for scenarios/planets-real.cfg, when the
# shared test data is there.
set(real_planets ${CMAKE_SOURCE_DIR}/../shared/testdata/orbiter/planets)
if(EXISTS ${real_planets}/Neptune.tex)
  foreach(f Neptune.tex Hyperion.tex Saturn_ring.tex)
    add_custom_command(OUTPUT ${planet_dir}/${f}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${real_planets}/${f} ${planet_dir}/${f}
      DEPENDS ${real_planets}/${f} VERBATIM)
    list(APPEND real_outputs ${planet_dir}/${f})
  endforeach()
  add_custom_target(demo-real-planets DEPENDS ${real_outputs})
  add_dependencies(demo-root demo-real-planets)
endif()
