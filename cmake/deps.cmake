# Imported targets for the cross-built third-party libraries in VORN_DEPS_PREFIX.

function(vorn_import_static name library include_dir)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION "${VORN_DEPS_PREFIX}/lib/${library}"
    INTERFACE_INCLUDE_DIRECTORIES "${VORN_DEPS_PREFIX}/${include_dir}")
endfunction()

vorn_import_static(vorn_dep_z libz.a include)
vorn_import_static(vorn_dep_png libpng16.a include)
target_link_libraries(vorn_dep_png INTERFACE vorn_dep_z)
vorn_import_static(vorn_dep_cjson libcjson.a include)
target_compile_definitions(vorn_dep_cjson INTERFACE CJSON_HIDE_SYMBOLS)
vorn_import_static(vorn_dep_sqlite3 libsqlite3.a include)
vorn_import_static(vorn_dep_ebur128 libebur128.a include)
vorn_import_static(vorn_dep_ogg libogg.a include)
vorn_import_static(vorn_dep_opus libopus.a include/opus)
target_link_libraries(vorn_dep_opus INTERFACE vorn_dep_ogg)
vorn_import_static(vorn_dep_opusfile libopusfile.a include/opus)
target_link_libraries(vorn_dep_opusfile INTERFACE vorn_dep_opus vorn_dep_ogg)
vorn_import_static(vorn_dep_vorbis libvorbis.a include)
target_link_libraries(vorn_dep_vorbis INTERFACE vorn_dep_ogg)
vorn_import_static(vorn_dep_vorbisfile libvorbisfile.a include)
target_link_libraries(vorn_dep_vorbisfile INTERFACE vorn_dep_vorbis)
vorn_import_static(vorn_dep_mpg123 libmpg123.a include)
target_link_libraries(vorn_dep_mpg123 INTERFACE shlwapi)
vorn_import_static(vorn_dep_soundtouch libSoundTouch.a include)
vorn_import_static(vorn_dep_soxr libsoxr.a include)

# libsndfile is a DLL bound at run time: only its header is compiled against.
add_library(vorn_dep_sndfile_headers INTERFACE IMPORTED GLOBAL)
set_target_properties(vorn_dep_sndfile_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VORN_DEPS_PREFIX}/include")
set(VORN_SNDFILE_DLL "${VORN_DEPS_PREFIX}/bin/libsndfile-1.dll")

find_package(GTest REQUIRED CONFIG)
