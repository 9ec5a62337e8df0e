#include "tools/gallery/pages/manifest.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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

static ManifestEntry entry_from(const json &j)
{
    ManifestEntry e;
    e.source = j.at("source").get<std::string>();
    e.slug = j.at("slug").get<std::string>();
    e.ok = j.at("ok").get<bool>();
    e.report = j.value("report", "");
    e.summary = j.value("summary", Summary{});
    for (const json &f : j.value("files", json::array()))
        e.files.push_back({f.value("path", ""), f.value("present", false), f.value("size", (int64_t)0),
                           f.value("mtime_ns", (int64_t)0), f.value("sha256", "")});
    e.finished = j.value("finished", 0.0);
    return e;
}

// A part that cannot be read or parsed adds nothing: its characters are
// made again.
static void manifest_read(const fs::path &path, Manifest *manifest)
{
    std::ifstream in(path);
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("characters")) return;
    for (const json &j : doc["characters"]) {
        if (!j.is_object() || !j.contains("source") || !j.contains("slug") || !j.contains("ok")) continue;
        ManifestEntry e = entry_from(j);
        auto it = manifest->find(e.source);
        if (it == manifest->end() || it->second.finished < e.finished) (*manifest)[e.source] = e;
    }
}

static bool is_part(const std::string &name)
{
    return name == "manifest.json" || (name.rfind("manifest-", 0) == 0 && name.size() > 14 &&
                                       name.compare(name.size() - 5, 5, ".json") == 0);
}

void manifest_read_all(const std::string &out_dir, Manifest *manifest)
{
    std::error_code error;
    for (fs::directory_iterator it(out_dir, error), end; !error && it != end; it.increment(error))
        if (is_part(it->path().filename().string())) manifest_read(it->path(), manifest);
}

bool manifest_write(const std::string &path, const Manifest *manifest)
{
    json doc = {{"version", 1}, {"characters", json::array()}};
    for (const auto &item : *manifest) doc["characters"].push_back(entry_json(item.second));
    // Paths are bytes, not always UTF-8: such a path is replaced, and its
    // character is made again on every run.
    std::string text = doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
    int error = 0;
    return whole_write_file(path, text.data(), text.size(), &error);
}

void manifest_remove_shards(const std::string &out_dir)
{
    std::error_code error;
    for (fs::directory_iterator it(out_dir, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name != "manifest.json" && is_part(name)) fs::remove(it->path(), error);
    }
}
