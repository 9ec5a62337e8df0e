# The glTF library's sources, for its library here and the fuzz build's own.
set(TALVO_GLTF_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/conventions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/face_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/glb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base64.cpp)
