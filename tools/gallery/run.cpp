#include "tools/gallery/run.h"

#include <signal.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tools/gallery/find.h"
#include "tools/gallery/pages/manifest.h"
#include "tools/gallery/pages/pages.h"
#include "tools/gallery/progress.h"
#include "tools/gallery/worker.h"
#include "tools/kit/whole.h"

namespace fs = std::filesystem;

// Set by SIGINT and SIGTERM. A signal handler can reach nothing but a
// static, so this one flag is the run's only module state; the workers see
// it through CharacterJob::stop.
static std::atomic<bool> interrupted(false);

static void on_interrupt(int)
{
    interrupted.store(true);
}

// ---- where things are

static std::string program_dir()
{
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

void gallery_find_install(GalleryInstall *install)
{
    std::string dir = program_dir();
    install->viewer_dir.clear();
    for (std::string candidate : {dir + "/../share/talvo/model-viewer", std::string(TALVO_GALLERY_INSTALLED_VIEWER_DIR),
                                  std::string(TALVO_GALLERY_VIEWER_DIR)}) {
        if (access((candidate + "/" + PAGE_VIEWER_SCRIPT).c_str(), R_OK) == 0) {
            install->viewer_dir = candidate;
            break;
        }
    }
    install->web_dir.clear();
    // TALVO_WEB_DIR names the folder of the viewer's page in place of
    // these; empty, the pages go without it.
    const char *chosen = getenv("TALVO_WEB_DIR");
    std::vector<std::string> candidates = {dir + "/../share/talvo/web", TALVO_GALLERY_INSTALLED_WEB_DIR,
                                           TALVO_GALLERY_WEB_DIR};
    if (chosen) candidates = {chosen};
    for (const std::string &candidate : candidates) {
        if (!candidate.empty() && access((candidate + "/" + PAGE_WEB_SCRIPT).c_str(), R_OK) == 0 &&
            access((candidate + "/" + PAGE_WEB_PAGE).c_str(), R_OK) == 0) {
            install->web_dir = candidate;
            return;
        }
    }
}

// ---- files of OUT

// Writes under a temporary name and renames, so that a reader of OUT sees
// the old file or the new one.
static bool write_whole(const std::string &path, const std::string &bytes)
{
    int error = 0;
    return whole_write_file(path, bytes.data(), bytes.size(), &error);
}

static std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 3D view's script and its licence, beside the index.
static void copy_viewer(const GalleryInstall *install, const std::string &out)
{
    if (install->viewer_dir.empty()) {
        fprintf(stderr, "talvo_gallery: %s: the 3D view's script is not installed: the pages show no live view\n",
                PAGE_VIEWER_SCRIPT);
        return;
    }
    write_whole(out + "/" + PAGE_VIEWER_SCRIPT, file_bytes(install->viewer_dir + "/" + PAGE_VIEWER_SCRIPT));
    write_whole(out + "/model-viewer-LICENSE", file_bytes(install->viewer_dir + "/LICENSE"));
}

// The viewer's page and its script, beside the index: the characters'
// live views are that page with the character inside (OUT/SLUG/live.html).
static void copy_web(const GalleryInstall *install, const std::string &out)
{
    if (install->web_dir.empty()) return;
    write_whole(out + "/" + PAGE_WEB_SCRIPT, file_bytes(install->web_dir + "/" + PAGE_WEB_SCRIPT));
    write_whole(out + "/" + PAGE_WEB_PAGE, file_bytes(install->web_dir + "/" + PAGE_WEB_PAGE));
}

static bool index_write(const std::string &out, const Manifest *manifest)
{
    return write_whole(out + "/index.html", page_index(manifest));
}

// ---- the run

static std::string failure_line(const std::string &path, const std::string &report)
{
    return "talvo_gallery: " + path + ": " + report.substr(0, report.find('\n'));
}

static std::string joined(const std::string &dir, const std::string &name)
{
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

struct RunState {
    const GalleryOptions *options;
    const GalleryInstall *install;
    std::string source_root;            // SOURCE without links
    std::string out_root;               // OUT without links
    std::vector<std::string> queue;     // paths under SOURCE to make
    std::atomic<size_t> next;
    // This run's part: from the start every character whose folder is whole
    // in OUT, each entry replaced as its character is made again.
    Manifest manifest;
    std::mutex lock;                    // guards manifest, the counts and the writes
    int made, kept, failed, removed;
    Progress progress;
};

// The manifest's part and, for a whole run, the index, written after every
// change: whenever the run ends, even killed outright, they list every
// character whose folder is whole in OUT (a folder appears and goes in one
// rename: tools/kit/whole.h), and nothing else. Called with run->lock held,
// or before the workers start.
static void run_save(const RunState *run)
{
    const GalleryOptions *options = run->options;
    std::string part = joined(options->out, manifest_name(options->shard, options->shards));
    if (!manifest_write(part, &run->manifest)) fprintf(stderr, "talvo_gallery: %s: cannot write it\n", part.c_str());
    if (!options->shards && !index_write(options->out, &run->manifest))
        fprintf(stderr, "talvo_gallery: %s/index.html: cannot write it\n", options->out.c_str());
}

// OUT's text with the paths of SOURCE's and OUT's files under them.
static std::string under_source(const RunState *run, const std::string &text)
{
    return gallery_under(text, {run->source_root, run->out_root});
}

static ManifestEntry entry_made(const RunState *run, const std::string &source, const CharacterOutcome *outcome)
{
    ManifestEntry e;
    e.source = source;
    e.slug = gallery_slug(source);
    e.ok = outcome->ok;
    e.report = under_source(run, outcome->report);
    e.summary = outcome->summary;
    e.files.push_back(file_state(joined(run->source_root, source), nullptr));
    for (const std::string &file : outcome->summary.files) e.files.push_back(file_state(file, nullptr));
    for (FileState &f : e.files) f.path = under_source(run, f.path);
    for (std::string &file : e.summary.files) file = under_source(run, file);
    e.finished = (double)time(nullptr);
    return e;
}

// The character in the thread's worker process, started first when there
// is none (the first character, or the last one's worker died on it).
static void character_in_worker(WorkerProcess *process, const CharacterJob *job, CharacterOutcome *outcome)
{
    std::string error;
    if (process->pid < 0 && !worker_start(process, &error)) {
        *outcome = CharacterOutcome{};
        outcome->report = error + "\n";
        return;
    }
    worker_character(process, job, &interrupted, outcome);
}

// Takes characters from the queue until it is empty or the run is stopped,
// each made whole in this thread's worker process.
static void worker(RunState *run)
{
    const GalleryOptions *options = run->options;
    WorkerProcess process;
    for (;;) {
        size_t i = run->next.fetch_add(1);
        if (i >= run->queue.size() || interrupted.load()) break;
        const std::string &source = run->queue[i];
        std::string shown = joined(options->source, source);
        progress_started(&run->progress, source);
        CharacterJob job = {joined(run->source_root, source), page_name(source), source, options->out,
                            gallery_slug(source), &interrupted, nullptr, nullptr};
        CharacterOutcome outcome;
        character_in_worker(&process, &job, &outcome);
        if (outcome.interrupted) {
            // The worker may have put the folder in place just before it was
            // ended: a character the manifest does not list leaves none.
            std::lock_guard<std::mutex> guard(run->lock);
            if (!run->manifest.count(source))
                whole_folder_remove(joined(options->out, job.slug), joined(options->out, ".tmp-" + job.slug));
            break;
        }
        ManifestEntry entry = entry_made(run, source, &outcome);
        std::string line = failure_line(shown, outcome.report);
        {
            std::lock_guard<std::mutex> guard(run->lock);
            run->manifest[source] = entry;
            (outcome.ok ? run->made : run->failed)++;
            run_save(run);
        }
        progress_finished(&run->progress, source, outcome.ok ? nullptr : &line);
    }
    worker_end(&process);
}

// The entry's files with their paths under SOURCE made whole again.
static ManifestEntry entry_on_disk(const RunState *run, const ManifestEntry &entry)
{
    ManifestEntry e = entry;
    for (FileState &f : e.files)
        if (!f.path.empty() && f.path[0] != '/') f.path = joined(run->source_root, f.path);
    return e;
}

// Takes this run's characters; those unchanged since the manifest's record
// keep their entry (a failure is told again) and are not made again. Those
// to make again stay listed until they are: an interrupted run loses none.
static void run_plan(RunState *run, const Manifest *known, const std::vector<std::string> &found)
{
    const GalleryOptions *options = run->options;
    for (size_t i = 0; i < found.size(); i++) {
        if (options->shards && (int)(i % options->shards) != options->shard - 1) continue;
        auto it = known->find(found[i]);
        bool whole = it != known->end() && (!it->second.ok || fs::is_directory(joined(options->out, it->second.slug)));
        if (whole) run->manifest[found[i]] = it->second;
        ManifestEntry on_disk = whole ? entry_on_disk(run, it->second) : ManifestEntry();
        if (options->force || !whole || !manifest_unchanged(&on_disk)) {
            run->queue.push_back(found[i]);
            continue;
        }
        run->kept += it->second.ok;
        if (!it->second.ok) {
            run->failed++;
            fprintf(stderr, "%s\n", failure_line(joined(options->source, found[i]), it->second.report).c_str());
        }
    }
}

// The bytes of a character's four files: what its pictures cost, near
// enough to start the costliest first, so that the last to finish is a
// small one.
static int64_t character_weight(const std::string &bed)
{
    int64_t bytes = 0;
    std::error_code error;
    for (const std::string &file : gallery_description_files(bed)) {
        uintmax_t size = fs::file_size(file, error);
        if (!error) bytes += (int64_t)size;
    }
    return bytes;
}

static void queue_costliest_first(RunState *run)
{
    std::vector<std::pair<int64_t, std::string>> weighed;
    for (const std::string &source : run->queue)
        weighed.push_back({-character_weight(joined(run->source_root, source)), source});
    std::stable_sort(weighed.begin(), weighed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 0; i < weighed.size(); i++) run->queue[i] = weighed[i].second;
}

// A whole run's gallery holds what SOURCE holds now: the folders of
// characters gone from it are removed, each said. The folder goes before the
// entry, so that the index never lists a folder that is not there. What a
// run ended outright left half made goes too: characters' folders (.tmp-*)
// and files' temporaries (.NAME.part-*, tools/kit/whole.h).
static void remove_gone(RunState *run, const Manifest *known, const std::vector<std::string> &found)
{
    const GalleryOptions *options = run->options;
    std::error_code error;
    for (const auto &item : *known) {
        if (std::binary_search(found.begin(), found.end(), item.first)) continue;
        std::string folder = joined(options->out, item.second.slug);
        whole_folder_remove(folder, joined(options->out, ".tmp-" + item.second.slug));
        run->removed++;
        if (!options->quiet) printf("removed %s (gone from %s)\n", item.first.c_str(), options->source.c_str());
    }
    for (fs::directory_iterator it(options->out, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.rfind(".tmp-", 0) == 0 || (name[0] == '.' && name.find(".part-") != std::string::npos))
            fs::remove_all(it->path(), error);
    }
    fflush(stdout);
}

static std::string characters(int n)
{
    return std::to_string(n) + (n == 1 ? " character" : " characters");
}

// The run's last line: what it made, kept, failed and removed, and its time.
static std::string closing_line(const RunState *run)
{
    char text[160];
    snprintf(text, sizeof text, "%s%d made, %d kept, %d failed, %d removed in %s",
             run->queue.empty() && !run->removed ? "nothing to do: " : "", run->made, run->kept, run->failed,
             run->removed, progress_elapsed(&run->progress).c_str());
    return text;
}

int gallery_run(const GalleryOptions *options, const GalleryInstall *install)
{
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A worker that died is told by its pipe's error, not by this signal.
    signal(SIGPIPE, SIG_IGN);
    // The software GL would start a thread per core in every worker
    // process; the workers already fill the cores.
    if (options->jobs > 1) setenv("LP_NUM_THREADS", "1", 0);

    double start = progress_now();
    RunState run;
    run.options = options;
    run.install = install;
    run.source_root = fs::canonical(options->source).string();
    run.out_root = fs::canonical(options->out).string();
    run.next = 0;
    run.made = run.kept = run.failed = run.removed = 0;
    Manifest known;
    manifest_read_all(options->out, &known);
    std::vector<std::string> found = find_descriptions(options->source);
    if (found.empty()) {
        // An unmounted or mistyped SOURCE must not empty a gallery.
        fprintf(stderr, "talvo_gallery: %s: no character description (*.bed) in the folder: %s is left as it was\n",
                options->source.c_str(), options->out.c_str());
        return 1;
    }
    if (!options->shards) remove_gone(&run, &known, found);
    run_plan(&run, &known, found);
    queue_costliest_first(&run);
    copy_viewer(install, options->out);
    copy_web(install, options->out);
    // The whole run's manifest holds the shards' entries before their parts go.
    run_save(&run);
    if (!options->shards) manifest_remove_shards(options->out);
    progress_begin(&run.progress, (int)run.queue.size(), options->quiet, start);
    std::vector<std::thread> workers;
    int count = std::max(1, std::min(options->jobs, (int)run.queue.size()));
    for (int i = 0; i < count; i++) workers.emplace_back(worker, &run);
    for (std::thread &t : workers) t.join();
    int left = (int)run.queue.size() - run.progress.done;
    progress_end(&run.progress, closing_line(&run));
    if (interrupted.load()) {
        fprintf(stderr, "talvo_gallery: interrupted: %s left to make, which the next run makes\n",
                characters(left).c_str());
        return 130;
    }
    return run.failed ? 1 : 0;
}

int gallery_index(const std::string &out)
{
    Manifest manifest;
    manifest_read_all(out, &manifest);
    if (!index_write(out, &manifest)) {
        fprintf(stderr, "talvo_gallery: %s/index.html: cannot write it\n", out.c_str());
        return 2;
    }
    for (const auto &item : manifest)
        if (!item.second.ok) return 1;
    return 0;
}
