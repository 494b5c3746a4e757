# The Mars system of the demo root, from Debian's stellarium-data: Mars from
# its map, and Phobos and Deimos as whole-sphere planet meshes converted from
# its shape models by nevo-tool (scaled so that the farthest vertex lies at
# 1: a scenario gives each moon that distance as its radius, see
# scenarios/mars.cfg) with their own textures. Included by CMakeLists.txt
# after the demo-root target.
set(NEVO_STELLARIUM_MODELS /usr/share/stellarium/models CACHE PATH "Folder of Debian's stellarium-data shape models")
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(mars_map ${NEVO_STELLARIUM_TEXTURES}/mars.png)
if(NOT NEVO_SQUISH OR NOT EXISTS ${mars_map} OR NOT EXISTS ${NEVO_STELLARIUM_MODELS}/m1phobos.obj.gz
   OR NOT EXISTS ${NEVO_STELLARIUM_MODELS}/m2deimos.obj.gz)
  message(WARNING "demo Mars system not built: it needs libsquish, ${mars_map} and the shape models in "
                  "${NEVO_STELLARIUM_MODELS} (Debian package stellarium-data)")
  return()
endif()

set(mars_outputs ${NEVO_DEMO_ROOT}/Textures/Mars.tex)
add_custom_command(OUTPUT ${NEVO_DEMO_ROOT}/Textures/Mars.tex
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NEVO_DEMO_ROOT}/Textures
  COMMAND $<TARGET_FILE:nevo-tool> planet build ${mars_map} ${NEVO_DEMO_ROOT}/Textures/Mars.tex
  DEPENDS nevo-tool ${mars_map}
  VERBATIM)
# NAME:MODEL, the model's OBJ file and its texture named MODEL.obj.gz and MODEL.png.
foreach(moon Phobos:m1phobos Deimos:m2deimos)
  string(REPLACE ":" ";" parts ${moon})
  list(GET parts 0 name)
  list(GET parts 1 model)
  set(mesh ${NEVO_DEMO_ROOT}/Meshes/${name}.msh)
  set(texture ${NEVO_DEMO_ROOT}/Textures/${name}.png)
  # The models' z axis is the moon's pole.
  add_custom_command(OUTPUT ${mesh}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NEVO_DEMO_ROOT}/Meshes
    COMMAND $<TARGET_FILE:nevo-tool> mesh import ${NEVO_STELLARIUM_MODELS}/${model}.obj.gz --texture ${name}.png
            --up z --unit-sphere ${mesh}
    DEPENDS nevo-tool ${NEVO_STELLARIUM_MODELS}/${model}.obj.gz
    VERBATIM)
  add_custom_command(OUTPUT ${texture}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NEVO_DEMO_ROOT}/Textures
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${NEVO_STELLARIUM_MODELS}/${model}.png ${texture}
    DEPENDS ${NEVO_STELLARIUM_MODELS}/${model}.png
    VERBATIM)
  list(APPEND mars_outputs ${mesh} ${texture})
endforeach()
add_custom_target(demo-mars ALL DEPENDS ${mars_outputs})
add_dependencies(demo-root demo-mars)
