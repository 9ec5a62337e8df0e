#include "tools/gallery/character_job.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/diag.h"
#include "tools/export/gltf.h"
#include "tools/gallery/pages.h"
#include "tools/gallery/slots.h"
#include "tools/gallery/spawn.h"

namespace fs = std::filesystem;

// Sizes of the pictures: the thumbnail as a file manager's large one, the
// sheet's cells and the animations small enough for a page of many motions.
static const char THUMBNAIL_SIZE[] = "256";
static const char SHEET_CELL[] = "160x120";
static const char ANIMATION_SIZE[] = "240x180";
// The figure fills the sheet's cells and the animations (three presses of
// the viewer's zoom key) on the pages' background.
static const char ZOOM[] = "3";
static const char BACKGROUND[] = "203040";

// What became of one render command.
struct StepResult {
    bool done;
    bool interrupted;
    std::string report;
};

// Runs one render command in a slot of its own; the files of its output are
// scratch.stdout and .stderr.
static void step_run(const CharacterJob *job, const std::string &scratch, const std::vector<std::string> &argv,
                     StepResult *step)
{
    SpawnResult result;
    if (job->slots) slots_take(job->slots);
    spawn_run(argv, scratch, job->stop, &result);
    if (job->slots) slots_give(job->slots);
    // Ctrl-C on a terminal reaches the renderer as well as this process, and
    // may end it before this process has seen it: such an end is no failure
    // of the character.
    bool ended_by_interrupt = result.status == 128 + SIGINT || result.status == 128 + SIGTERM;
    step->interrupted = job->stop->load() || ended_by_interrupt;
    step->done = !step->interrupted && result.status == 0;
    if (!step->done && !step->interrupted)
        step->report = result.err.empty() ? argv[0] + " ended with status " + std::to_string(result.status) + "\n"
                                          : result.err;
}

// Slerp steps from one pose to the next: the viewer's default, as the
// exporter and the renderer load the character.
static const int SLERP_STEPS = 5;
// Room for a reader's report: its two lines, or the chunk reader's line and chain.
static const size_t REPORT_SIZE = 8192;

std::vector<std::string> gallery_description_files(const std::string &bed)
{
    struct Read {
        const char *path;
        std::vector<std::string> files;
    } read = {bed.c_str(), {}};
    char report[REPORT_SIZE];
    diag_try(
        [](void *context) {
            Read *r = (Read *)context;
            Bed *b = bed_init(r->path);
            r->files = {b->skin, b->skel, b->motn, b->real};
            bed_free(b);
        },
        &read, report, sizeof report);
    return read.files;
}

// The character loaded as every program loads it, and its summary. A
// damaged character fails here, with the reader's report.
static Character *character_open(const CharacterJob *job, CharacterOutcome *outcome)
{
    char report[REPORT_SIZE];
    Character *c = character_try_load(job->bed.c_str(), SLERP_STEPS, report, sizeof report);
    if (!c) {
        outcome->report = report;
        outcome->summary.files = gallery_description_files(job->bed);
        return nullptr;
    }
    summary_from_character(c, &outcome->summary);
    return c;
}

// The export as talvo_export writes it by default. Its warnings (motions or
// faces left out) are talvo_export's to tell; the page shows what came out.
static bool character_export(const CharacterJob *job, const Character *c, const std::string &dir,
                             CharacterOutcome *outcome)
{
    GltfOptions options = {GLTF_POSE_SECONDS, GLTF_DEFAULT_SCALE, false, motn_default_name(job->bed.c_str(), "root")};
    GltfAsset asset;
    GltfError error;
    if (gltf_export(c, &options, (dir + "/model.glb").c_str(), &asset, &error)) return true;
    outcome->report = (error.file.empty() ? job->bed : error.file) + ": " + error.text + "\n";
    return false;
}

// The thumbnail, the sheet of every pose and an animation per motion, each
// a render command, all at once as slots come free. The description goes
// by its absolute path, so that a kep.bed plays the motion asked for (the
// viewer's rule for a bare kep.bed is to play STAND_2). The first failure
// in that order is the character's report.
static bool character_pictures(const CharacterJob *job, const std::string &dir, CharacterOutcome *outcome)
{
    const std::string &render = job->tools->renderer;
    std::vector<std::vector<std::string>> commands = {
        {render, "--thumbnail", THUMBNAIL_SIZE, job->bed, dir + "/thumbnail.png"}};
    if (!outcome->summary.motions.empty())
        commands.push_back({render, job->bed, "--sheet-all", "--size", SHEET_CELL, "--zoom", ZOOM, "--background",
                            BACKGROUND, "-o", dir + "/sheet.png"});
    for (size_t i = 0; i < outcome->summary.motions.size(); i++)
        commands.push_back({render, job->bed, "-m", outcome->summary.motions[i].bytes, "--animate", "--size",
                            ANIMATION_SIZE, "-k", "--zoom", ZOOM, "--background", BACKGROUND, "-o",
                            dir + "/" + page_motion_file(i)});
    std::vector<StepResult> steps(commands.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < commands.size(); i++)
        threads.emplace_back(step_run, job, dir + "/.run" + std::to_string(i), std::cref(commands[i]), &steps[i]);
    for (std::thread &t : threads) t.join();
    for (const StepResult &step : steps) {
        if (step.interrupted) outcome->interrupted = true;
        if (!step.done && !step.interrupted && outcome->report.empty()) outcome->report = step.report;
    }
    return !outcome->interrupted && outcome->report.empty();
}

static bool write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return !out.fail();
}

// Puts the finished folder in place of the old one in one step: the two
// are exchanged, then the old one (now under the temporary name) removed.
static bool publish(const std::string &temporary, const std::string &final_dir)
{
    std::error_code error;
    if (fs::exists(final_dir, error)) {
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final_dir.c_str(), RENAME_EXCHANGE) != 0) return false;
    } else if (rename(temporary.c_str(), final_dir.c_str()) != 0) {
        return false;
    }
    fs::remove_all(temporary, error);
    return true;
}

bool gallery_character_model(const CharacterJob *job, const std::string &dir, CharacterOutcome *outcome)
{
    if (job->slots) slots_take(job->slots);
    Character *c = character_open(job, outcome);
    bool made = c && character_export(job, c, dir, outcome);
    if (c) character_free(c);
    if (job->slots) slots_give(job->slots);
    return made;
}

bool gallery_character_page(const CharacterJob *job, const std::string &dir, CharacterOutcome *outcome)
{
    nlohmann::json summary = outcome->summary;
    PageInput page = {job->name, job->source, &outcome->summary, dir + "/model.glb"};
    if (write_text(dir + "/summary.json", summary.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n") &&
        write_text(dir + "/index.html", page_character(&page)))
        return true;
    outcome->report = "cannot write into " + dir + "\n";
    return false;
}

void gallery_character(const CharacterJob *job, CharacterOutcome *outcome)
{
    *outcome = CharacterOutcome{};
    std::string final_dir = job->out_dir + "/" + job->slug;
    std::string dir = job->out_dir + "/.tmp-" + job->slug;
    std::error_code error;
    fs::remove_all(dir, error);
    if (!fs::create_directory(dir, error)) {
        outcome->report = "cannot make the folder " + dir + ": " + error.message() + "\n";
        return;
    }
    bool made = gallery_character_model(job, dir, outcome) && character_pictures(job, dir, outcome) &&
                gallery_character_page(job, dir, outcome);
    if (made && !publish(dir, final_dir)) {
        outcome->report = "cannot rename " + dir + " to " + final_dir + ": " + strerror(errno) + "\n";
        made = false;
    }
    fs::remove_all(dir, error);
    if (!made && !outcome->interrupted) fs::remove_all(final_dir, error);
    outcome->ok = made;
}

std::string gallery_slug(const std::string &source)
{
    std::string slug;
    std::string stem = source.size() > 4 ? source.substr(0, source.size() - 4) : source;
    for (char c : stem) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (keep) slug += c;
        else if (!slug.empty() && slug.back() != '-') slug += '-';
    }
    // FNV-1a: a short, fixed mark of the path, not a check of any content.
    uint32_t hash = 2166136261u;
    for (unsigned char c : source) hash = (hash ^ c) * 16777619u;
    char mark[16];
    snprintf(mark, sizeof mark, "-%08x", hash);
    return slug + mark;
}
