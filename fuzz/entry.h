// Fuzz entries: one function per way a hostile file reaches the loaders.
//
// Each entry gives its input to files of a private scratch folder, runs the
// load exactly as the viewer's start-up does, checks what the loaders promise
// of a record that came back (counts, list sizes, parents), touches every byte
// of every list so that a short list shows up under AddressSanitizer, and
// releases the records. A malformed file ends in a fatal report, which in the
// viewer exits with status 2: the fuzz targets catch it through
// diag_exit_hook, the regression test lets it exit in a child process.
//
// The start-up entry takes the description and the four data files in one
// buffer, split at FUZZ_MARKER: description, REAL, SKEL, SKIN, MOTN. Missing
// parts are empty files.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "iff/eor.h"
#include "iff/mtn.h"
#include "iff/skl.h"
#include "iff/skn.h"
#include "lib/bed.h"
#include "lib/character.h"
#include "lib/diag.h"
#include "lib/motn.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"
#include "lib/strm.h"

#define FUZZ_MARKER "%%next%%"

// The slerp steps per pose on the start-up path: small, so that every pose
// of every motion is reached, but above 1 so that quat_slerp runs.
constexpr int FUZZ_SLERP_STEPS = 2;
// Vertex and limb updates the start-up entry spends on stepping motions; a
// long motion is no hang in the viewer, which steps it one frame at a time.
constexpr long FUZZ_STEP_BUDGET = 1L << 21;

// A broken promise of a loader: the record came back but cannot be used.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);   \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

// The scratch folder, ending in a slash, and the process that made it.
inline std::string fuzz_scratch;
inline pid_t fuzz_scratch_owner;

// Removes the scratch folder and its files, in the process that made it only
// (a forked child shares the folder with its parent).
inline void fuzz_dir_remove()
{
    if (fuzz_scratch.empty() || getpid() != fuzz_scratch_owner) return;
    if (DIR *d = opendir(fuzz_scratch.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) unlink((fuzz_scratch + e->d_name).c_str());
        closedir(d);
    }
    rmdir(fuzz_scratch.c_str());
}

// The private folder of this process; made on first use, removed at exit.
inline const std::string &fuzz_dir()
{
    if (fuzz_scratch.empty()) {
        struct stat st;
        std::string pattern = (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp");
        pattern += "/talvo-fuzz-XXXXXX";
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back(0);
        if (!mkdtemp(text.data())) abort();
        fuzz_scratch = std::string(text.data()) + "/";
        fuzz_scratch_owner = getpid();
        atexit(fuzz_dir_remove);
    }
    return fuzz_scratch;
}

// The fuzz harness serves the files of an input from memory; it returns
// false for what it leaves to the disk. Absent (weak) where the entries run
// without the harness, in the regression test.
extern "C" bool fuzz_serve(const char *path, const uint8_t *data, size_t size) __attribute__((weak));

// Gives name in the scratch folder the bytes (served from memory where the
// harness is linked, written to the file otherwise) and returns the path,
// whose text lives for the whole process (stream names point at it).
inline const char *fuzz_file(const char *name, const uint8_t *data, size_t size)
{
    static std::map<std::string, std::string> paths;
    std::string &path = paths[name];
    if (path.empty()) path = fuzz_dir() + name;
    if (fuzz_serve && fuzz_serve(path.c_str(), data, size)) return path.c_str();
    // Plain POSIX calls: the fuzz targets watch the stdio of the loaders only.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += (size_t)n;
    }
    close(fd);
    return path.c_str();
}

// Splits at FUZZ_MARKER into count parts (the last ones empty if missing).
inline std::vector<std::string> fuzz_split(const uint8_t *data, size_t size, size_t count)
{
    std::vector<std::string> parts;
    std::string all((const char *)data, size);
    size_t start = 0;
    while (parts.size() + 1 < count) {
        size_t at = all.find(FUZZ_MARKER, start);
        if (at == std::string::npos) break;
        parts.push_back(all.substr(start, at - start));
        start = at + strlen(FUZZ_MARKER);
    }
    parts.push_back(all.substr(start));
    parts.resize(count);
    return parts;
}

// The inverse of fuzz_split, for the seed generator.
inline std::string fuzz_join(const std::vector<std::string> &parts)
{
    std::string all;
    for (size_t i = 0; i < parts.size(); i++) {
        if (i) all += FUZZ_MARKER;
        all += parts[i];
    }
    return all;
}

// Where fuzz_touch leaves its sum, so that its reads are not optimised away.
inline volatile uint8_t fuzz_sink;

// Reads every byte, so that a list shorter than its count is an ASan report.
inline void fuzz_touch(const void *list, size_t bytes)
{
    const uint8_t *p = (const uint8_t *)list;
    uint8_t sum = 0;
    for (size_t i = 0; i < bytes; i++) sum ^= p[i];
    fuzz_sink = sum;
}

inline void fuzz_check_list(const void *list, int32_t count, size_t record)
{
    FUZZ_CHECK(count >= 0);
    if (count) FUZZ_CHECK(list != nullptr);
    fuzz_touch(list, (size_t)count * record);
}

inline void fuzz_check_real(const Real *real)
{
    FUZZ_CHECK(memchr(real->Name, 0, sizeof real->Name));
    fuzz_check_list(real->LineFaceList, real->LineFaceCount, sizeof(LineFace));
    fuzz_check_list(real->TrisMapList, real->TrisMapCount, sizeof(TrisMap));
    fuzz_check_list(real->TrisFaceList, real->TrisFaceCount, sizeof(TrisFace));
    fuzz_check_list(real->QuadMapList, real->QuadMapCount, sizeof(QuadMap));
    fuzz_check_list(real->QuadFaceList, real->QuadFaceCount, sizeof(QuadFace));
    fuzz_check_list(real->VertexList, real->VertexCount, sizeof(Vertex));
    fuzz_check_list(real->TextureList, real->TextureCount, sizeof(Texture));
    // Every entry is filled: the texture upload takes all of them.
    for (int32_t i = 0; i < real->TextureCount; i++) {
        const Texture &t = real->TextureList[i];
        FUZZ_CHECK(memchr(t.name, 0, sizeof t.name));
        FUZZ_CHECK(t.width >= 0 && t.height >= 0);
        if (t.width && t.height) FUZZ_CHECK(t.bitmap != nullptr);
        fuzz_touch(t.bitmap, (size_t)t.width * (size_t)t.height);
    }
}

inline void fuzz_check_skeleton(const Skeleton *skel)
{
    fuzz_check_list(skel->LimbList, skel->LimbCount, sizeof(Limb));
    // The limb walks rely on parents before children.
    for (int32_t i = 0; i < skel->LimbCount; i++) {
        int parent = skel->LimbList[i].Parent;
        FUZZ_CHECK(parent == -1 || (parent >= 0 && parent < i));
    }
}

inline void fuzz_check_skin(const Skin *skin)
{
    fuzz_check_list(skin->SkinList, skin->SkinCount, sizeof(int16_t));
}

// bytes: the file's size, which bounds the number of motions.
inline void fuzz_check_motions(const Motn *head, size_t bytes)
{
    FUZZ_CHECK(head != nullptr);
    size_t nodes = 0;
    for (const Motn *m = head->next; m; m = m->next) {
        // A motion is at least a header chunk and an empty data chunk.
        FUZZ_CHECK(++nodes <= bytes / (8 + 83 + 8));
        FUZZ_CHECK(memchr(m->motn.Name, 0, sizeof m->motn.Name));
        int limbs = m->motn.LimbCount, poses = m->motn.PoseCount;
        FUZZ_CHECK(limbs >= 0 && poses >= 0);
        fuzz_check_list(m->DeltaList, poses, sizeof(MotnDelta));
        size_t angles = (size_t)3 * (size_t)limbs * (size_t)poses;
        if (angles) FUZZ_CHECK(m->AngleList != nullptr);
        fuzz_touch(m->AngleList, angles);
    }
}

// One reader on one file, as the loaders call it.
inline void fuzz_entry_eor(const uint8_t *data, size_t size)
{
    Real *real = eor_read(stream_init(fuzz_file("shape.iff", data, size)));
    fuzz_check_real(real);
    eor_free(real);
}

inline void fuzz_entry_skl(const uint8_t *data, size_t size)
{
    Skeleton *skel = skl_read(stream_init(fuzz_file("skeleton.iff", data, size)));
    fuzz_check_skeleton(skel);
    skl_free(skel);
}

inline void fuzz_entry_skn(const uint8_t *data, size_t size)
{
    Skin *skin = skn_read(stream_init(fuzz_file("skin.iff", data, size)));
    fuzz_check_skin(skin);
    skn_free(skin);
}

inline void fuzz_entry_mtn(const uint8_t *data, size_t size)
{
    Motn *head = mtn_read(stream_init(fuzz_file("motion.iff", data, size)));
    fuzz_check_motions(head, size);
    motn_free(head);
}

inline void fuzz_entry_bed(const uint8_t *data, size_t size)
{
    const char *path = fuzz_file("character.bed", data, size);
    Bed *bed = bed_init(path);
    const char *fields[4] = {bed->skel, bed->motn, bed->skin, bed->real};
    size_t prefix = fuzz_dir().size();
    for (const char *field : fields) {
        FUZZ_CHECK(field != nullptr);
        // Every value is taken relative to the description's folder.
        FUZZ_CHECK(strncmp(field, fuzz_dir().c_str(), prefix) == 0);
        FUZZ_CHECK(strlen(field) > prefix);
    }
    bed_free(bed);
}

// A path the description names stays a file of the scratch folder: the
// fuzzer must not read the machine's other files.
inline bool fuzz_path_is_private(const char *path)
{
    const std::string &dir = fuzz_dir();
    if (strncmp(path, dir.c_str(), dir.size())) return false;
    const char *name = path + dir.size();
    return *name && !strpbrk(name, "/\\") && strcmp(name, ".") && strcmp(name, "..");
}

// One step of the viewer's animation: interpolate, then deform the mesh.
inline int fuzz_step(const SkelTransform *sktr, Pose *pose, long *budget)
{
    int reached = motn_next(pose);
    skel_deform(sktr, pose);
    *budget -= pose->VertexCount + pose->LimbCount + 1;
    return reached;
}

// Every pose of every motion, each approached in FUZZ_SLERP_STEPS steps, the
// pose number wrapping as the viewer wraps it, within FUZZ_STEP_BUDGET, on
// the character's own instance.
inline void fuzz_play_motions(const Character *c)
{
    const Motn *head = c->motions;
    const SkelTransform *sktr = c->sktr;
    Pose *pose_state = c->pose;
    pose_state->SlerpStepCount = FUZZ_SLERP_STEPS;
    long budget = FUZZ_STEP_BUDGET;
    for (const Motn *m = head->next; m; m = m->next) {
        int poses = m->motn.PoseCount;
        int pose = 0;
        motn_start_pose(m, pose_state, pose);
        // Poses 0 to PoseCount - 1 and the wrap back to 0.
        for (int n = 0; n <= (poses > 1 ? poses : 1); n++) {
            while (!fuzz_step(sktr, pose_state, &budget)) continue;
            pose = pose + 1 > poses - 1 ? 0 : pose + 1;
            motn_start_pose(m, pose_state, pose);
            // Past the budget, every further motion is still started once.
            if (budget < 0) break;
        }
    }
}

// The character as the start-up entry takes it: the description and the four
// files, split at FUZZ_MARKER, written to the scratch folder. Returns the
// description's path, or null when the description names a file outside the
// scratch folder (/dev/zero, a folder): it is left alone, as the loader would
// read whatever such a file holds.
inline const char *fuzz_character_files(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = fuzz_split(data, size, 5);
    static const char *const names[5] = {"character.bed", "shape.iff", "skeleton.iff", "skin.iff", "motion.iff"};
    const char *paths[5];
    for (int i = 0; i < 5; i++)
        paths[i] = fuzz_file(names[i], (const uint8_t *)parts[i].data(), parts[i].size());
    Bed *bed = bed_init(paths[0]);
    const bool private_paths = fuzz_path_is_private(bed->skin) && fuzz_path_is_private(bed->skel) &&
                               fuzz_path_is_private(bed->motn) && fuzz_path_is_private(bed->real);
    bed_free(bed);
    return private_paths ? paths[0] : nullptr;
}

// The viewer's start-up without a window: description, skin, skeleton,
// motions, shape, binding, rest pose, the stored pose, then every motion.
inline void fuzz_entry_startup(const uint8_t *data, size_t size)
{
    const char *bed_path = fuzz_character_files(data, size);
    if (!bed_path) return;

    Character *c = character_load(bed_path);
    SkinTransform *sntr = c->sntr;
    SkelTransform *sktr = c->sktr;
    RealTransform *retr = c->retr;
    Motn *head = c->motions;
    fuzz_check_skin(sntr->skin);
    fuzz_check_skeleton(sktr->skel);
    fuzz_check_motions(head, size);
    fuzz_check_real(retr->real);
    // Option -m: the motion nearest the end of the file, then the one read
    // first, which the search reaches last.
    if (head->next) {
        Motn *last = head->next;
        while (last->next) last = last->next;
        FUZZ_CHECK(motn_find(head, head->next->motn.Name) != nullptr);
        FUZZ_CHECK(motn_find(head, last->motn.Name) != nullptr);
    }
    fuzz_play_motions(c);
    character_free(c);
}
