/*
 * Packs jobs and outcomes into byte strings, sends them as length-prefixed frames, and unpacks
 * them. Fields carry no tags or names, so the gets must follow the order of the puts, and both
 * ends must change together. Numbers are copied in the machine's own byte order, which suits two
 * processes on one machine. A reader that runs short marks itself failed, and later gets then
 * yield zero or empty, so the result is checked once at the end.
 */
#include "tools/gallery/wire.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

// ---- frames

static bool write_all(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped. A pipe
        // without a reader gives an error here only if SIGPIPE does not end the process first.
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= (size_t)n;
    }
    return true;
}

static bool read_all(int fd, char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the pipe, so a frame cut short fails just as a missing one does.
        if (n <= 0) return false;
        bytes += n;
        size -= (size_t)n;
    }
    return true;
}

bool wire_write_frame(int fd, const std::string &bytes)
{
    uint32_t size = (uint32_t)bytes.size();
    // The limit is tested first, so a size that the cast above cut down is never sent.
    return bytes.size() <= WIRE_FRAME_MAX && write_all(fd, (const char *)&size, sizeof size) &&
           write_all(fd, bytes.data(), bytes.size());
}

bool wire_read_frame(int fd, std::string *bytes)
{
    uint32_t size = 0;
    // A length over the limit is refused before memory is taken for it.
    if (!read_all(fd, (char *)&size, sizeof size) || size > WIRE_FRAME_MAX) return false;
    bytes->resize(size);
    return read_all(fd, &(*bytes)[0], size);
}

// ---- fields: numbers as 4 bytes, strings as their length and bytes

static void put_u32(std::string *out, uint32_t value)
{
    out->append((const char *)&value, sizeof value);
}

static void put_int(std::string *out, int value)
{
    put_u32(out, (uint32_t)value);
}

static void put_string(std::string *out, const std::string &text)
{
    put_u32(out, (uint32_t)text.size());
    out->append(text);
}

// A frame being read; ok turns false at the first field that is not there.
struct WireReader {
    const std::string *bytes;
    // Never beyond the end of bytes, so size() - at cannot wrap below zero.
    size_t at;
    bool ok;
};

static uint32_t get_u32(WireReader *r)
{
    uint32_t value = 0;
    if (!r->ok || r->bytes->size() - r->at < sizeof value) {
        r->ok = false;
        return 0;
    }
    memcpy(&value, r->bytes->data() + r->at, sizeof value);
    r->at += sizeof value;
    return value;
}

static int get_int(WireReader *r)
{
    return (int)get_u32(r);
}

static std::string get_string(WireReader *r)
{
    uint32_t size = get_u32(r);
    if (!r->ok || r->bytes->size() - r->at < size) {
        r->ok = false;
        return std::string();
    }
    std::string text = r->bytes->substr(r->at, size);
    r->at += size;
    return text;
}

// A count of records, each at least min_bytes long: one the bytes left
// cannot hold is refused before anything is made for it.
static uint32_t get_count(WireReader *r, size_t min_bytes)
{
    uint32_t count = get_u32(r);
    // Dividing avoids a product that could overflow where size_t has 32 bits. With 30 bytes left
    // and 12 per record, a count of 2 passes and 3 is refused.
    if (r->ok && count > (r->bytes->size() - r->at) / min_bytes) r->ok = false;
    return r->ok ? count : 0;
}

// ---- the messages

std::string wire_job(const CharacterJob *job)
{
    std::string out;
    for (const std::string *s : {&job->bed, &job->name, &job->source, &job->out_dir, &job->slug}) put_string(&out, *s);
    return out;
}

bool wire_read_job(const std::string &bytes, CharacterJob *job)
{
    WireReader r = {&bytes, 0, true};
    for (std::string *s : {&job->bed, &job->name, &job->source, &job->out_dir, &job->slug}) *s = get_string(&r);
    // Left-over bytes fail too. On false the job has already been overwritten and may hold empty
    // strings.
    return r.ok && r.at == bytes.size();
}

static void put_summary(std::string *out, const Summary *s)
{
    for (int n : {s->vertices, s->line_faces, s->triangle_faces, s->quad_faces, s->limbs}) put_int(out, n);
    put_u32(out, (uint32_t)s->motions.size());
    for (const SummaryMotion &m : s->motions) {
        put_string(out, m.name);
        put_string(out, m.bytes);
        put_int(out, m.poses);
    }
    put_u32(out, (uint32_t)s->textures.size());
    for (const SummaryTexture &t : s->textures) {
        put_string(out, t.name);
        put_int(out, t.width);
        put_int(out, t.height);
    }
    put_u32(out, (uint32_t)s->files.size());
    for (const std::string &file : s->files) put_string(out, file);
}

// Appends to the lists, so s must come in with them empty.
static void get_summary(WireReader *r, Summary *s)
{
    for (int *n : {&s->vertices, &s->line_faces, &s->triangle_faces, &s->quad_faces, &s->limbs}) *n = get_int(r);
    for (uint32_t i = 0, count = get_count(r, 12); i < count && r->ok; i++) {
        SummaryMotion m;
        m.name = get_string(r);
        m.bytes = get_string(r);
        m.poses = get_int(r);
        s->motions.push_back(m);
    }
    // 12 is the smallest texture: a 4-byte length for an empty name and two 4-byte numbers.
    for (uint32_t i = 0, count = get_count(r, 12); i < count && r->ok; i++) {
        SummaryTexture t;
        t.name = get_string(r);
        t.width = get_int(r);
        t.height = get_int(r);
        s->textures.push_back(t);
    }
    for (uint32_t i = 0, count = get_count(r, 4); i < count && r->ok; i++) s->files.push_back(get_string(r));
}

std::string wire_outcome(const CharacterOutcome *outcome)
{
    std::string out;
    put_int(&out, outcome->ok);
    put_int(&out, outcome->interrupted);
    put_int(&out, outcome->cause);
    put_string(&out, outcome->report);
    put_summary(&out, &outcome->summary);
    return out;
}

bool wire_read_outcome(const std::string &bytes, CharacterOutcome *outcome)
{
    *outcome = CharacterOutcome{};
    WireReader r = {&bytes, 0, true};
    outcome->ok = get_int(&r) != 0;
    outcome->interrupted = get_int(&r) != 0;
    int cause = get_int(&r);
    // A number outside the known causes becomes CAUSE_CHARACTER, so no invalid enum value gets
    // through.
    outcome->cause = cause == CAUSE_MACHINE || cause == CAUSE_WORKER ? (FailureCause)cause : CAUSE_CHARACTER;
    outcome->report = get_string(&r);
    get_summary(&r, &outcome->summary);
    return r.ok && r.at == bytes.size();
}
