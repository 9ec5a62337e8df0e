// talvo_gallery: a browsable catalogue of a folder of characters.
//
//   talvo_gallery [options] SOURCE OUT
//   talvo_gallery --index OUT
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "scene/heap.h"
#include "tools/cli.h"
#include "tools/kit/option.h"
#include "tools/gallery/run.h"
#include "tools/gallery/worker.h"

namespace fs = std::filesystem;

// Turns the command line into one of three calls: serving as a worker process, rebuilding the
// index from manifests already in OUT, or a full gallery run. For a full run, main gathers the
// options and two paths into a GalleryOptions, has the folders checked, creates OUT if needed, and
// passes the options on with the install data. The helpers return no error codes: they rely on
// cli_usage_error and cli_fail not returning, so code after such a call may assume the check held.
static const char usage_text[] =
    "usage: talvo_gallery [options] SOURCE OUT\n"
    "       talvo_gallery --index OUT\n"
    "  makes a web gallery in OUT of every character description (*.bed) under\n"
    "  SOURCE: per character its glTF export, a thumbnail, a sheet of every pose,\n"
    "  an animation of each motion, the inspector's summary and a page with a live\n"
    "  3D view; OUT/index.html lists them all, and the characters that failed\n"
    "  -j N          characters made at once, each by a worker process (default:\n"
    "                the number of cores)\n"
    "  -q            no progress report\n"
    "  --force       make every character again, changed or not\n"
    "  --shard K/N   make every N-th character from the K-th (by sorted path) and\n"
    "                write only this shard's part of the manifest\n"
    "  --index OUT   write OUT/index.html from the parts of the manifest in OUT\n"
    "  -h, --help    print this help\n"
    "  --version     print the version\n"
    "exit status: 0 every character made, 1 some failed, none found, or a folder\n"
    "  unreadable, 2 a wrong command line or a file of OUT that could not be\n"
    "  written, 130 interrupted\n";

static const CliTool tool = {"talvo_gallery", usage_text, true};

// Moves main's own loop index onto the value, so the loop's i++ then steps past it. The value is
// taken as it stands, even when it starts with "-".
static const char *option_value(int argc, char **argv, int *i)
{
    if (*i + 1 >= argc) cli_usage_error(tool, "%s needs a value", argv[*i]);
    return argv[++*i];
}

static int whole_number(const char *option, const char *text, int lo, int hi)
{
    long value;
    if (option_whole(text, lo, hi, &value) != OPTION_OK)
        cli_usage_error(tool, "%s needs a whole number from %d to %d, not %s", option, lo, hi, text);
    return (int)value;
}

// %n stores how many characters were read and does not count in sscanf's result, so 2 means both
// numbers were found. For "2/5x" used is 3 and text[3] is 'x', which is refused; for "2/5" text[3]
// is the terminating zero.
static void shard_value(const char *text, GalleryOptions *options)
{
    int k, n, used = 0;
    if (sscanf(text, "%d/%d%n", &k, &n, &used) != 2 || text[used] || n < 1 || k < 1 || k > n)
        cli_usage_error(tool, "--shard needs K/N with 1 <= K <= N, not %s", text);
    options->shard = k;
    options->shards = n;
}

// stat follows symbolic links, so a link to a folder counts; a path that is missing or cannot be
// examined gives false.
static bool is_dir(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// OUT made absolute without links, whether or not it exists yet (its
// parent must); empty when the parent is not there.
static std::string real_out(const std::string &out)
{
    std::error_code error;
    fs::path path = fs::absolute(out, error).lexically_normal();
    // A trailing slash leaves an empty last component: "/a/b/../c/" normalizes to "/a/c/", and its
    // parent path is "/a/c".
    if (path.filename().empty()) path = path.parent_path();
    if (is_dir(path)) return fs::canonical(path, error).string();
    // OUT is not a folder yet, so only its parent is resolved and the last name is put back
    // unchanged.
    fs::path parent = fs::canonical(path.parent_path(), error);
    return error ? std::string() : (parent / path.filename()).string();
}

// The folders' checks come before anything is written: a refusal leaves
// nothing behind.
static void check_folders(const GalleryOptions *options)
{
    const char *source = options->source.c_str(), *out = options->out.c_str();
    if (!is_dir(options->source)) cli_fail(tool, source, "not a folder");
    if (access(source, R_OK | X_OK) != 0) cli_fail(tool, source, "cannot read the folder");
    std::string out_path = real_out(options->out);
    if (out_path.empty()) cli_fail(tool, out, "its parent folder does not exist");
    bool exists = fs::exists(out_path);
    if (exists && !is_dir(out_path)) cli_fail(tool, out, "not a folder");
    // A missing OUT will be created by main, so it is the parent that must be writable.
    std::string writable = exists ? out_path : fs::path(out_path).parent_path().string();
    if (access(writable.c_str(), R_OK | W_OK | X_OK) != 0) cli_fail(tool, out, "cannot write into the folder");
    std::string source_path = fs::canonical(options->source).string();
    // The added "/" keeps a sibling apart: "/data/set-web" does not lie inside "/data/set". The
    // same folder is caught by the equality test.
    if (out_path == source_path || out_path.rfind(source_path + "/", 0) == 0)
        cli_fail(tool, out, "inside the source folder %s", source);
}

int main(int argc, char **argv)
{
    cli_memory_guard();
    // The heap's thresholds before anything is allocated (scene/heap.h).
    heap_keep_blocks();
    // The gallery started again as one of its workers (tools/gallery/worker.h).
    if (argc == 3 && !strcmp(argv[1], GALLERY_WORKER_ARG)) return worker_serve((pid_t)atoi(argv[2]));
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one job.
    // The values are matched to GalleryOptions by position.
    GalleryOptions options = {"", "", (int)std::max(1u, std::thread::hardware_concurrency()), false, false, 0, 0};
    const char *index_out = nullptr;
    std::vector<const char *> paths;
    bool options_done = false; // after "--" every argument is a folder
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!options_done && !strcmp(arg, "--")) {
            options_done = true;
            continue;
        }
        if (options_done) {
            paths.push_back(arg);
            continue;
        }
        if (cli_info_option(tool, arg)) return 0;
        // A repeated option overwrites its earlier value. A lone "-" is taken as a path, because
        // the unknown-option test needs a second character.
        if (!strcmp(arg, "-j")) options.jobs = whole_number(arg, option_value(argc, argv, &i), 1, 1024);
        else if (!strcmp(arg, "-q")) options.quiet = true;
        else if (!strcmp(arg, "--force")) options.force = true;
        else if (!strcmp(arg, "--shard")) shard_value(option_value(argc, argv, &i), &options);
        else if (!strcmp(arg, "--index")) index_out = option_value(argc, argv, &i);
        else if (arg[0] == '-' && arg[1]) cli_usage_error(tool, "unknown option %s", arg);
        else paths.push_back(arg);
    }
    // The other options are still parsed and checked with --index, but have no effect here.
    if (index_out) {
        if (!paths.empty()) cli_usage_error(tool, "--index takes OUT alone, not %s", paths[0]);
        if (!is_dir(index_out) || access(index_out, R_OK | W_OK | X_OK) != 0)
            cli_fail(tool, index_out, "not a folder this can read and write");
        return gallery_index(index_out);
    }
    if (paths.size() < 2) cli_usage_error(tool, "%s", paths.empty() ? "no SOURCE and OUT given" : "no OUT given");
    if (paths.size() > 2) cli_usage_error(tool, "one argument too many: %s", paths[2]);
    options.source = paths[0];
    options.out = paths[1];
    check_folders(&options);
    std::error_code error;
    // An existing folder is no error for create_directory, though it returns false, so the error
    // code is what gets tested.
    fs::create_directory(options.out, error);
    if (error) cli_fail(tool, options.out.c_str(), "cannot make the folder: %s", error.message().c_str());
    GalleryInstall install;
    gallery_find_install(&install);
    return gallery_run(&options, &install);
}
