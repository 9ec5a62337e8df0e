# The importer's stages, for its library here and the fuzz build's own.
set(TALVO_IMPORT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/import_stages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/palette_fit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/skeleton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mesh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/face_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compressed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_notes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/motion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report.cpp)
