#include "tools/gallery/find.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace fs = std::filesystem;

static bool ends_with_bed(const std::string &name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".bed") == 0;
}

// True when path (already without symbolic links) lies inside root.
static bool inside(const fs::path &path, const fs::path &root)
{
    auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return mismatch.first == root.end();
}

std::vector<std::string> find_descriptions(const std::string &root_text, std::vector<std::string> *unreadable)
{
    std::error_code error;
    fs::path root = fs::canonical(root_text, error);
    std::vector<std::string> found;
    if (error) return found;
    // (device, inode) of every folder and description taken, so that links
    // within root neither loop nor list a character twice.
    std::set<std::pair<dev_t, ino_t>> seen;
    struct stat st;
    if (stat(root.c_str(), &st) == 0) seen.insert({st.st_dev, st.st_ino});
    std::vector<fs::path> folders = {fs::path()};
    while (!folders.empty()) {
        fs::path relative = folders.back();
        folders.pop_back();
        // In sorted order, so that of two paths to one place the same one
        // is taken on every run.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(root / relative, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        if (error) unreadable->push_back(relative.string());
        std::sort(entries.begin(), entries.end());
        std::vector<fs::path> subfolders;
        for (const fs::path &entry : entries) {
            fs::path real = fs::canonical(entry, error);
            if (error || !inside(real, root)) {
                error.clear();
                continue;
            }
            if (stat(real.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) continue;
            fs::path name = relative / entry.filename();
            if (S_ISDIR(st.st_mode)) subfolders.push_back(name);
            else if (S_ISREG(st.st_mode) && ends_with_bed(name.filename().string())) found.push_back(name.string());
        }
        folders.insert(folders.end(), subfolders.rbegin(), subfolders.rend());
        error.clear();
    }
    std::sort(found.begin(), found.end());
    return found;
}
