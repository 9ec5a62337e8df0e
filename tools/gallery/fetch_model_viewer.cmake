# Fetches the UMD build of @google/model-viewer and its licence from npm
# into DEST: cmake -DNPM=npm -DVERSION=x.y.z -DDEST=folder -P this file.
# npm's own cache keeps a second build from fetching it again.
set(work ${DEST}/fetch)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${NPM} pack --silent @google/model-viewer@${VERSION}
                WORKING_DIRECTORY ${work} RESULT_VARIABLE status OUTPUT_VARIABLE tarball
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm pack @google/model-viewer@${VERSION} failed (${status})")
endif()
execute_process(COMMAND tar -xzf ${tarball} package/dist/model-viewer-umd.min.js package/LICENSE
                WORKING_DIRECTORY ${work} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${tarball} lacks dist/model-viewer-umd.min.js or LICENSE")
endif()
file(RENAME ${work}/package/LICENSE ${DEST}/LICENSE)
file(RENAME ${work}/package/dist/model-viewer-umd.min.js ${DEST}/model-viewer-umd.min.js)
file(REMOVE_RECURSE ${work})
