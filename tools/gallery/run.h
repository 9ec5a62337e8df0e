// A run of the gallery over a folder of characters, and the merge of the
// shards' manifests into the index.
#pragma once

#include <string>

#include "tools/gallery/pages/character_job.h"

struct GalleryOptions {
    std::string source; // SOURCE as given (the failure lines name paths under it)
    std::string out;    // OUT, which exists and is a writable folder
    int jobs;           // characters at work at once
    bool quiet, force;
    int shard, shards;  // this run takes every shards-th character from number shard (1 to shards); shards 0: all
};

// Where the 3D view's script and the viewer's page are: beside this program
// when installed, else in the build tree (the page: where TALVO_WEB_DIR
// says, when it is set).
struct GalleryInstall {
    std::string viewer_dir; // holding model-viewer-umd.min.js and LICENSE; empty when there is none
    std::string web_dir;    // the viewer's page: talvo.html and talvo_web.js; empty when there is none
};
void gallery_find_install(GalleryInstall *install);

// Makes the gallery; the exit status: 0 when every character was made, 1
// when some failed, 130 when interrupted (what was finished stays valid).
int gallery_run(const GalleryOptions *options, const GalleryInstall *install);
// Writes OUT/index.html from every part of the manifest in OUT; the exit
// status as gallery_run's, 2 when the index cannot be written.
int gallery_index(const std::string &out);
