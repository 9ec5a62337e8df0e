/*
 * Builds the gallery's HTML as strings; writing them to disk is left to the caller. page_character
 * makes one character's page from its PageInput, calling live_view, summary_table and downloads in
 * turn on one shared stream. page_live makes the document that a live character's page shows in
 * its iframe, by splicing the character's files into the viewer's page. page_index draws the grid
 * and the list of failures from the manifest alone. The scripts embedded here find their elements
 * by the ids, classes and data attributes that the C++ writes, so the two sides must change
 * together.
 */
#include "tools/gallery/pages/pages.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "tools/gltf/base64.h"

// A const at namespace scope is private to its source file unless an extern declaration comes
// first; the ones in pages.h give these three names external linkage, so that include must stay.
const char PAGE_VIEWER_SCRIPT[] = "model-viewer-umd.min.js";
const char PAGE_WEB_PAGE[] = "talvo.html";
// WEB_SCRIPT_TAG spells this same file name out in full. Renaming the script means changing both,
// or page_live no longer finds the tag and returns an empty string.
const char PAGE_WEB_SCRIPT[] = "talvo_web.js";

// Seconds from one step of the viewer to the next at its 30 steps a second:
// the page's step control moves the animation by one of them.
static const double STEP_SECONDS = 1.0 / 30.0;

// Escapes for both element text and quoted attribute values, hence the two quote marks. It makes
// one pass over the input, so the ampersands it writes are not escaped again; calling it twice on
// the same text would show "&amp;" to the reader. Bytes of multi-byte UTF-8 characters pass
// through unchanged.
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

// Reads in binary mode so that no byte of a model is translated. A file that cannot be opened
// gives an empty string, the same as an empty file.
static std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path is taken as the
// file name. The last four characters are dropped without a check, so the path must end in a
// four-character extension: "heroes/kep.bed" gives "kep.bed", then "kep".
std::string page_name(const std::string &source)
{
    std::string file = source.substr(source.rfind('/') + 1);
    return file.substr(0, file.size() - 4);
}

// The index is the motion's position in Summary::motions, from 0. Naming by position keeps
// whatever characters a motion's name holds out of file names and links.
std::string page_motion_file(size_t index)
{
    return "motion-" + std::to_string(index) + ".gif";
}

// The view is wider than it is high (640 by 480), so the vertical field of view is the tighter
// one; view_framing works out its distance from that angle alone.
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
// This placeholder is swapped for the data element. It has to stand before the script tag in the
// viewer's page, which page_live checks.
static const char WEB_CHARACTER_MARK[] = "<!--talvo:character-->";

// Cuts the page at the mark and at the script tag, and joins the pieces again with the data and
// the new tag in their places. The data element comes first, so it is already in the document when
// the script after it runs.
std::string page_live(const std::string &page, const std::vector<std::pair<std::string, std::string>> &files)
{
    const size_t script = page.find(WEB_SCRIPT_TAG), mark = page.find(WEB_CHARACTER_MARK);
    // The order matters as well as the presence: with the mark after the script, the length of the
    // middle piece below would wrap round, being unsigned.
    if (script == std::string::npos || mark == std::string::npos || mark > script) return std::string();
    nlohmann::json data = {{"files", nlohmann::json::object()}};
    // JSON strings must be valid UTF-8, which a file's raw bytes need not be, so the contents go
    // in as base64. When a name occurs twice, the later file replaces the earlier.
    for (const auto &file : files)
        data["files"][file.first] = base64_encode((const uint8_t *)file.second.data(), file.second.size());
    // Nothing in the data may end its script element.
    std::string text = data.dump(-1, ' ', true);
    // JSON has "<" only inside strings, where "\/" reads back as "/", so the parsed data is
    // unchanged. The step of 3 skips the text just put in: a name "a</b" becomes "a<\/b" and the
    // search goes on at "b".
    for (size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) text.replace(at, 2, "<\\/");
    // The live page lies in the character's folder, one level below the script, hence the "../" in
    // the new tag.
    return page.substr(0, mark) + "<script type=\"application/json\" id=\"talvo-character\">" + text + "</script>" +
           page.substr(mark + strlen(WEB_CHARACTER_MARK), script - mark - strlen(WEB_CHARACTER_MARK)) +
           "<script src=\"../" + PAGE_WEB_SCRIPT + "\"></script>" + page.substr(script + strlen(WEB_SCRIPT_TAG));
}

// The 3D view's vertical field of view, in degrees.
static const double VIEW_FIELD_DEGREES = 30.0;

// The 3D view's camera framed on the figure's box over every step of every
// motion: aimed at its middle, from as far as shows the sphere round it
// whole, so that no motion leaves the view however it is turned. Without a
// box the view frames the model at rest by itself.
static std::string view_framing(const Summary *s)
{
    // The box is six numbers, the x, y and z of one corner and then of the opposite one. Any other
    // count, an empty box included, adds no camera attributes.
    if (s->box.size() != 6) return "";
    const double *b = s->box.data();
    double middle[3], radius = 0;
    for (int k = 0; k < 3; k++) {
        middle[k] = 0.5 * (b[k] + b[k + 3]);
        // Sums the squares of the half sides, so the root is half the box's diagonal: the radius
        // of the sphere through its corners.
        radius += 0.25 * (b[k + 3] - b[k]) * (b[k + 3] - b[k]);
    }
    radius = sqrt(radius);
    // The sine, not the tangent, puts the sphere's outline on the edge of the view, since the line
    // of sight touches the sphere in front of its middle; 1.02 leaves a small margin. A box from
    // (-1, 0, -1) to (1, 2, 1) has its middle at (0, 1, 0) and radius 1.732, so the distance is
    // 1.02 * 1.732 / sin(15 degrees), about 6.83.
    double distance = 1.02 * radius / sin(0.5 * VIEW_FIELD_DEGREES * M_PI / 180.0);
    char text[320];
    // The orbit's 75 degrees are measured from straight above, so the camera starts 15 degrees
    // over the horizontal. The limits let the reader move back to twice the starting distance but
    // not widen the angle.
    snprintf(text, sizeof text,
             " camera-target=\"%.4fm %.4fm %.4fm\" camera-orbit=\"0deg 75deg %.4fm\" field-of-view=\"%gdeg\""
             " max-camera-orbit=\"auto auto %.4fm\" max-field-of-view=\"%gdeg\"",
             middle[0], middle[1], middle[2], distance, VIEW_FIELD_DEGREES, 2 * distance, VIEW_FIELD_DEGREES);
    return text;
}

// The live view: the viewer's page beside the page when there is one, else
// the glTF export in the 3D view with its motion buttons, play and step.
static void live_view(std::ostringstream &html, const PageInput *page, const std::string &name)
{
    // name arrives already escaped from page_character and goes straight into the attribute. This
    // branch neither reads the model nor writes the elements page_script looks for, which is why
    // page_character leaves that script out.
    if (page->live) {
        html << "<iframe id=\"live\" name=\"live\" src=\"live.html\" title=\"" << name
             << "\" width=\"1000\" height=\"700\"></iframe>\n";
        return;
    }
    std::string glb = file_bytes(page->glb_path);
    std::string glb_uri = data_uri("model/gltf-binary", (const uint8_t *)glb.data(), glb.size());
    html << "<script src=\"../" << PAGE_VIEWER_SCRIPT << "\"></script>\n"
         << "<model-viewer id=\"view\" camera-controls interaction-prompt=\"none\"" << view_framing(page->summary)
         << " alt=\"" << name << "\" src=\"" << glb_uri << "\"></model-viewer>\n"
         << "<div id=\"controls\">\n<div id=\"motions\">";
    // The button carries the motion's name in data-motion, and choose() hands it to the viewer as
    // the animation to play. The browser undoes the escaping on reading it, so the viewer gets the
    // name as the summary has it.
    for (const SummaryMotion &m : page->summary->motions)
        html << "<button data-motion=\"" << html_escape(m.name) << "\">" << html_escape(m.name) << "</button>";
    html << "</div>\n<button id=\"play\">Play</button> <button id=\"step\">Step</button>\n</div>\n";
}

// Writes one row per fact. The face total comes from summary_faces, with the counts by kind in
// brackets; a character without motions or textures gets an empty cell.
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

// The character's files, each a link that saves it.
static void downloads(std::ostringstream &html, const Summary *s)
{
    html << "<h2>Files</h2>\n<ul id=\"downloads\">\n"
         << "<li><a href=\"model.glb\" download>model.glb</a> (the glTF export)</li>\n"
         << "<li><a href=\"thumbnail.png\" download>thumbnail.png</a> (the thumbnail)</li>\n";
    // The same condition decides whether page_character shows the sheet, so the link and the
    // picture appear together or not at all.
    if (!s->motions.empty()) html << "<li><a href=\"sheet.png\" download>sheet.png</a> (every pose)</li>\n";
    // Motions "walk" and "run" give "motion-0.gif (walk)" and "motion-1.gif (run)", the same files
    // the page's figures show.
    for (size_t i = 0; i < s->motions.size(); i++)
        html << "<li><a href=\"" << page_motion_file(i) << "\" download>" << page_motion_file(i) << "</a> ("
             << html_escape(s->motions[i].name) << ")</li>\n";
    html << "<li><a href=\"summary.json\" download>summary.json</a> (the summary)</li>\n</ul>\n";
}

// The name is escaped once here and reused in the title, the heading and the live view. The links
// are relative to the character's own folder, so only the index and the shared script need "../".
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
    downloads(html, s);
    std::string script = page_script;
    // Replaces the four letters of STEP and leaves the semicolon, giving "+ 0.033333;". Searching
    // with the semicolon ties it to that one statement. If page_script lost the text, find would
    // return npos and replace would throw.
    script.replace(script.find("STEP;"), 4, std::to_string(STEP_SECONDS));
    // The script stands at the end of the body because it looks its elements up as soon as it
    // runs.
    html << (page->live ? "" : script) << "</body>\n</html>\n";
    return html.str();
}

static const char index_style[] =
    "<style>\n"
    "body{font-family:sans-serif;margin:1em 2em;background:#f4f4f0;color:#222}\n"
    "#grid{display:flex;flex-wrap:wrap;gap:12px;list-style:none;padding:0}\n"
    "#grid li{width:256px;background:#fff;padding:6px;border-radius:4px}\n"
    "#grid li[hidden]{display:none}\n"
    "#grid img{width:256px;height:256px;background:#203040;display:block}\n"
    "#grid .title{display:block;margin-top:4px;overflow-wrap:anywhere}\n"
    "#grid .folder{color:#555}\n"
    "#grid .name{font-weight:bold}\n"
    "#grid .counts{font-size:small;color:#555}\n"
    "#none{font-style:italic}\n"
    "#failures pre{background:#fff0f0;padding:4px;white-space:pre-wrap}\n"
    "</style>\n";

// The filter keeps an entry when its path under SOURCE (folder and name) or
// one of its motions holds the text typed, ignoring case; the count follows
// it and a line says when nothing is left. The sort orders the grid by
// name, folder, size (faces, the most first) or motions (the most
// first), each tie by path.
static const char index_script[] =
    "<script>\n"
    "const filter = document.getElementById('filter');\n"
    "const sort = document.getElementById('sort');\n"
    "const grid = document.getElementById('grid');\n"
    "const count = document.getElementById('count');\n"
    "const none = document.getElementById('none');\n"
    "const entries = [...grid.children];\n"
    "const characters = n => n + (n === 1 ? ' character' : ' characters');\n"
    "function show() {\n"
    "  const text = filter.value.trim().toLowerCase();\n"
    "  let shown = 0;\n"
    "  for (const entry of entries) {\n"
    "    const words = [entry.dataset.path, ...entry.dataset.motions.split(' ')];\n"
    "    entry.hidden = text !== '' && !words.some(w => w.toLowerCase().includes(text));\n"
    "    if (!entry.hidden) shown++;\n"
    "  }\n"
    "  count.textContent = shown === entries.length ? characters(shown)\n"
    "                                               : shown + ' of ' + characters(entries.length);\n"
    "  none.hidden = shown > 0 || entries.length === 0;\n"
    "  none.textContent = 'no match for \\u201c' + filter.value.trim() + '\\u201d';\n"
    "}\n"
    "const keys = {\n"
    "  name: e => [e.dataset.name.toLowerCase(), e.dataset.path],\n"
    "  folder: e => [e.dataset.folder, e.dataset.path],\n"
    "  size: e => [-Number(e.dataset.faces), e.dataset.path],\n"
    "  motions: e => [-e.dataset.motions.split(' ').filter(m => m).length, e.dataset.path],\n"
    "};\n"
    "function order() {\n"
    "  const key = keys[sort.value];\n"
    "  const before = (a, b) => a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0;\n"
    "  entries.sort((a, b) => before(key(a), key(b))).forEach(e => grid.appendChild(e));\n"
    "}\n"
    "filter.addEventListener('input', show);\n"
    "sort.addEventListener('change', order);\n"
    "</script>\n";

// "1 motion", "2 motions".
static std::string counted(size_t n, const char *one, const char *many)
{
    // Zero takes the plural. The index script words its count by the same rule, so the text reads
    // alike before and after filtering.
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The result has no trailing slash, and nested folders are kept whole: "a/b/kep.bed" gives "a/b".
// The index adds the slash itself.
std::string page_folder(const std::string &source)
{
    size_t slash = source.rfind('/');
    return slash == std::string::npos ? std::string() : source.substr(0, slash);
}

// Goes over the manifest once for the totals, which stand above the grid, then once for the
// characters made and once for those that failed. The map is keyed by source path, which gives
// both lists their order.
std::string page_index(const Manifest *manifest)
{
    int made = 0, failed = 0;
    // The conditional yields the counter itself, not a copy, so the increment lands on whichever
    // was chosen.
    for (const auto &item : *manifest) (item.second.ok ? made : failed)++;
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Characters</title>\n"
         << index_style << "</head>\n<body>\n<h1>Characters</h1>\n<p><span id=\"count\">"
         << counted(made, "character", "characters") << "</span>, " << failed << " failed</p>\n"
         << "<p><input id=\"filter\" type=\"search\" placeholder=\"name, folder or motion\" aria-label=\"filter\">\n"
         << "<label>sort by <select id=\"sort\"><option value=\"folder\">folder</option>"
         << "<option value=\"name\">name</option><option value=\"size\">size</option>"
         << "<option value=\"motions\">motions</option></select></label></p>\n"
         << "<p id=\"none\" hidden></p>\n<ul id=\"grid\">\n";
    for (const auto &item : *manifest) {
        const ManifestEntry &e = item.second;
        if (!e.ok) continue;
        const Summary *s = &e.summary;
        std::string motions;
        // The index script splits this at single spaces, both to filter and to count motions for
        // the sort. "walk run" counts as 2; an empty text splits into one empty word, which the
        // script drops, giving 0.
        for (const SummaryMotion &m : s->motions) motions += (motions.empty() ? "" : " ") + m.name;
        std::string slug = html_escape(e.slug);
        std::string name = html_escape(page_name(e.source));
        std::string folder = html_escape(page_folder(e.source));
        // The path without its four-character extension, "heroes/kep", is what the filter searches
        // and what breaks ties in the sort, so typing the extension finds nothing by path.
        std::string path = html_escape(e.source.substr(0, e.source.size() - 4));
        // slug, name, folder and path were escaped above and must not be escaped again; motions
        // and the source are still raw and are escaped here.
        html << "<li data-name=\"" << name << "\" data-folder=\"" << folder << "\" data-path=\"" << path
             << "\" data-faces=\"" << summary_faces(s) << "\" data-motions=\"" << html_escape(motions)
             << "\" title=\"" << html_escape(e.source) << "\"><a href=\"" << slug << "/index.html\"><img src=\""
             << slug << "/thumbnail.png\" alt=\"" << path << "\"><span class=\"title\">";
        // A character at the top of SOURCE has no folder, and this keeps a lone "/" from standing
        // before its name.
        if (!folder.empty()) html << "<span class=\"folder\">" << folder << "/</span>";
        html << "<span class=\"name\">" << name << "</span></span></a>"
             << "<span class=\"counts\">" << counted(s->vertices, "vertex", "vertices") << ", "
             << counted(summary_faces(s), "face", "faces") << ", " << counted(s->limbs, "limb", "limbs") << ", "
             << counted(s->motions.size(), "motion", "motions") << "</span></li>\n";
    }
    // The section is written even when nothing failed, with an empty list. It lies outside the
    // grid, so the filter, the sort and the shown count leave it alone.
    html << "</ul>\n<section id=\"failures\">\n<h2>Failed</h2>\n<ul>\n";
    for (const auto &item : *manifest) {
        const ManifestEntry &e = item.second;
        if (e.ok) continue;
        // The pre element keeps the report's line breaks, and escaping lets any markup quoted in
        // it show as text.
        html << "<li><span class=\"path\">" << html_escape(e.source) << "</span>\n<pre class=\"report\">"
             << html_escape(e.report) << "</pre></li>\n";
    }
    html << "</ul>\n</section>\n" << index_script << "</body>\n</html>\n";
    return html.str();
}
