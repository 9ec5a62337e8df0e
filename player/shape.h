// The shape display list: the deformed mesh, textured where it has maps.
#pragma once

#include <GL/gl.h>

#include "lib/real.h"

// Compiles retr's mesh into list: line faces white, untextured triangles and
// quads black, textured ones with texture_names / texture_sizes (so the
// textures must be uploaded first). A face with a vertex index outside the
// vertex list is left out; a map whose texture index is outside the texture
// list leaves its face untextured.
void shape_list(GLuint list, RealTransform *retr);
