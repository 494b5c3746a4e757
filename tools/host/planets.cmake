# Planet textures of the demo root, made by nevo-tool: the Earth from
# Debian's xplanet maps (surface, night lights with their tile flags), our
# procedural cloud layer, the Moon from Debian's stellarium-data map and the
# ringed planet from its Saturn map and radial ring profile (without
# stellarium-data: a procedural grey moon, bands and rings, with a warning).
# Included by CMakeLists.txt after the demo-root target.
set(NEVO_XPLANET_IMAGES /usr/share/xplanet/images CACHE PATH "Folder of Debian's xplanet-images maps")
set(NEVO_STELLARIUM_TEXTURES /usr/share/stellarium/textures CACHE PATH "Folder of Debian's stellarium-data textures")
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
set(moon_map ${NEVO_STELLARIUM_TEXTURES}/moon_4k.jpg)
set(saturn_map ${NEVO_STELLARIUM_TEXTURES}/saturn.png)
set(saturn_rings ${NEVO_STELLARIUM_TEXTURES}/saturn_rings_radial.png)
if(EXISTS ${moon_map})
  # 4096 x 2048: levels 1-7.
  planet_file(OUTPUT ${planet_dir}/Moon.tex ARGS build ${moon_map} ${planet_dir}/Moon.tex DEPENDS ${moon_map})
else()
  message(WARNING "demo Moon made from our procedural map: ${moon_map} is missing (Debian package stellarium-data)")
  planet_file(OUTPUT ${planet_dir}/Moon.tex ARGS make moon ${planet_dir}/Moon.tex --seed 11)
endif()
if(EXISTS ${saturn_map} AND EXISTS ${saturn_rings})
  planet_file(OUTPUT ${planet_dir}/Kronos.tex ARGS build ${saturn_map} ${planet_dir}/Kronos.tex DEPENDS ${saturn_map})
  planet_file(OUTPUT ${planet_dir}/Kronos_ring.tex
    ARGS ring ${planet_dir}/Kronos_ring.tex --profile ${saturn_rings} DEPENDS ${saturn_rings})
else()
  message(WARNING "demo ringed planet made from our procedural bands and rings: ${saturn_map} or "
                  "${saturn_rings} is missing (Debian package stellarium-data)")
  planet_file(OUTPUT ${planet_dir}/Kronos.tex ARGS make gas ${planet_dir}/Kronos.tex --seed 3)
  planet_file(OUTPUT ${planet_dir}/Kronos_ring.tex ARGS ring ${planet_dir}/Kronos_ring.tex --seed 5)
endif()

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
