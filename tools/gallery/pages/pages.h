// The gallery's web pages: a page per character with its live 3D view, and
// the index of every character. They load nothing from the network and
// work opened straight from disk: the 3D view's script is a classic script
// beside them (OUT/model-viewer-umd.min.js) and the model is inlined as a
// data: URI, as a file:// page can fetch neither modules nor files.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "tools/gallery/pages/manifest.h"
#include "tools/gallery/pages/summary.h"

// The name of the 3D view's script in OUT.
extern const char PAGE_VIEWER_SCRIPT[];
// The viewer's page and its module's script in OUT (copied from
// share/talvo/web): a character's live view is the page with the
// character inside.
extern const char PAGE_WEB_PAGE[];
extern const char PAGE_WEB_SCRIPT[];

struct PageInput {
    std::string name;      // the character's name
    std::string source;    // its description's path under SOURCE
    const Summary *summary;
    std::string glb_path;  // the exported model, inlined into the page
    bool live = false;     // live.html beside it: the live view is the viewer's page, not the glTF
};

// The name the pages give the character of a description's path: its file
// name without ".bed", on the index and on the character's own page alike.
std::string page_name(const std::string &source);
// The folder of a description's path under SOURCE ("heroes" of
// "heroes/kep.bed"; empty at the top): the index names a character by both.
std::string page_folder(const std::string &source);
// The file of motion index's animation in the character's folder.
std::string page_motion_file(size_t index);
// The live view (OUT/SLUG/live.html): the viewer's page (PAGE_WEB_PAGE's
// text) with its script taken from OUT and the character's files inside,
// each (name as the description names it, bytes); empty when page is not
// the viewer's.
std::string page_live(const std::string &page, const std::vector<std::pair<std::string, std::string>> &files);
// The character's page (OUT/SLUG/index.html).
std::string page_character(const PageInput *page);
// The index of every character of the manifest, in the order of their
// paths: a grid of those made, and the list of those that failed with the
// readers' reports.
std::string page_index(const Manifest *manifest);
