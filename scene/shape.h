// The shape display list: the deformed mesh, textured where it has maps.
#pragma once

#include <GL/gl.h>

#include "lib/real.h"

struct Scene;

// Compiles retr's mesh with the working vertices given into list: line faces white, untextured triangles and
// quads black, textured ones with the scene's textures (so they must be
// uploaded first). A face with a vertex index outside the
// vertex list is left out; a map whose texture index is outside the texture
// list leaves its face untextured.
void shape_list(const Scene *scene, GLuint list, const RealTransform *retr, const Vec3 *vertices);
struct PictureShape;
// The same list from the scene's picture (scene/picture.h) and the working
// vertices its corners name; nothing allocated.
void shape_list_picture(const Scene *scene, GLuint list, const PictureShape *shape, const Vec3 *vertices);
