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
#include "tools/gallery/lock.h"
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
// the old file or the new one. A failure is told in one line.
static bool write_whole(const std::string &path, const std::string &bytes)
{
    int error = 0;
    if (whole_write_file(path, bytes.data(), bytes.size(), &error)) return true;
    fprintf(stderr, "talvo_gallery: %s: cannot write it: %s\n", path.c_str(), whole_reason(error).c_str());
    return false;
}

static std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 3D view's script and its licence, beside the index; false when they
// cannot be written.
static bool copy_viewer(const GalleryInstall *install, const std::string &out)
{
    if (install->viewer_dir.empty()) {
        fprintf(stderr, "talvo_gallery: %s: the 3D view's script is not installed: the pages show no live view\n",
                PAGE_VIEWER_SCRIPT);
        return true;
    }
    bool script = write_whole(out + "/" + PAGE_VIEWER_SCRIPT, file_bytes(install->viewer_dir + "/" + PAGE_VIEWER_SCRIPT));
    return write_whole(out + "/model-viewer-LICENSE", file_bytes(install->viewer_dir + "/LICENSE")) && script;
}

// The viewer's page and its script, beside the index: the characters'
// live views are that page with the character inside (OUT/SLUG/live.html).
// False when they cannot be written.
static bool copy_web(const GalleryInstall *install, const std::string &out)
{
    if (install->web_dir.empty()) return true;
    bool script = write_whole(out + "/" + PAGE_WEB_SCRIPT, file_bytes(install->web_dir + "/" + PAGE_WEB_SCRIPT));
    return write_whole(out + "/" + PAGE_WEB_PAGE, file_bytes(install->web_dir + "/" + PAGE_WEB_PAGE)) && script;
}

static bool index_write(const std::string &out, const Manifest *manifest)
{
    return write_whole(out + "/index.html", page_index(manifest));
}

// The part written whole, or a line saying why not.
static bool part_write(const std::string &path, const Manifest *manifest)
{
    if (manifest_write(path, manifest)) return true;
    fprintf(stderr, "talvo_gallery: %s: cannot write it: %s\n", path.c_str(), whole_reason(errno).c_str());
    return false;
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
    int out_lock;                       // the lock on OUT, which the workers hold too
    Manifest known;                     // what OUT's parts held when the run began
    std::vector<std::string> queue;     // paths under SOURCE to make
    size_t next;                        // the next of queue to take
    std::vector<std::string> returned;  // given back by a thread whose worker could not work, taken first
    std::string worker_error;           // why a worker could not work, told once
    // This run's part: from the start every character whose folder is whole
    // in OUT, each entry replaced as its character is made again.
    Manifest manifest;
    std::mutex lock;                    // guards what follows queue
    int made, kept, failed, removed;
    bool unread;                        // a folder under SOURCE could not be read
    bool written;                       // every file of OUT written so far could be
    Progress progress;
};

// The manifest's part and, for a whole run, the index, written after every
// change: whenever the run ends, even killed outright, they list every
// character whose folder is whole in OUT (a folder appears and goes in one
// rename: tools/kit/whole.h), and nothing else. Called with run->lock held,
// or before the workers start.
// A write that fails is told with the system's reason and makes the
// run's status 2.
static void run_save(RunState *run)
{
    const GalleryOptions *options = run->options;
    std::string part = joined(options->out, manifest_name(options->shard, options->shards));
    if (!part_write(part, &run->manifest)) run->written = false;
    if (!options->shards && !index_write(options->out, &run->manifest)) run->written = false;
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
static void character_in_worker(WorkerProcess *process, int lock, const CharacterJob *job, CharacterOutcome *outcome)
{
    std::string error;
    if (process->pid < 0 && !worker_start(process, lock, &error)) {
        *outcome = CharacterOutcome{};
        outcome->report = error + "\n";
        outcome->cause = CAUSE_WORKER;
        return;
    }
    worker_character(process, job, &interrupted, outcome);
}

// The next character to make: one given back first, then the queue's.
static bool character_take(RunState *run, std::string *source)
{
    std::lock_guard<std::mutex> guard(run->lock);
    if (interrupted.load()) return false;
    if (!run->returned.empty()) {
        *source = run->returned.back();
        run->returned.pop_back();
        return true;
    }
    if (run->next >= run->queue.size()) return false;
    *source = run->queue[run->next++];
    return true;
}

// A character that failed for a reason of the machine is not the
// character's failure: an old entry whose folder is there stays as it was
// (its page too); else the failure is listed with no record of the files,
// so that the next run makes it again.
static ManifestEntry entry_machine_failed(const RunState *run, const std::string &source, ManifestEntry made)
{
    auto it = run->known.find(source);
    if (it != run->known.end() && it->second.ok && fs::is_directory(joined(run->options->out, it->second.slug)))
        return it->second;
    made.files.clear();
    return made;
}

// Takes characters until there are none or the run is stopped, each made
// whole in this thread's worker process. A thread whose worker cannot work
// (it cannot start, or has no OpenGL context) gives its character back to
// the others and stops, told in one line.
static void worker(RunState *run)
{
    const GalleryOptions *options = run->options;
    WorkerProcess process;
    std::string source;
    while (character_take(run, &source)) {
        std::string shown = joined(options->source, source);
        progress_started(&run->progress, source);
        CharacterJob job = {joined(run->source_root, source), page_name(source), source, options->out,
                            gallery_slug(source), &interrupted, nullptr, nullptr};
        CharacterOutcome outcome;
        character_in_worker(&process, run->out_lock, &job, &outcome);
        if (outcome.interrupted) {
            // The worker may have put the folder in place just before it was
            // ended: a character the manifest does not list leaves none.
            std::lock_guard<std::mutex> guard(run->lock);
            if (!run->manifest.count(source))
                whole_folder_remove(joined(options->out, job.slug), joined(options->out, ".tmp-" + job.slug));
            break;
        }
        if (!outcome.ok && outcome.cause == CAUSE_WORKER) {
            worker_end(&process);
            std::lock_guard<std::mutex> guard(run->lock);
            run->returned.push_back(source);
            if (run->worker_error.empty()) {
                run->worker_error = outcome.report.substr(0, outcome.report.find('\n'));
                fprintf(stderr, "talvo_gallery: a worker process cannot work: %s\n", run->worker_error.c_str());
            }
            break;
        }
        ManifestEntry entry = entry_made(run, source, &outcome);
        if (!outcome.ok && outcome.cause == CAUSE_MACHINE) entry = entry_machine_failed(run, source, entry);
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

// Every part of the manifest in OUT, each part that is not one told in a line.
static void known_read(const std::string &out, Manifest *known)
{
    std::vector<std::string> problems;
    manifest_read_all(out, known, &problems);
    for (const std::string &line : problems) fprintf(stderr, "talvo_gallery: %s\n", line.c_str());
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
static void run_plan(RunState *run, const std::vector<std::string> &found)
{
    const GalleryOptions *options = run->options;
    const Manifest *known = &run->known;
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
// characters gone from it are removed, each said (as the manifest knew them
// when the run began: their slugs were checked to be the gallery's own then;
// what it knew under a folder that cannot be read is in run->manifest and
// stays). The folder goes before the entry, so that the index never lists a
// folder that is not there. What a run ended outright left half made goes
// too: characters' folders (.tmp-*) and files' temporaries (.NAME.part-*,
// tools/kit/whole.h).
static void remove_gone(RunState *run, const std::vector<std::string> &found)
{
    const GalleryOptions *options = run->options;
    std::error_code error;
    for (const auto &item : run->known) {
        if (std::binary_search(found.begin(), found.end(), item.first) || run->manifest.count(item.first) ||
            item.second.slug != gallery_slug(item.first))
            continue;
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

// What no thread could make, when no worker could work: failures of this
// run, whose old entries stay as the plan listed them (their pages too), and
// the next run makes them. Their number, to be told once the progress ends.
static size_t characters_left(RunState *run)
{
    if (interrupted.load()) return 0;
    size_t left = run->returned.size() + (run->queue.size() - std::min(run->next, run->queue.size()));
    run->failed += (int)left;
    return left;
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

    // Held until this process and every worker it started have ended.
    std::string error;
    int lock = gallery_lock(options->out, options->shard, options->shards, &interrupted, &error);
    if (lock == -1) return 130;
    if (lock < 0) {
        fprintf(stderr, "talvo_gallery: %s: %s\n", options->out.c_str(), error.c_str());
        return 2;
    }
    double start = progress_now();
    RunState run;
    run.out_lock = lock;
    run.options = options;
    run.install = install;
    run.source_root = fs::canonical(options->source).string();
    run.out_root = fs::canonical(options->out).string();
    run.next = 0;
    run.made = run.kept = run.failed = run.removed = 0;
    run.written = true;
    std::vector<std::string> unreadable;
    std::vector<std::string> found = find_descriptions(options->source, &unreadable);
    for (const std::string &folder : unreadable)
        fprintf(stderr, "talvo_gallery: %s: cannot read the folder\n", joined(options->source, folder).c_str());
    run.unread = !unreadable.empty();
    if (found.empty()) {
        // An unmounted or mistyped SOURCE must not empty a gallery.
        fprintf(stderr, "talvo_gallery: %s: no character description (*.bed) in the folder: %s is left as it was\n",
                options->source.c_str(), options->out.c_str());
        return 1;
    }
    known_read(options->out, &run.known);
    // What the manifest knew under a folder that cannot be read now stays as
    // it was: its characters are neither made nor removed.
    for (const std::string &folder : unreadable)
        for (const auto &item : run.known)
            if (item.first.rfind(folder + "/", 0) == 0) run.manifest[item.first] = item.second;
    if (!options->shards) remove_gone(&run, found);
    run_plan(&run, found);
    queue_costliest_first(&run);
    run.written = copy_viewer(install, options->out);
    run.written = copy_web(install, options->out) && run.written;
    // The whole run's manifest holds the shards' entries before their parts go.
    run_save(&run);
    if (!options->shards) manifest_remove_shards(options->out);
    progress_begin(&run.progress, (int)run.queue.size(), options->quiet, start);
    std::vector<std::thread> workers;
    int count = std::max(1, std::min(options->jobs, (int)run.queue.size()));
    for (int i = 0; i < count; i++) workers.emplace_back(worker, &run);
    for (std::thread &t : workers) t.join();
    int left = (int)run.queue.size() - run.progress.done;
    size_t unmade = characters_left(&run);
    progress_end(&run.progress, closing_line(&run));
    if (unmade)
        fprintf(stderr, "talvo_gallery: no worker process could make %zu more character%s: the next run makes %s\n",
                unmade, unmade == 1 ? "" : "s", unmade == 1 ? "it" : "them");
    if (interrupted.load()) {
        fprintf(stderr, "talvo_gallery: interrupted: %s left to make, which the next run makes\n",
                characters(left).c_str());
        return 130;
    }
    if (!run.written) return 2;
    return run.failed || run.unread ? 1 : 0;
}

int gallery_index(const std::string &out)
{
    std::string error;
    std::atomic<bool> stop(false);
    if (gallery_lock(out, 0, 0, &stop, &error) < 0) {
        fprintf(stderr, "talvo_gallery: %s: %s\n", out.c_str(), error.c_str());
        return 2;
    }
    Manifest manifest;
    known_read(out, &manifest);
    if (!index_write(out, &manifest)) return 2;
    for (const auto &item : manifest)
        if (!item.second.ok) return 1;
    return 0;
}
