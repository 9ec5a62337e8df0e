// Finding the characters of a folder.
#pragma once

#include <string>
#include <vector>

// Every description (*.bed) under root, at any depth, as paths relative to
// root, sorted. A symbolic link is followed only where it leads to a place
// inside root; a folder reached twice is read once. The folders that cannot
// be read go to unreadable (relative to root).
std::vector<std::string> find_descriptions(const std::string &root, std::vector<std::string> *unreadable);
