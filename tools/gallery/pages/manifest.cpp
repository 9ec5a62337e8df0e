#include "tools/gallery/pages/manifest.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nettle/sha2.h>

#include "tools/kit/whole.h"

namespace fs = std::filesystem;
using nlohmann::json;

static std::string file_sha256(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return "";
    struct sha256_ctx context;
    sha256_init(&context);
    unsigned char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) sha256_update(&context, n, buffer);
    fclose(file);
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) text += {hex[byte >> 4], hex[byte & 15]};
    return text;
}

FileState file_state(const std::string &path, const FileState *known)
{
    FileState state = {path, false, 0, 0, ""};
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return state;
    state.present = true;
    state.size = st.st_size;
    state.mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    bool same = known && known->present && known->size == state.size && known->mtime_ns == state.mtime_ns;
    state.sha256 = same ? known->sha256 : file_sha256(path);
    return state;
}

bool manifest_unchanged(const ManifestEntry *entry)
{
    if (entry->files.empty()) return false;
    for (const FileState &known : entry->files) {
        FileState now = file_state(known.path, &known);
        if (now.present != known.present || now.size != known.size || now.sha256 != known.sha256) return false;
    }
    return true;
}

std::string manifest_name(int k, int n)
{
    return n ? "manifest-" + std::to_string(k) + "-of-" + std::to_string(n) + ".json" : "manifest.json";
}

static json entry_json(const ManifestEntry &e)
{
    json files = json::array();
    for (const FileState &f : e.files)
        files.push_back({{"path", f.path}, {"present", f.present}, {"size", f.size}, {"mtime_ns", f.mtime_ns},
                         {"sha256", f.sha256}});
    return {{"source", e.source}, {"slug", e.slug},     {"ok", e.ok},         {"report", e.report},
            {"summary", e.summary}, {"files", files}, {"finished", e.finished}};
}

// ---- reading a part, every field checked before it is used

// The kinds a field may have, as the checks name them.
enum FieldKind { FIELD_TEXT, FIELD_TRUTH, FIELD_WHOLE, FIELD_NUMBER, FIELD_LIST, FIELD_RECORD };
static const char *const field_kind_names[] = {"a string", "true or false", "a whole number", "a number", "a list",
                                              "an object"};

static bool field_kind_is(const json &value, FieldKind kind)
{
    switch (kind) {
    case FIELD_TEXT: return value.is_string();
    case FIELD_TRUTH: return value.is_boolean();
    case FIELD_WHOLE: return value.is_number_integer();
    case FIELD_NUMBER: return value.is_number();
    case FIELD_LIST: return value.is_array();
    case FIELD_RECORD: return value.is_object();
    }
    return false;
}

// The field key of the object at where, of the kind asked; null when it is
// absent and optional. Anything else is why the part is not read.
static const json *field(const json &object, const char *key, FieldKind kind, bool required, const std::string &where,
                         std::string *why)
{
    if (!why->empty()) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) *why = where + "." + key + " is missing";
        return nullptr;
    }
    if (!field_kind_is(*it, kind)) {
        *why = where + "." + key + " is not " + field_kind_names[kind];
        return nullptr;
    }
    return &*it;
}

// A description's path under SOURCE as the gallery finds it: relative, no
// empty, "." or ".." step, ending in ".bed".
static bool source_path_valid(const std::string &source)
{
    if (source.size() <= 4 || source.compare(source.size() - 4, 4, ".bed") != 0 || source[0] == '/') return false;
    for (size_t from = 0; from <= source.size();) {
        size_t slash = source.find('/', from);
        if (slash == std::string::npos) slash = source.size();
        std::string step = source.substr(from, slash - from);
        if (step.empty() || step == "." || step == "..") return false;
        from = slash + 1;
    }
    return true;
}

static void files_from(const json &list, const std::string &where, ManifestEntry *e, std::string *why)
{
    for (size_t i = 0; i < list.size() && why->empty(); i++) {
        std::string at = where + "[" + std::to_string(i) + "]";
        if (!list[i].is_object()) {
            *why = at + " is not an object";
            return;
        }
        const json *path = field(list[i], "path", FIELD_TEXT, true, at, why);
        const json *present = field(list[i], "present", FIELD_TRUTH, true, at, why);
        const json *size = field(list[i], "size", FIELD_WHOLE, true, at, why);
        const json *mtime = field(list[i], "mtime_ns", FIELD_WHOLE, true, at, why);
        const json *sha = field(list[i], "sha256", FIELD_TEXT, true, at, why);
        if (why->empty())
            e->files.push_back({path->get<std::string>(), present->get<bool>(), size->get<int64_t>(),
                                mtime->get<int64_t>(), sha->get<std::string>()});
    }
}

// The entry at where, each field of its kind; its folder must be the one
// the gallery gives its source, so that no entry names a folder of its own
// choosing (outside OUT, or OUT itself) for a run to replace or remove.
static bool entry_from(const json &j, const std::string &where, ManifestEntry *e, std::string *why)
{
    if (!j.is_object()) {
        *why = where + " is not an object";
        return false;
    }
    const json *source = field(j, "source", FIELD_TEXT, true, where, why);
    const json *slug = field(j, "slug", FIELD_TEXT, true, where, why);
    const json *ok = field(j, "ok", FIELD_TRUTH, true, where, why);
    const json *report = field(j, "report", FIELD_TEXT, false, where, why);
    const json *summary = field(j, "summary", FIELD_RECORD, false, where, why);
    const json *files = field(j, "files", FIELD_LIST, false, where, why);
    const json *finished = field(j, "finished", FIELD_NUMBER, false, where, why);
    if (!why->empty()) return false;
    e->source = source->get<std::string>();
    e->slug = slug->get<std::string>();
    if (!source_path_valid(e->source)) {
        *why = where + ".source is not a description's path under the source folder";
        return false;
    }
    if (e->slug != gallery_slug(e->source)) {
        *why = where + ".slug is not the folder of its source";
        return false;
    }
    e->ok = ok->get<bool>();
    e->report = report ? report->get<std::string>() : "";
    if (summary) {
        // The summary's own reader takes what is there; a field of another
        // kind in it is a type error of the JSON library.
        try {
            e->summary = summary->get<Summary>();
        } catch (const json::exception &) {
            *why = where + ".summary is not a character's summary";
            return false;
        }
    }
    if (files) files_from(*files, where + ".files", e, why);
    e->finished = finished ? finished->get<double>() : 0.0;
    return why->empty();
}

bool manifest_parse(const std::string &text, Manifest *manifest, std::string *why)
{
    why->clear();
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        *why = "not JSON";
        return false;
    }
    if (!doc.is_object()) {
        *why = "not an object";
        return false;
    }
    const json *version = field(doc, "version", FIELD_WHOLE, true, "manifest", why);
    const json *characters = field(doc, "characters", FIELD_LIST, true, "manifest", why);
    if (!why->empty()) return false;
    if (*version != 1) {
        *why = "manifest.version is not 1";
        return false;
    }
    // Every entry is checked before any is taken: a part is read whole or not at all.
    Manifest part;
    for (size_t i = 0; i < characters->size(); i++) {
        ManifestEntry e;
        if (!entry_from((*characters)[i], "characters[" + std::to_string(i) + "]", &e, why)) return false;
        auto it = part.find(e.source);
        if (it == part.end() || it->second.finished < e.finished) part[e.source] = e;
    }
    for (auto &item : part) {
        auto it = manifest->find(item.first);
        if (it == manifest->end() || it->second.finished < item.second.finished) (*manifest)[item.first] = item.second;
    }
    return true;
}

// A part that cannot be read, or is not a manifest this gallery writes,
// adds nothing (its characters are made again) and is renamed out of the
// way (NAME.bad), so that it is told once, not on every run.
static void manifest_read(const fs::path &path, Manifest *manifest, std::vector<std::string> *problems)
{
    std::string text, why;
    struct stat st;
    FILE *in = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? fopen(path.c_str(), "rb") : nullptr;
    if (in) {
        char buffer[1 << 16];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
        if (ferror(in)) why = "cannot read it";
        fclose(in);
    } else {
        why = "not a file this can read";
    }
    if (why.empty() && manifest_parse(text, manifest, &why)) return;
    std::string aside = path.string() + ".bad";
    std::string line = path.string() + ": not a manifest of this gallery (" + why + ")";
    if (rename(path.c_str(), aside.c_str()) == 0) line += ": set aside as " + path.filename().string() + ".bad";
    else line += ": " + whole_reason(errno);
    if (problems) problems->push_back(line + "; its characters are made again");
}

static bool is_part(const std::string &name)
{
    return name == "manifest.json" || (name.rfind("manifest-", 0) == 0 && name.size() > 14 &&
                                       name.compare(name.size() - 5, 5, ".json") == 0);
}

void manifest_read_all(const std::string &out_dir, Manifest *manifest, std::vector<std::string> *problems)
{
    std::error_code error;
    std::vector<fs::path> parts;
    for (fs::directory_iterator it(out_dir, error), end; !error && it != end; it.increment(error))
        if (is_part(it->path().filename().string())) parts.push_back(it->path());
    // In one order on every run, whatever the folder's.
    std::sort(parts.begin(), parts.end());
    for (const fs::path &part : parts) manifest_read(part, manifest, problems);
}

std::string manifest_text(const Manifest *manifest)
{
    json doc = {{"version", 1}, {"characters", json::array()}};
    for (const auto &item : *manifest) doc["characters"].push_back(entry_json(item.second));
    // Paths are bytes, not always UTF-8: such a path is replaced, and its
    // character is made again on every run.
    return doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool manifest_write(const std::string &path, const Manifest *manifest)
{
    std::string text = manifest_text(manifest);
    int error = 0;
    if (whole_write_file(path, text.data(), text.size(), &error)) return true;
    errno = error;
    return false;
}

void manifest_remove_shards(const std::string &out_dir)
{
    std::error_code error;
    for (fs::directory_iterator it(out_dir, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name != "manifest.json" && is_part(name)) fs::remove(it->path(), error);
    }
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
