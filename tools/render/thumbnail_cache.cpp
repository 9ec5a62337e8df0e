// The thumbnail cache's entries for the descriptions under a folder.
#include "tools/render/thumbnail_cache.h"

#include <dirent.h>
#include <errno.h>
#include <nettle/md5.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "lib/bed.h"
#include "lib/file.h"
#include "tools/kit/image.h"
#include "tools/kit/whole.h"
#include "tools/render/offscreen.h"
#include "tools/render/render_scene.h"

// Fills the thumbnail cache with PNG entries in four sizes, for one description or for those found
// under a folder. thumbnail_cache_run makes the size folders, gathers the paths and forks one
// child after another; in the child, cache_description derives the entry name from the file's URI
// and has make_entry draw each size that is missing or out of date. Only the exit status comes
// back, so a reader's report that ends the process costs that one description and not the run.
static const struct {
    const char *name;
    int size;
} FLAVOURS[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

std::string thumbnail_cache_folder()
{
    // A relative XDG_CACHE_HOME is passed over just like an unset one, and the folder under HOME
    // is used.
    const char *cache = getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::string(cache) + "/thumbnails";
    const char *home = getenv("HOME");
    return std::string(home ? home : "") + "/.cache/thumbnails";
}

// Expects a path that is already absolute. The result is hashed into the entry's file name, so a
// single character escaped differently names another file and the entry is not found.
std::string thumbnail_file_uri(const std::string &absolute)
{
    // Escaped as the desktop's file managers escape a path: all but the
    // unreserved characters and those a path may hold as they are.
    static const char kept[] = "-._~!$&'()*+,;=:@/";
    std::string uri = "file://";
    for (unsigned char c : absolute) {
        // The test of c itself comes before strchr, which would otherwise match the zero that ends
        // kept and let a zero byte through.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && strchr(kept, c))) {
            uri += (char)c;
        } else {
            // A space becomes %20, and a two-byte UTF-8 letter such as C3 A9 becomes %C3%A9. The
            // hex digits must stay upper case, since the hash is taken over this text.
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

// Sixteen digest bytes become 32 lower-case hex digits, each byte padded to two so that the length
// is fixed.
static std::string md5_hex(const std::string &text)
{
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, text.size(), (const uint8_t *)text.data());
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, sizeof digest, digest);
    std::string hex;
    for (uint8_t b : digest) {
        char two[3];
        snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// The path made absolute, without "." and ".." parts or doubled slashes
// (symbolic links are kept: the URI is of the path the user opens).
static std::string absolute_path(const std::string &path)
{
    std::string whole = path;
    if (path.empty() || path[0] != '/') {
        // Given a null buffer, getcwd allocates the string itself, hence the free below.
        char *here = getcwd(nullptr, 0);
        whole = std::string(here ? here : "") + "/" + path;
        free(here);
    }
    // "/a/./b//../c" splits into a, ".", b, an empty part, ".." and c: b is pushed and then
    // popped, which leaves "/a/c". A ".." with nothing before it is dropped, so the path can't
    // climb above the root.
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= whole.size()) {
        size_t end = whole.find('/', at);
        if (end == std::string::npos) end = whole.size();
        std::string part = whole.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string &part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// A description by name and by signature: *.bed (any case) whose first
// 4 KiB hold one of its keys at the start of a line. A genomics BED file
// of the same extension is not one.
static bool description_file(const std::string &path)
{
    if (path.size() < 4 || strcasecmp(path.c_str() + path.size() - 4, ".bed") != 0) return false;
    int error = 0;
    FILE *file = file_open_regular(path.c_str(), &error);
    if (!file) return false;
    char head[4096];
    size_t n = fread(head, 1, sizeof head, file);
    fclose(file);
    // The bound keeps the comparison inside the bytes read, so a key cut off by the end of the
    // buffer is not seen.
    for (size_t i = 0; i + 4 <= n; i++) {
        if (i > 0 && head[i - 1] != '\n') continue;
        for (const char *key : {"REAL", "SKIN", "SKEL", "MOTN"})
            if (!memcmp(head + i, key, 4)) return true;
    }
    return false;
}

// The descriptions under folder, in name order; symbolic links to folders
// are not followed (no loops).
static bool find_descriptions(const std::string &folder, std::vector<std::string> *found, std::string *error)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        *error = strerror(errno);
        return false;
    }
    // The names are collected and the folder closed before any subfolder is entered, so a deep
    // tree does not hold one open folder per level.
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string path = folder + "/" + name;
        struct stat link;
        // lstat looks at the link itself: a link to a folder is not S_ISDIR here and so is never
        // descended into.
        if (lstat(path.c_str(), &link) != 0) continue;
        // A subfolder that can't be opened is skipped without a word; only the folder the search
        // began with can make the run fail.
        std::string ignored;
        if (S_ISDIR(link.st_mode)) find_descriptions(path, found, &ignored);
        else if (description_file(path)) found->push_back(path);
    }
    return true;
}

static void fail_line(const std::string &file, const std::string &text)
{
    fprintf(stderr, "talvo_render: %s: %s\n", file.c_str(), text.c_str());
}

// The newest modification time of the description and its four files.
static time_t newest_time(const char *path, time_t own)
{
    // A data file that stat can't reach is left out of the comparison, so the result is never
    // older than the description's own time.
    Bed *bed = bed_init(path);
    time_t newest = own;
    for (const char *data : {bed->real, bed->skin, bed->skel, bed->motn}) {
        struct stat st;
        if (stat(data, &st) == 0 && st.st_mtime > newest) newest = st.st_mtime;
    }
    bed_free(bed);
    return newest;
}

// One flavour's entry: drawn as --thumbnail draws it, written whole, 0600.
static bool make_entry(const std::string &path, const std::string &uri, const struct stat &st, int size,
                       const std::string &entry)
{
    RenderJob job;
    render_job_thumbnail(&job, size);
    job.viewer.bed_path = strdup(path.c_str());
    Render render;
    render_load(&render, &job);
    int width, height;
    render_job_draw_size(&job, &width, &height);
    Offscreen offscreen;
    std::string error;
    if (!offscreen_open(&offscreen, width, height, &error)) {
        fail_line(path, "no offscreen OpenGL context: " + error);
        return false;
    }
    // The scene's OpenGL state goes into the current context, so this must follow offscreen_open;
    // loading the character above needs none.
    render_setup(&render);
    Picture picture;
    bool done = render_picture(&render, &picture, &error);
    render_free(&render);
    offscreen_close(&offscreen);
    if (!done) {
        fail_line(path, error);
        return false;
    }
    // Time and size are those of the description alone, not the newest of its data files, because
    // a reader of the cache compares them with the file the URI names.
    const std::vector<PngText> keys = {{"Thumb::URI", uri},
                                       {"Thumb::MTime", std::to_string((long long)st.st_mtime)},
                                       {"Thumb::Size", std::to_string((long long)st.st_size)},
                                       {"Software", "talvo_render"}};
    std::vector<uint8_t> png;
    if (!png_encode_text(picture_rows(picture), keys, &png, &error)) {
        fail_line(entry, "PNG encoding failed: " + error);
        return false;
    }
    WholeFile file;
    // Each step runs only if the one before it succeeded. The mode is set before the first byte is
    // written, so the entry never holds data under wider permissions.
    bool written = whole_begin(&file, entry) && fchmod(file.fd, 0600) == 0 &&
                   whole_write(&file, png.data(), png.size()) && whole_finish(&file) && whole_publish(&file);
    if (!written) {
        // fchmod reports through errno alone and leaves file.error at zero; errno is saved here
        // before whole_drop can change it.
        if (!file.error) file.error = errno;
        whole_drop(&file);
        fail_line(entry, "can't write: " + whole_reason(file.error));
    }
    return written;
}

// Every flavour's entry of one description that is missing or older than
// one of its five files; in a child process, whose exit status says.
static int cache_description(const std::string &path, const std::string &cache)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fail_line(path, std::string("can't open: ") + strerror(errno));
        return 2;
    }
    const time_t newest = newest_time(path.c_str(), st.st_mtime);
    const std::string uri = thumbnail_file_uri(absolute_path(path));
    // The four sizes share this name and differ only in their folder.
    const std::string name = md5_hex(uri) + ".png";
    for (const auto &flavour : FLAVOURS) {
        const std::string entry = cache + "/" + flavour.name + "/" + name;
        struct stat old;
        // Times are whole seconds and a tie counts as current: with the newest source at 1000, an
        // entry of 1000 is kept and one of 999 is drawn again.
        if (stat(entry.c_str(), &old) == 0 && old.st_mtime >= newest) continue;
        // The first size that fails ends this description; sizes already written stay in the
        // cache.
        if (!make_entry(path, uri, st, flavour.size, entry)) return 2;
    }
    return 0;
}

// The folder and its parents made as the cache's are, 0700.
static bool make_folders(const std::string &folder)
{
    // Starting at 1 skips the leading slash, which would give an empty name. "/a/b" makes "/a"
    // when at reaches 2 and "/a/b" at 4; a part that exists already is no error.
    for (size_t at = 1; at <= folder.size(); at++) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Returns 0 when every description found is up to date, or none was found, and 2 otherwise. A
// description that fails does not stop those after it, but a fork that fails does.
int thumbnail_cache_run(const char *folder)
{
    const std::string cache = thumbnail_cache_folder();
    for (const auto &flavour : FLAVOURS)
        if (!make_folders(cache + "/" + flavour.name)) {
            fail_line(cache + "/" + flavour.name, std::string("can't make the folder: ") + strerror(errno));
            return 2;
        }
    std::vector<std::string> found;
    struct stat st;
    if (stat(folder, &st) != 0) {
        fail_line(folder, std::string("can't open: ") + strerror(errno));
        return 2;
    }
    std::string error;
    if (!S_ISDIR(st.st_mode)) {
        if (!description_file(folder)) {
            fail_line(folder, "not a character description or a folder");
            return 2;
        }
        found.push_back(folder);
    } else if (!find_descriptions(folder, &found, &error)) {
        fail_line(folder, "can't open: " + error);
        return 2;
    }
    int status = 0;
    for (const std::string &path : found) {
        // Text still buffered at the fork would be copied into the child and could be printed
        // twice.
        fflush(stderr);
        pid_t child = fork();
        if (child < 0) {
            fail_line(path, std::string("can't start its process: ") + strerror(errno));
            return 2;
        }
        // _exit leaves out the exit handlers and stdio buffers inherited from the parent, which
        // are the parent's to run and flush.
        if (child == 0) _exit(cache_description(path, cache));
        int child_status = 0;
        // Waiting here keeps a single child at work at a time; a wait broken by a signal is taken
        // up again.
        while (waitpid(child, &child_status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal has no exit status, so it is tested for first and counts as
        // failed.
        if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) status = 2;
    }
    return status;
}
