# Terrain configuration of the demo root: gravik.cfg beside NEVOClient.cfg,
# the terrain files of the Moon and the Earth (programs in the terrain
# language, flats, craters) and the base files their features come from,
# all of it text from demo/terrain/; and the two regolith detail textures
# the terrain mixes into its finest blocks, made by nevo-tool. Included by
# CMakeLists.txt after the demo-root target.
set(terrain_src ${CMAKE_CURRENT_SOURCE_DIR}/demo/terrain)
set(terrain_files
  gravik.cfg:gravik.cfg
  Moon.cfg:Config/terrain/Moon.cfg
  Moon.crater:Config/terrain/Moon.crater
  Earth.cfg:Config/terrain/Earth.cfg
  Moon/Base/Tranquility.cfg:Config/Moon/Base/Tranquility.cfg
  Moon/Base/Moltke.cfg:Config/Moon/Base/Moltke.cfg
  Moon/Base/Sabine.cfg:Config/Moon/Base/Sabine.cfg
  Moon/Base/Arago.cfg:Config/Moon/Base/Arago.cfg
  Earth/Base/Canaveral.cfg:Config/Earth/Base/Canaveral.cfg)
set(terrain_outputs)
foreach(pair ${terrain_files})
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 src)
  list(GET parts 1 dst)
  get_filename_component(dst_dir ${NEVO_DEMO_ROOT}/${dst} DIRECTORY)
  add_custom_command(OUTPUT ${NEVO_DEMO_ROOT}/${dst}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dst_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${terrain_src}/${src} ${NEVO_DEMO_ROOT}/${dst}
    DEPENDS ${terrain_src}/${src}
    VERBATIM)
  list(APPEND terrain_outputs ${NEVO_DEMO_ROOT}/${dst})
endforeach()
foreach(k 1 2)
  set(detail ${NEVO_DEMO_ROOT}/Textures/detail0${k}.dds)
  add_custom_command(OUTPUT ${detail}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NEVO_DEMO_ROOT}/Textures
    COMMAND $<TARGET_FILE:nevo-tool> terrain detail ${detail} --seed ${k}
    DEPENDS nevo-tool
    VERBATIM)
  list(APPEND terrain_outputs ${detail})
endforeach()
add_custom_target(demo-terrain DEPENDS ${terrain_outputs})
add_dependencies(demo-root demo-terrain)
