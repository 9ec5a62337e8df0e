// The gallery's manifest: for every character, the state of its five files
// (the description and the four it names) when its pages were made, and
// what became of it. A re-run makes again only the characters whose files
// changed; the index is drawn from the manifest alone, so shards that each
// write their own part can be merged into one index.
//
// Files in OUT: manifest.json for a whole run, manifest-K-of-N.json for
// shard K of N. Each is {"version": 1, "characters": [entry...]}.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tools/gallery/pages/summary.h"

struct FileState {
    std::string path;
    bool present;
    int64_t size;
    int64_t mtime_ns;
    std::string sha256; // hex; empty when absent
};

struct ManifestEntry {
    std::string source;   // the description's path under SOURCE
    std::string slug;     // its folder in OUT
    bool ok;              // its files were made; else report says why not
    std::string report;   // the reader's whole report for a failed character
    Summary summary;
    std::vector<FileState> files;
    double finished;      // seconds since the epoch: the newest entry wins a merge
};

// Entries by source path.
typedef std::map<std::string, ManifestEntry> Manifest;

// The folder name for a description's path under SOURCE: its letters and
// digits, and a hash of the whole path that keeps two paths apart.
std::string gallery_slug(const std::string &source);
// The state of the file at path now; known (may be null) is its recorded
// state, whose hash is taken over when size and time are the same.
FileState file_state(const std::string &path, const FileState *known);
// True when every recorded file is as recorded (a file whose time changed
// but whose bytes did not counts as unchanged).
bool manifest_unchanged(const ManifestEntry *entry);
// The name of shard k of n's part (k from 1), or the whole run's (n 0).
std::string manifest_name(int k, int n);
// Merges the part's text into manifest, the newest entry of a character
// winning. False, with why (the first field at fault), when it is not a
// manifest this gallery writes: not JSON, a field missing or of another
// kind, a source that is not a path under SOURCE, or a slug that is not
// the folder gallery_slug gives its source (so that no entry can name OUT
// itself or a folder outside it); nothing of it is then taken.
bool manifest_parse(const std::string &text, Manifest *manifest, std::string *why);
// Merges every part in out_dir into manifest, the newest entry of a
// character winning. A part that cannot be read or parsed is renamed to
// NAME.bad and adds nothing (its characters are made again); problems (may
// be null) gets a line for it, "PATH: what is wrong".
void manifest_read_all(const std::string &out_dir, Manifest *manifest, std::vector<std::string> *problems = nullptr);
// The part's text, as manifest_write writes it.
std::string manifest_text(const Manifest *manifest);
// Writes the part under a temporary name and renames it into place. False
// (with errno) when it cannot.
bool manifest_write(const std::string &path, const Manifest *manifest);
// Removes the shards' parts (a whole run's manifest holds all of them).
void manifest_remove_shards(const std::string &out_dir);
