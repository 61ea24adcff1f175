# launcher_embed_resources(target): after every link of `target`, writes the built-in data
# into the binary with packsmith: the image pack (RCDATA 1, resources/pack.txt), the string
# table (resources/strings.txt), the fonts (RCDATA named as resources/fonts.txt says) and the
# form's pictures (RCDATA "<control>.<property>", resources/form.txt). The settings resource
# is not written: operators (and the demo and tests, into copies) do that.
#
# Needs the variables resources/CMakeLists.txt sets. The inputs are link dependencies of the
# target, so changed art, rows or fonts relink it and embed them again.

function(launcher_embed_resources target)
  file(STRINGS ${LAUNCHER_PACK_LIST} pack_lines ENCODING UTF-8)
  set(pack_args)
  foreach(line IN LISTS pack_lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^(-?[0-9]+)\t(.+)$")
      message(FATAL_ERROR "${LAUNCHER_PACK_LIST}: expected number<TAB>file, got: ${line}")
    endif()
    list(APPEND pack_args "${CMAKE_MATCH_1}=${LAUNCHER_ART_DIR}/${CMAKE_MATCH_2}")
  endforeach()

  set(commands
      COMMAND packsmith pack $<TARGET_FILE:${target}> ${pack_args}
      COMMAND packsmith strings $<TARGET_FILE:${target}> --file ${LAUNCHER_STRINGS_FILE})

  list(LENGTH LAUNCHER_FONT_NAMES font_count)
  math(EXPR last_font "${font_count} - 1")
  foreach(i RANGE ${last_font})
    list(GET LAUNCHER_FONT_NAMES ${i} name)
    list(GET LAUNCHER_FONT_FILES ${i} font)
    list(APPEND commands COMMAND packsmith add $<TARGET_FILE:${target}> --name ${name} --file ${font})
  endforeach()

  file(STRINGS ${LAUNCHER_FORM_LIST} form_lines ENCODING UTF-8)
  foreach(line IN LISTS form_lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([^\t]+)\t([^\t]+)\t(.+)$")
      message(FATAL_ERROR "${LAUNCHER_FORM_LIST}: expected control<TAB>property<TAB>file, got: ${line}")
    endif()
    list(APPEND commands COMMAND packsmith add $<TARGET_FILE:${target}>
         --name "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}" --file ${LAUNCHER_ART_DIR}/${CMAKE_MATCH_3})
  endforeach()

  add_custom_command(TARGET ${target} POST_BUILD ${commands}
                     COMMENT "Embedding the built-in data into ${target}" VERBATIM)
  add_dependencies(${target} packsmith skin_art)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               ${LAUNCHER_ART_FILES} ${LAUNCHER_STRINGS_FILE} ${LAUNCHER_PACK_LIST}
               ${LAUNCHER_FORM_LIST} ${LAUNCHER_FONT_FILES})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LAUNCHER_PACK_LIST}
               ${LAUNCHER_FORM_LIST})
endfunction()
