# The Windows executable's resources: version (from BRIMVALE_VERSION), the
# application manifest and the icon made from the start screen's image.
function(brimvale_windows_resources target version)
  find_program(BRIMVALE_MAGICK convert REQUIRED)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(icon ${dir}/launcher.ico)
  set(image ${CMAKE_SOURCE_DIR}/assets/images/hawk.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    # Square canvas first: the image is wider than high.
    COMMAND ${BRIMVALE_MAGICK} ${image} -background none -gravity center -extent 288x288
      -define icon:auto-resize=256,64,48,32,24,16 ${icon}
    DEPENDS ${image} VERBATIM)

  # FileVersion takes the leading numeric part ("1.2.3+45" -> 1,2,3,0), each
  # field 16 bits; ProductVersion is the text exactly as given.
  string(REGEX MATCH "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?" numeric "${version}")
  if(numeric STREQUAL "")
    set(numeric 0)
  endif()
  string(REPLACE "." ";" fields "${numeric}")
  list(LENGTH fields count)
  while(count LESS 4)
    list(APPEND fields 0)
    math(EXPR count "${count} + 1")
  endwhile()
  set(clamped "")
  foreach(field IN LISTS fields)
    if(field GREATER 65535)
      set(field 65535)
    endif()
    list(APPEND clamped ${field})
  endforeach()
  string(REPLACE ";" "," BRIMVALE_RC_FILEVERSION "${clamped}")
  set(BRIMVALE_RC_FILEVERSION_TEXT "${numeric}")
  # A double quote inside a resource string is written twice.
  string(REPLACE "\"" "\"\"" BRIMVALE_RC_PRODUCTVERSION "${version}")
  set(BRIMVALE_RC_ICON ${icon})
  set(BRIMVALE_RC_MANIFEST ${CMAKE_SOURCE_DIR}/packaging/windows/launcher.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/launcher.rc.in ${dir}/launcher.rc @ONLY)
  set_source_files_properties(${dir}/launcher.rc PROPERTIES
    OBJECT_DEPENDS "${icon};${BRIMVALE_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${dir}/launcher.rc)
endfunction()
