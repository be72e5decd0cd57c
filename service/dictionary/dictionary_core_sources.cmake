# The sources of the dictionary code that both the programs and the
# build-time image tool (tools/dictionary_image, also built on its own by
# the cross build) compile: parser, merged index, lookup, system dictionary
# building and the image format.
set(TAVIO_DICTIONARY_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dictionary_text.cc
  ${CMAKE_CURRENT_LIST_DIR}/lookup.cc
  ${CMAKE_CURRENT_LIST_DIR}/merged_index.cc
  ${CMAKE_CURRENT_LIST_DIR}/string_table.cc
  ${CMAKE_CURRENT_LIST_DIR}/system_dictionary.cc
  ${CMAKE_CURRENT_LIST_DIR}/system_dictionary_image.cc
)
