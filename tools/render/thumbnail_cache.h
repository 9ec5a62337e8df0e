// The desktop's thumbnail cache filled for the descriptions under a folder:
// the pictures a file manager shows for them without running a
// thumbnailer, which a sandbox that shows it the one file cannot do for a
// description (its data files stay hidden).
//
// Each description (a *.bed file whose lines start with its keys) gets an
// entry in every flavour of the cache (normal 128, large 256, x-large 512
// and xx-large 1024 pixels): a PNG named by the MD5 of the file's URI, with
// the keys Thumb::URI, Thumb::MTime and Thumb::Size of the description, the
// picture talvo_render --thumbnail draws at that size. The daemons compare
// Thumb::MTime with the description's own time only; a data file changed
// after its entry was made makes the entry stale here, and the next run
// remakes it (an entry newer than all five files is kept).
#pragma once

#include <string>

// The cache's folder: $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails.
std::string thumbnail_cache_folder();
// The URI of an absolute path as the desktop's file managers spell it.
std::string thumbnail_file_uri(const std::string &absolute);
// Fills the cache for the descriptions under folder (or for the one
// description it names), each drawn in a process of its own so that a
// reader's fatal report ends only its own. Returns the exit status: 0, or 2
// after one line for a folder that cannot be read or a description whose
// entries were not made (the reader's report or the refusal).
int thumbnail_cache_run(const char *folder);
