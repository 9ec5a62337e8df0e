// The importer's files: the model (and the files beside it) read only when
// they are regular files, and the character written all or nothing.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/file.h"
#include "tools/import/gltf_import.h"
#include "tools/import/import_stages.h"
#include "tools/kit/whole.h"

// ---------------------------------------------------------------------------
// Reading.

bool file_read_regular(const std::string &path, std::vector<uint8_t> *out, std::string *why)
{
    int error = 0;
    whole_input_add(path);
    FILE *fp = file_open_regular(path.c_str(), &error);
    if (!fp) {
        *why = error == FILE_NOT_REGULAR ? "is not a regular file"
                                         : std::string("cannot be read: ") + file_error_text(error);
        return false;
    }
    struct stat st;
    bool ok = fstat(fileno(fp), &st) == 0;
    if (ok && st.st_size > (off_t)1 << 30) {
        *why = "is larger than 1 GiB";
        ok = false;
    } else if (ok) {
        out->resize((size_t)st.st_size);
        ok = out->empty() || fread(out->data(), 1, out->size(), fp) == out->size();
        if (!ok) *why = "cannot be read whole";
    } else {
        *why = std::string("cannot be read: ") + strerror(errno);
    }
    fclose(fp);
    return ok;
}

bool import_gltf_file(const char *path, const ImportOptions &options, ImportResult *result, Refusal *failure)
{
    std::vector<uint8_t> data;
    std::string why;
    if (!file_read_regular(path, &data, &why)) {
        *failure = Refusal{path, why};
        return false;
    }
    std::string dir = path;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "" : dir.substr(0, slash + 1);
    return import_gltf(data.data(), data.size(), dir, path, options, result, failure);
}

// The character's five files and where they go.
struct OutputFiles {
    std::string dir, base; // "out/" and "name" for out/name.bed
    std::string finals[5];
    Bytes bytes[5];
};

// Makes the folder and any missing above it; the ones made are listed (the
// deepest last), so that a failure can take them away again.
static bool folders_make(const std::string &dir, std::vector<std::string> *made, Refusal *failure)
{
    struct stat st;
    for (size_t at = 1; at <= dir.size(); at++) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string prefix = dir.substr(0, at);
        if (stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                *failure = Refusal{prefix, "cannot hold the character: it is not a folder"};
                return false;
            }
            continue;
        }
        if (mkdir(prefix.c_str(), 0777) != 0) {
            *failure = Refusal{prefix, std::string("cannot be made: ") + strerror(errno)};
            return false;
        }
        made->push_back(prefix);
    }
    return true;
}

// Files go before folders, and the deepest folder first, because rmdir takes only empty ones.
// Results are ignored: a listed file may never have been created.
static void outputs_remove(const std::vector<std::string> &files, const std::vector<std::string> &folders)
{
    for (const std::string &path : files) unlink(path.c_str());
    for (size_t i = folders.size(); i-- > 0;) rmdir(folders[i].c_str());
}

// The names and bytes of the five files; false when the name is no name.
static bool outputs_plan(const ImportResult &result, const char *bed_path, OutputFiles *out, Refusal *failure)
{
    std::string bed = bed_path;
    size_t slash = bed.find_last_of('/');
    out->dir = slash == std::string::npos ? "" : bed.substr(0, slash + 1);
    out->base = bed.substr(out->dir.size());
    const std::string &base = out->base;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".bed") == 0) out->base.resize(base.size() - 4);
    if (out->base.empty() || out->base == "." || out->base == "..") {
        *failure = Refusal{bed_path, "does not name a description file"};
        return false;
    }
    // A value of the description ends at white space and a ';' starts a
    // comment there, so the data files are named without them: "my hero.bed"
    // names my_hero_real.iff and its kin, which the description reads back.
    std::string stem = base;
    for (char &c : stem)
        if (isspace((unsigned char)c) || c == ';') c = '_';
    const std::string names[4] = {stem + "_real.iff", stem + "_skin.iff", stem + "_skel.iff", stem + "_motn.iff"};
    ShapeRecords shape = result.shape;
    shape.name = base.substr(0, 8);
    std::string text = bed_text(names[0], names[1], names[2], names[3]);
    const Bytes bytes[5] = {real_file(shape), skin_file(result.skin), skel_file(result.limbs),
                            motn_file(result.motions), Bytes(text.begin(), text.end())};
    for (int i = 0; i < 5; i++) {
        out->finals[i] = i < 4 ? out->dir + names[i] : bed;
        out->bytes[i] = bytes[i];
    }
    return true;
}

bool import_write(const ImportResult &result, const char *bed_path, Refusal *failure)
{
    OutputFiles out;
    if (!outputs_plan(result, bed_path, &out, failure)) return false;
    std::vector<std::string> folders;
    if (!out.dir.empty() && !folders_make(out.dir, &folders, failure)) {
        outputs_remove({}, folders);
        return false;
    }
    WholeSet set;
    for (int i = 0; i < 5; i++) {
        if (!whole_set_add(&set, out.finals[i], out.bytes[i].data(), out.bytes[i].size())) {
            *failure = Refusal{out.finals[i], "cannot write it: " + whole_reason(set.failed.error)};
            whole_set_drop(&set);
            outputs_remove({}, folders);
            return false;
        }
    }
    struct stat st;
    for (int i = 0; i < 5; i++)
        if (stat(out.finals[i].c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            *failure = Refusal{out.finals[i], "cannot write over it: it is not a regular file"};
            whole_set_drop(&set);
            outputs_remove({}, folders);
            return false;
        }
    // Renamed one by one, the description last; should a rename still fail,
    // the files renamed before it go too, so that no character is half there.
    if (!whole_set_publish(&set)) {
        *failure = Refusal{set.failed.path, "cannot write it: " + whole_reason(set.failed.error)};
        outputs_remove({}, folders);
        return false;
    }
    return true;
}
