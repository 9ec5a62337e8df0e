// One character's part of the gallery: its export, summary, pictures and
// page, made in a temporary folder of OUT and renamed into place, so that
// they appear whole or not at all.
//
// OUT/SLUG/ holds model.glb (as talvo_export writes it), thumbnail.png,
// sheet.png (every pose of every motion), motion-I.gif for the motion I of
// the viewer's list, summary.json and index.html (the page).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "tools/gallery/pages/summary.h"

struct CharacterJob;
struct CharacterOutcome;
// Draws the pictures of the character c, loaded from job->bed, into dir; false
// with the report in outcome (or outcome->interrupted) when it cannot.
typedef bool (*CharacterDraw)(void *drawer, const CharacterJob *job, Character *c, const std::string &dir,
                              CharacterOutcome *outcome);

struct CharacterJob {
    std::string bed;     // the description, an absolute path
    std::string name;    // as the pages name it: the description's file name without .bed
    std::string source;  // its path under SOURCE, as the pages show it
    std::string out_dir; // OUT
    std::string slug;    // its folder in OUT
    const std::atomic<bool> *stop; // set on Ctrl-C: the work ends, leaving nothing
    CharacterDraw draw;            // the pictures (null: none, as the fuzz target makes it)
    void *drawer;                  // draw's own state
};

// Whose a failure is. The character's own (its files: a reader's report, a
// drawing's fatal report) is recorded and told again until its files
// change; the machine's (a full disk, no file descriptor, no OpenGL
// context, a worker killed from outside) is not the character's: its old
// folder and entry stay, and the next run makes it again.
enum FailureCause {
    CAUSE_CHARACTER,
    CAUSE_MACHINE,
    CAUSE_WORKER, // the machine's, and the worker cannot make any character (it cannot start, or has no context)
};

struct CharacterOutcome {
    bool ok;
    bool interrupted;   // stopped by *stop: nothing was made, nothing is recorded
    std::string report; // for a failed character, the reader's whole report
    Summary summary;
    FailureCause cause; // for a failed character
};

// Makes OUT/SLUG for the character, replacing what was there; a failed
// character leaves no folder (an old one is removed).
void gallery_character(const CharacterJob *job, CharacterOutcome *outcome);
// What a character's making that ended midway (its process gone) leaves is
// removed: the temporary folder and, unless keep_old, the old folder (the
// character failed of its own fault).
void gallery_character_abandon(const CharacterJob *job, bool keep_old);
// The cause of a failure whose report is text: the machine's when it gives
// one of the system's reasons that are the machine's (no space, no file
// descriptor, no memory, a read-only or failing disk).
FailureCause gallery_failure_cause(const std::string &report);
// Its steps, each into the folder dir: the load, the summary, the export
// (model.glb) and, with job->draw, the pictures, all from the one load; and
// summary.json and the page from them. False, with the report in outcome,
// when the character fails.
bool gallery_character_model(const CharacterJob *job, const std::string &dir, CharacterOutcome *outcome);
bool gallery_character_page(const CharacterJob *job, const std::string &dir, CharacterOutcome *outcome);
// The four files the description names (skin, skeleton, motions, shape);
// none when the description itself is at fault (bed_init's own allocations
// are then left behind: a few bytes for a damaged description).
std::vector<std::string> gallery_description_files(const std::string &bed);
// The text with every path under one of the folders (absolute, without a
// trailing '/') made relative to it: what OUT publishes names no folder of
// the maker's disk.
std::string gallery_under(const std::string &text, const std::vector<std::string> &folders);
// The job's SOURCE: job->bed without job->source.
std::string gallery_source_root(const CharacterJob *job);
