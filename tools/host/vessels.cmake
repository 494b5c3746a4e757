# The vessels of the demo root: our own spaceplane and panel meshes with the
# spaceplane's texture generated here, and real meshes and textures of the
# simulator copied from the shared test data (not committed). Included by
# CMakeLists.txt after the demo-root target.
add_executable(spaceplane-texture ${CMAKE_CURRENT_SOURCE_DIR}/meshes/spaceplane_texture.cpp)
target_link_libraries(spaceplane-texture PRIVATE nevo_core)
add_executable(plate-texture ${CMAKE_CURRENT_SOURCE_DIR}/meshes/plate_texture.cpp)
target_link_libraries(plate-texture PRIVATE nevo_core)
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(NEVO_ORBITER_DATA ${CMAKE_SOURCE_DIR}/../shared/testdata/orbiter CACHE PATH "The simulator's real meshes and textures")
set(vessel_outputs ${NEVO_DEMO_ROOT}/Textures/spaceplane.bmp ${NEVO_DEMO_ROOT}/Textures/plate_norm.bmp)
add_custom_command(OUTPUT ${NEVO_DEMO_ROOT}/Textures/spaceplane.bmp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NEVO_DEMO_ROOT}/Textures
  COMMAND $<TARGET_FILE:spaceplane-texture> ${NEVO_DEMO_ROOT}/Textures/spaceplane.bmp
  DEPENDS spaceplane-texture
  VERBATIM)
add_custom_command(OUTPUT ${NEVO_DEMO_ROOT}/Textures/plate_norm.bmp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NEVO_DEMO_ROOT}/Textures
  COMMAND $<TARGET_FILE:plate-texture> ${NEVO_DEMO_ROOT}/Textures/plate_norm.bmp
  DEPENDS plate-texture
  VERBATIM)

# copy_into(DESTINATION_SUBFOLDER file...)
function(copy_into sub)
  set(outputs ${vessel_outputs})
  foreach(src ${ARGN})
    get_filename_component(name ${src} NAME)
    set(dst ${NEVO_DEMO_ROOT}/${sub}/${name})
    add_custom_command(OUTPUT ${dst}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${NEVO_DEMO_ROOT}/${sub}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst}
      DEPENDS ${src}
      VERBATIM)
    list(APPEND outputs ${dst})
  endforeach()
  set(vessel_outputs ${outputs} PARENT_SCOPE)
endfunction()

copy_into(Meshes ${CMAKE_CURRENT_SOURCE_DIR}/meshes/spaceplane.msh ${CMAKE_CURRENT_SOURCE_DIR}/meshes/panel.msh
          ${CMAKE_CURRENT_SOURCE_DIR}/meshes/plate.msh)
if(EXISTS ${NEVO_ORBITER_DATA}/meshes/ShuttlePB.msh)
  set(m ${NEVO_ORBITER_DATA}/meshes)
  set(t ${NEVO_ORBITER_DATA}/textures)
  copy_into(Meshes ${m}/ShuttlePB.msh ${m}/Wheel.msh ${m}/deltaglider_ns.msh ${m}/deltaglidercockpit.msh
            ${m}/Taxiway1.msh)
  copy_into(Textures ${t}/ShuttlePB.dds ${t}/ShuttlePBwing.dds ${t}/Station2.dds ${t}/Exhaust.dds)
  copy_into(Textures/DG ${t}/dgmk4_1.dds)
else()
  message(WARNING "real vessel meshes not copied into the demo root: ${NEVO_ORBITER_DATA} is missing")
endif()

add_custom_target(demo-vessels ALL DEPENDS ${vessel_outputs})
add_dependencies(demo-root demo-vessels)
