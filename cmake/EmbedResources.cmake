# launcher_embed_resources(target): after every link of `target`, writes the built-in data
# into the binary with packsmith: the image pack (RCDATA 1, resources/pack.txt), the string
# table (resources/strings.txt), the fonts (RCDATA named as resources/fonts.txt says), the
# form's pictures (RCDATA "<control>.<property>", resources/form.txt) and the default icon
# (RCDATA "ICON"). The settings resource is not written: operators (and the demo and tests,
# into copies) do that.
#
# packsmith is this build's own, or in the Windows build the Linux build's (its resource-section
# codec writes real PE resources). Needs the variables resources/CMakeLists.txt sets. The inputs are link dependencies of the
# target, so changed art, rows or fonts relink it and embed them again.

function(launcher_embed_resources target)
  if(WIN32)
    set(packsmith ${LAUNCHER_HOST_BUILD_DIR}/packsmith)
  else()
    set(packsmith packsmith)
  endif()
  launcher_read_table(${LAUNCHER_PACK_LIST} "^-?[0-9]+\t[^\t]+$" pack_rows)
  set(pack_args)
  foreach(row IN LISTS pack_rows)
    string(REPLACE "|" ";" columns "${row}")
    list(GET columns 0 number)
    list(GET columns 1 file)
    list(APPEND pack_args "${number}=${LAUNCHER_ART_DIR}/${file}")
  endforeach()

  set(commands
      COMMAND ${packsmith} pack $<TARGET_FILE:${target}> ${pack_args}
      COMMAND ${packsmith} strings $<TARGET_FILE:${target}> --file ${LAUNCHER_STRINGS_FILE}
      COMMAND ${packsmith} icon $<TARGET_FILE:${target}> --file ${LAUNCHER_ICON_FILE})

  list(LENGTH LAUNCHER_FONT_NAMES font_count)
  math(EXPR last_font "${font_count} - 1")
  foreach(i RANGE ${last_font})
    list(GET LAUNCHER_FONT_NAMES ${i} name)
    list(GET LAUNCHER_FONT_FILES ${i} font)
    list(APPEND commands COMMAND ${packsmith} add $<TARGET_FILE:${target}> --name ${name} --file ${font})
  endforeach()

  launcher_read_table(${LAUNCHER_FORM_LIST} "^[^\t]+\t[^\t]+\t[^\t]+$" form_rows)
  foreach(row IN LISTS form_rows)
    string(REPLACE "|" ";" columns "${row}")
    list(GET columns 0 control)
    list(GET columns 1 property)
    list(GET columns 2 file)
    list(APPEND commands COMMAND ${packsmith} add $<TARGET_FILE:${target}>
         --name "${control}.${property}" --file ${LAUNCHER_ART_DIR}/${file})
  endforeach()

  add_custom_command(TARGET ${target} POST_BUILD ${commands}
                     COMMENT "Embedding the built-in data into ${target}" VERBATIM)
  if(NOT WIN32)
    add_dependencies(${target} packsmith skin_art)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               ${LAUNCHER_ART_FILES} ${LAUNCHER_STRINGS_FILE} ${LAUNCHER_PACK_LIST}
               ${LAUNCHER_FORM_LIST} ${LAUNCHER_FONT_FILES})
endfunction()
