#include "tools/gallery/pages/character_job.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/diag.h"
#include "tools/export/gltf.h"
#include "tools/gallery/pages/pages.h"
#include "tools/kit/whole.h"

namespace fs = std::filesystem;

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
    Character *c = character_try_load(job->bed.c_str(), report, sizeof report);
    if (!c) {
        outcome->report = report;
        outcome->cause = gallery_failure_cause(outcome->report);
        outcome->summary.files = gallery_description_files(job->bed);
        return nullptr;
    }
    summary_from_character(c, &outcome->summary);
    return c;
}

// The export as talvo_export writes it by default. Its warnings (motions or
// faces left out) are talvo_export's to tell; the page shows what came out.
// The model's place in model.glb: its root node's move (y, metres) that
// stands it on the ground, over the scale.
struct ModelPlace {
    double scale, lift;
};

static bool character_export(const CharacterJob *job, const Character *c, const std::string &dir,
                             CharacterOutcome *outcome, ModelPlace *place)
{
    GltfOptions options = {GLTF_POSE_SECONDS, GLTF_DEFAULT_SCALE, false, motn_default_name(job->bed.c_str(), "root")};
    GltfAsset asset;
    Refusal error;
    if (gltf_export(c, &options, (dir + "/model.glb").c_str(), &asset, &error)) {
        const nlohmann::json &root = asset.doc["nodes"][c->sktr->skel->LimbCount];
        *place = {options.scale, root.contains("translation") ? root["translation"][1].get<double>() : 0.0};
        return true;
    }
    outcome->report = (error.file.empty() ? job->bed : error.file) + ": " + error.text + "\n";
    outcome->cause = gallery_failure_cause(error.text);
    return false;
}

static bool write_text(const std::string &path, const std::string &text, CharacterOutcome *outcome)
{
    int error = 0;
    if (whole_write_file(path, text.data(), text.size(), &error)) return true;
    outcome->report = "cannot write " + path + ": " + whole_reason(error) + "\n";
    outcome->cause = CAUSE_MACHINE;
    return false;
}

FailureCause gallery_failure_cause(const std::string &report)
{
    for (int error : {ENOSPC, EDQUOT, EMFILE, ENFILE, ENOMEM, EROFS, EIO, EFBIG})
        if (report.find(whole_reason(error)) != std::string::npos) return CAUSE_MACHINE;
    return CAUSE_CHARACTER;
}


bool gallery_character_model(const CharacterJob *job, const std::string &dir, CharacterOutcome *outcome)
{
    Character *c = character_open(job, outcome);
    ModelPlace place = {GLTF_DEFAULT_SCALE, 0.0};
    bool made = c && character_export(job, c, dir, outcome, &place);
    if (made && job->draw) made = job->draw(job->drawer, job, c, dir, outcome);
    if (c) character_free(c);
    // The box from the model's space (z up, model units) to model.glb's:
    // x stays, y is the model's z lifted, z the model's -y.
    std::vector<double> &b = outcome->summary.box;
    if (made && b.size() == 6) {
        const double s = place.scale;
        b = {s * b[0], s * b[2] + place.lift, -s * b[4], s * b[3], s * b[5] + place.lift, -s * b[1]};
    }
    return made;
}

std::string gallery_under(const std::string &text, const std::vector<std::string> &folders)
{
    std::string out = text;
    for (const std::string &folder : folders) {
        if (folder.empty()) continue;
        std::string prefix = folder.back() == '/' ? folder : folder + "/";
        for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at))
            out.erase(at, prefix.size());
    }
    return out;
}

std::string gallery_source_root(const CharacterJob *job)
{
    return job->bed.substr(0, job->bed.size() - job->source.size());
}

// live.html, the viewer's page in OUT with the description and its four
// files inside, under their names from the description's folder; false
// when OUT has no viewer's page (or it is not one).
static bool live_page_write(const CharacterJob *job, const std::string &dir, const CharacterOutcome *outcome)
{
    std::ifstream in(job->out_dir + "/" + PAGE_WEB_PAGE, std::ios::binary);
    if (!in) return false;
    const std::string viewer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path folder = fs::path(job->bed).parent_path();
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> paths = {job->bed};
    paths.insert(paths.end(), outcome->summary.files.begin(), outcome->summary.files.end());
    for (const std::string &path : paths) {
        std::ifstream file(path, std::ios::binary);
        files.emplace_back(fs::path(path).lexically_relative(folder).string(),
                           std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    }
    const std::string live = page_live(viewer, files);
    int error = 0;
    return !live.empty() && whole_write_file(dir + "/live.html", live.data(), live.size(), &error);
}

bool gallery_character_page(const CharacterJob *job, const std::string &dir, CharacterOutcome *outcome)
{
    Summary published = outcome->summary;
    for (std::string &file : published.files) file = gallery_under(file, {gallery_source_root(job)});
    nlohmann::json summary = published;
    PageInput page = {job->name, job->source, &outcome->summary, dir + "/model.glb"};
    page.live = live_page_write(job, dir, outcome);
    return write_text(dir + "/summary.json",
                      summary.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", outcome) &&
           write_text(dir + "/index.html", page_character(&page), outcome);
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
        outcome->cause = CAUSE_MACHINE;
        return;
    }
    bool made = gallery_character_model(job, dir, outcome) && gallery_character_page(job, dir, outcome);
    // Stopped after its last picture: the character is not put in place.
    if (made && job->stop->load()) {
        outcome->interrupted = true;
        made = false;
    }
    if (made && !whole_folder_publish(dir, final_dir)) {
        outcome->report = "cannot rename " + dir + " to " + final_dir + ": " + strerror(errno) + "\n";
        outcome->cause = CAUSE_MACHINE;
        made = false;
    }
    fs::remove_all(dir, error);
    outcome->ok = made;
    // The old folder stays until a new one is whole, unless the character
    // itself failed.
    if (!made && !outcome->interrupted && outcome->cause == CAUSE_CHARACTER) whole_folder_remove(final_dir, dir);
}

void gallery_character_abandon(const CharacterJob *job, bool keep_old)
{
    std::string final_dir = job->out_dir + "/" + job->slug;
    std::string dir = job->out_dir + "/.tmp-" + job->slug;
    std::error_code error;
    fs::remove_all(dir, error);
    if (!keep_old) whole_folder_remove(final_dir, dir);
}
