# launcher_read_table(file pattern out_var): the lines of a tab-separated list file in
# resources/, '#' lines and blank lines left out. Every other line must match `pattern`
# (its groups are the columns); the result is a list of the lines, each with its columns
# joined by "|". A line that does not match stops the configuration with its text.
function(launcher_read_table file pattern out_var)
  file(STRINGS ${file} lines ENCODING UTF-8)
  set(rows)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "${pattern}")
      message(FATAL_ERROR "${file}: line does not fit ${pattern}: ${line}")
    endif()
    string(REPLACE "\t" "|" row "${line}")
    list(APPEND rows "${row}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  set(${out_var} "${rows}" PARENT_SCOPE)
endfunction()
