#include "tools/gallery/pages/pages.h"

#include <string.h>

#include <fstream>
#include <sstream>

#include "tools/gltf/base64.h"

const char PAGE_VIEWER_SCRIPT[] = "model-viewer-umd.min.js";
const char PAGE_WEB_PAGE[] = "talvo.html";
const char PAGE_WEB_SCRIPT[] = "talvo_web.js";

// Seconds from one step of the viewer to the next at its 30 steps a second:
// the page's step control moves the animation by one of them.
static const double STEP_SECONDS = 1.0 / 30.0;

static std::string html_escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

static std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string page_name(const std::string &source)
{
    std::string file = source.substr(source.rfind('/') + 1);
    return file.substr(0, file.size() - 4);
}

std::string page_motion_file(size_t index)
{
    return "motion-" + std::to_string(index) + ".gif";
}

static const char page_style[] =
    "<style>\n"
    "body{font-family:sans-serif;margin:1em 2em;background:#f4f4f0;color:#222}\n"
    "model-viewer{width:640px;height:480px;background:#203040}\n"
    "#controls button{margin:2px}\n"
    "#controls button.chosen{font-weight:bold}\n"
    "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left}\n"
    ".motions figure{display:inline-block;margin:4px}\n"
    "#sheet{max-width:100%}\n"
    "</style>\n";

// The controls of the 3D view: a motion's button plays it from its start,
// play/pause, and a step of one viewer step (pausing).
static const char page_script[] =
    "<script>\n"
    "const view = document.getElementById('view');\n"
    "const play = document.getElementById('play');\n"
    "const motions = [...document.querySelectorAll('#motions button')];\n"
    "function show() { play.textContent = view.paused ? 'Play' : 'Pause'; }\n"
    "function choose(button) {\n"
    "  motions.forEach(b => b.classList.toggle('chosen', b === button));\n"
    "  view.animationName = button.dataset.motion;\n"
    "  view.currentTime = 0;\n"
    "}\n"
    "motions.forEach(b => b.addEventListener('click', () => { choose(b); view.play(); show(); }));\n"
    "play.addEventListener('click', () => {\n"
    "  if (!view.animationName && motions.length) choose(motions[0]);\n"
    "  if (view.paused) view.play(); else view.pause();\n"
    "  show();\n"
    "});\n"
    "document.getElementById('step').addEventListener('click', () => {\n"
    "  if (!view.animationName && motions.length) choose(motions[0]);\n"
    "  view.pause();\n"
    "  view.currentTime = view.currentTime + STEP;\n"
    "  show();\n"
    "});\n"
    "view.addEventListener('play', show);\n"
    "view.addEventListener('pause', show);\n"
    "</script>\n";

// ---- the live view through the viewer's page

// Where the viewer's page loads its script and carries a character.
static const char WEB_SCRIPT_TAG[] = "<script src=\"talvo_web.js\"></script>";
static const char WEB_CHARACTER_MARK[] = "<!--talvo:character-->";

std::string page_live(const std::string &page, const std::vector<std::pair<std::string, std::string>> &files)
{
    const size_t script = page.find(WEB_SCRIPT_TAG), mark = page.find(WEB_CHARACTER_MARK);
    if (script == std::string::npos || mark == std::string::npos || mark > script) return std::string();
    nlohmann::json data = {{"files", nlohmann::json::object()}};
    for (const auto &file : files)
        data["files"][file.first] = base64_encode((const uint8_t *)file.second.data(), file.second.size());
    // Nothing in the data may end its script element.
    std::string text = data.dump(-1, ' ', true);
    for (size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) text.replace(at, 2, "<\\/");
    return page.substr(0, mark) + "<script type=\"application/json\" id=\"talvo-character\">" + text + "</script>" +
           page.substr(mark + strlen(WEB_CHARACTER_MARK), script - mark - strlen(WEB_CHARACTER_MARK)) +
           "<script src=\"../" + PAGE_WEB_SCRIPT + "\"></script>" + page.substr(script + strlen(WEB_SCRIPT_TAG));
}

// The live view: the viewer's page beside the page when there is one, else
// the glTF export in the 3D view with its motion buttons, play and step.
static void live_view(std::ostringstream &html, const PageInput *page, const std::string &name)
{
    if (page->live) {
        html << "<iframe id=\"live\" name=\"live\" src=\"live.html\" title=\"" << name
             << "\" width=\"1000\" height=\"700\"></iframe>\n";
        return;
    }
    std::string glb = file_bytes(page->glb_path);
    std::string glb_uri = data_uri("model/gltf-binary", (const uint8_t *)glb.data(), glb.size());
    html << "<script src=\"../" << PAGE_VIEWER_SCRIPT << "\"></script>\n"
         << "<model-viewer id=\"view\" camera-controls interaction-prompt=\"none\" alt=\"" << name
         << "\" src=\"" << glb_uri << "\"></model-viewer>\n"
         << "<div id=\"controls\">\n<div id=\"motions\">";
    for (const SummaryMotion &m : page->summary->motions)
        html << "<button data-motion=\"" << html_escape(m.name) << "\">" << html_escape(m.name) << "</button>";
    html << "</div>\n<button id=\"play\">Play</button> <button id=\"step\">Step</button>\n</div>\n";
}

static void summary_table(std::ostringstream &html, const Summary *s)
{
    html << "<table id=\"summary\">\n"
         << "<tr><th>vertices</th><td>" << s->vertices << "</td></tr>\n"
         << "<tr><th>faces</th><td>" << summary_faces(s) << " (" << s->triangle_faces << " triangles, "
         << s->quad_faces << " quads, " << s->line_faces << " lines)</td></tr>\n"
         << "<tr><th>limbs</th><td>" << s->limbs << "</td></tr>\n"
         << "<tr><th>motions</th><td>";
    for (size_t i = 0; i < s->motions.size(); i++)
        html << (i ? ", " : "") << html_escape(s->motions[i].name) << " (" << s->motions[i].poses << " poses)";
    html << "</td></tr>\n<tr><th>textures</th><td>";
    for (size_t i = 0; i < s->textures.size(); i++)
        html << (i ? ", " : "") << html_escape(s->textures[i].name) << " " << s->textures[i].width << " x "
             << s->textures[i].height;
    html << "</td></tr>\n</table>\n";
}

std::string page_character(const PageInput *page)
{
    const Summary *s = page->summary;
    std::string name = html_escape(page->name);
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << name
         << "</title>\n"
         << page_style << "</head>\n<body>\n"
         << "<p><a href=\"../index.html\">All characters</a></p>\n<h1>" << name << "</h1>\n<p class=\"source\">"
         << html_escape(page->source) << "</p>\n";
    live_view(html, page, name);
    html << "<h2>Summary</h2>\n";
    summary_table(html, s);
    html << "<h2>Motions</h2>\n<div class=\"motions\">\n";
    for (size_t i = 0; i < s->motions.size(); i++)
        html << "<figure><img src=\"" << page_motion_file(i) << "\" alt=\"" << html_escape(s->motions[i].name)
             << "\"><figcaption>" << html_escape(s->motions[i].name) << "</figcaption></figure>\n";
    html << "</div>\n";
    if (!s->motions.empty()) html << "<h2>Every pose</h2>\n<img id=\"sheet\" src=\"sheet.png\" alt=\"every pose\">\n";
    std::string script = page_script;
    script.replace(script.find("STEP;"), 4, std::to_string(STEP_SECONDS));
    html << (page->live ? "" : script) << "</body>\n</html>\n";
    return html.str();
}

static const char index_style[] =
    "<style>\n"
    "body{font-family:sans-serif;margin:1em 2em;background:#f4f4f0;color:#222}\n"
    "#grid{display:flex;flex-wrap:wrap;gap:12px;list-style:none;padding:0}\n"
    "#grid li{width:256px;background:#fff;padding:6px;border-radius:4px}\n"
    "#grid img{width:256px;height:256px;background:#203040;display:block}\n"
    "#grid .name{font-weight:bold;display:block;margin-top:4px}\n"
    "#grid .counts{font-size:small;color:#555}\n"
    "#failures pre{background:#fff0f0;padding:4px;white-space:pre-wrap}\n"
    "</style>\n";

// The filter: an entry stays when its name or one of its motions holds the
// text typed, ignoring case.
static const char index_script[] =
    "<script>\n"
    "const filter = document.getElementById('filter');\n"
    "filter.addEventListener('input', () => {\n"
    "  const text = filter.value.trim().toLowerCase();\n"
    "  for (const entry of document.querySelectorAll('#grid li')) {\n"
    "    const words = [entry.dataset.name, ...entry.dataset.motions.split(' ')];\n"
    "    entry.hidden = text !== '' && !words.some(w => w.toLowerCase().includes(text));\n"
    "  }\n"
    "});\n"
    "</script>\n";

std::string page_index(const Manifest *manifest)
{
    int made = 0, failed = 0;
    for (const auto &item : *manifest) (item.second.ok ? made : failed)++;
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Characters</title>\n"
         << index_style << "</head>\n<body>\n<h1>Characters</h1>\n<p>" << made << " characters, " << failed
         << " failed</p>\n"
         << "<p><input id=\"filter\" type=\"search\" placeholder=\"name or motion\" aria-label=\"filter\"></p>\n"
         << "<ul id=\"grid\">\n";
    for (const auto &item : *manifest) {
        const ManifestEntry &e = item.second;
        if (!e.ok) continue;
        const Summary *s = &e.summary;
        std::string motions;
        for (const SummaryMotion &m : s->motions) motions += (motions.empty() ? "" : " ") + m.name;
        std::string slug = html_escape(e.slug);
        std::string name = html_escape(page_name(e.source));
        html << "<li data-name=\"" << name << "\" data-motions=\"" << html_escape(motions) << "\" title=\""
             << html_escape(e.source) << "\"><a href=\"" << slug << "/index.html\"><img src=\"" << slug
             << "/thumbnail.png\" alt=\"" << name << "\"><span class=\"name\">" << name << "</span></a>"
             << "<span class=\"counts\">" << s->vertices << " vertices, " << summary_faces(s) << " faces, " << s->limbs
             << " limbs, " << s->motions.size() << " motions</span></li>\n";
    }
    html << "</ul>\n<section id=\"failures\">\n<h2>Failed</h2>\n<ul>\n";
    for (const auto &item : *manifest) {
        const ManifestEntry &e = item.second;
        if (e.ok) continue;
        html << "<li><span class=\"path\">" << html_escape(e.source) << "</span>\n<pre class=\"report\">"
             << html_escape(e.report) << "</pre></li>\n";
    }
    html << "</ul>\n</section>\n" << index_script << "</body>\n</html>\n";
    return html.str();
}
