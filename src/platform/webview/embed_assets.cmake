# orvane_embed_assets(TARGET target DIR dir FUNCTION name)
#
# Compiles every file under DIR into TARGET as byte arrays and generates a header
# "<name>.h" that declares
#     std::span<const orvane::webview::Asset> name();
# Each asset is named by its path below DIR with a leading "/" ("/index.html",
# "/js/index.js"). The files are read at configure time and again whenever one changes.
set(ORVANE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_assets_write.cmake CACHE INTERNAL "")

function(orvane_embed_assets)
  cmake_parse_arguments(E "" "TARGET;DIR;FUNCTION" "" ${ARGN})
  if(NOT E_TARGET OR NOT E_DIR OR NOT E_FUNCTION)
    message(FATAL_ERROR "orvane_embed_assets needs TARGET, DIR and FUNCTION")
  endif()
  get_filename_component(dir ${E_DIR} ABSOLUTE)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${dir}/*)
  list(SORT files)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded_${E_FUNCTION})
  set(source ${out_dir}/${E_FUNCTION}.cpp)
  add_custom_command(
    OUTPUT ${source} ${out_dir}/${E_FUNCTION}.h
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DOUT_DIR=${out_dir} -DFUNCTION=${E_FUNCTION}
            -P ${ORVANE_EMBED_SCRIPT}
    DEPENDS ${files} ${ORVANE_EMBED_SCRIPT}
    COMMENT "Embedding the assets of ${E_DIR} as ${E_FUNCTION}()"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${source})
  target_include_directories(${E_TARGET} PRIVATE ${out_dir})
endfunction()
