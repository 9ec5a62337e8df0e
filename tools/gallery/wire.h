// The messages between the gallery and its worker processes: a character
// to make and what became of it, each a frame (its length, then its bytes)
// on a pipe. Strings go as their bytes, so that a path or a motion's name
// that is not UTF-8 comes through as it is.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/gallery/pages/character_job.h"

// Writes the whole frame; false when the pipe is closed.
bool wire_write_frame(int fd, const std::string &bytes);
// Reads a whole frame (blocking); false at the end of the pipe or on a
// frame longer than WIRE_FRAME_MAX.
bool wire_read_frame(int fd, std::string *bytes);
// The largest frame either side takes: a report and a summary fit in far less.
constexpr uint32_t WIRE_FRAME_MAX = 64u << 20;

// The job's paths and names; its stop, draw and drawer are the receiver's own.
std::string wire_job(const CharacterJob *job);
bool wire_read_job(const std::string &bytes, CharacterJob *job);
std::string wire_outcome(const CharacterOutcome *outcome);
bool wire_read_outcome(const std::string &bytes, CharacterOutcome *outcome);
