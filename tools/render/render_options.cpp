// The command line of talvo_render.
#include "tools/render/render_options.h"

#include <ctype.h>
#include <getopt.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <utility>

#include "scene/keys.h"
#include "scene/options.h"
#include "scene/usage.h"
#include "scene/view.h"
#include "tools/kit/option.h"

// Turns the command line into one RenderOptions record that main then acts on. Three forms, chosen
// by the first argument alone, fill the record and return early; every other line goes through
// getopt_long. There, single values are checked as they are read, view changes are appended to the
// job's ops in the order given, and checks between options wait until the whole line is known. The
// refusals made here print one line and the usage to stderr and exit with status 2, so a return
// from render_parse means the record passed them. Help text and parser share the viewer's key
// table.
static const char usage_head[] =
    "usage: talvo_render character.bed -o out.png [options]\n"
    "       talvo_render --thumbnail SIZE character.bed out.png\n"
    "       talvo_render --as-viewer OUT [the viewer's arguments]\n"
    "       talvo_render --cache-thumbnails FOLDER\n"
    "  -o, --output FILE      the picture: PNG, or GIF with --animate and --turntable\n"
    "  -m NAME                the motion (root: the first of the file), as the viewer's -m\n"
    "  -i NUM                 slerp steps from one pose to the next (default 5)\n"
    "  -s                     stretch textures to their power-of-two size (the viewer's -s)\n"
    "  --frame N              draw after N animation steps (N presses of f)\n"
    "  --pose P [--step S]    draw pose P of the motion (from 0, as -v counts) when reached,\n"
    "                         or S of the slerp steps on from it (the status line's step)\n"
    "  --time SECONDS         draw the step at that time at the playback rate\n"
    "  -r, --rate STEPS       animation steps a second (default: the viewer's, 30)\n"
    "  --size WxH             picture size in pixels (default 640x480, the viewer's window;\n"
    "                         a sheet's cells 160x160)\n"
    "  --turn AXIS=DEG,...    turn about the model's x, y or z axis, in 10-degree key turns\n"
    "                         (x=10 is the down arrow, y=10 the right arrow, z=10 the key x)\n"
    "  --zoom N               N presses of 0 (zoom in), or of 9 when N is negative\n"
    "  --pan DX,DY            move the figure DX pixels right and DY down (a middle drag)\n";
// The usage is cut in two because keys_line prints the --keys entry between the halves, from the
// key table instead of fixed text.
static const char usage_tail[] =
    "  --layers LIST          layers drawn: shape, skeleton, axes, comma-separated, or none\n"
    "  --alpha-test           the alpha test on (the viewer's key a)\n"
    "  --filter nearest|linear   texture filtering (the viewer's key b)\n"
    "  -k, --keep-proportions the picture keeps the shape's proportions at any size (key k)\n"
    "  --status               the viewer's status line (key i) at the bottom, in the\n"
    "                         renderer's own letters\n"
    "  --background RRGGBB|transparent   background colour (default 000000)\n"
    "  --sheet                every pose of the motion in one labelled grid\n"
    "  --sheet-all            every pose of every motion in one labelled grid\n"
    "  --columns N            columns of the grid (default: about square)\n"
    "  --animate              the motion, one cycle, as an animated GIF at the playback rate\n"
    "  --turntable[=N]        the figure turning once about its vertical axis in N frames\n"
    "                         (default 36) as an animated GIF\n"
    "  --thumbnail SIZE IN OUT   a SIZE x SIZE thumbnail of the first motion's first pose\n"
    "                         (of a shape file IN: its rest pose), written into OUT in place\n"
    "  --cache-thumbnails FOLDER   the desktop's thumbnail cache entries (every size) of\n"
    "                         the descriptions under FOLDER, remade when a file is newer\n"
    "  --as-viewer OUT ARGS   the viewer's start picture for its command line ARGS (talvo\n"
    "                         --help), without its help text; --frames, --one-thread, -n\n"
    "                         and -v need a window and are left out\n"
    "  -v                     print the OpenGL renderer in use\n"
    "  --help, --version\n"
    "The help overlay is not drawn: its font needs an X server. The picture equals the\n"
    "viewer's screenshot after the same keys with the help text off (key h). Sheets,\n"
    "animations and thumbnails frame the figure over all they show, unless --turn, --zoom,\n"
    "--pan, -k or a view key of --keys sets the view.\n";


// The keys --keys takes, from the key table: the character keys (digits,
// then letters, lower case before upper), then the special keys' words.
static void keys_line(FILE *out)
{
    // Room for 64 replayable character keys; a key table that grows past that needs a larger array
    // here.
    char keys[64];
    int count = 0;
    for (int i = 0; i < KEY_TABLE_COUNT; i++)
        if (KEY_TABLE[i].replayable && !KEY_TABLE[i].name) keys[count++] = (char)KEY_TABLE[i].key;
    // Compares without regard to case first and puts the lower-case letter first on a tie, so N,
    // k, 0, n are listed as 0 k n N. Digits lead because their character codes are below those of
    // the letters.
    auto before = [](char a, char b) {
        int la = tolower(a), lb = tolower(b);
        return la != lb ? la < lb : islower(a) && !islower(b);
    };
    // An insertion sort: each key is swapped down until the one before it no longer sorts after
    // it. The list is short, so its quadratic cost does not matter.
    for (int i = 1; i < count; i++)
        for (int j = i; j > 0 && before(keys[j], keys[j - 1]); j--) std::swap(keys[j], keys[j - 1]);
    fputs("  --keys KEYS            the viewer's keys in order:", out);
    for (int i = 0; i < count; i++) fprintf(out, " %c", keys[i]);
    fputs(" and\n                         the words", out);
    const char *separator = " ";
    // A second pass over the table for the entries that have a name: these are typed as whole
    // words, which parse_keys looks up before it splits a word into characters.
    for (int i = 0; i < KEY_TABLE_COUNT; i++)
        if (KEY_TABLE[i].replayable && KEY_TABLE[i].name) {
            fprintf(out, "%s%s", separator, KEY_TABLE[i].name);
            separator = " ";
        }
    fputs(", separated by spaces or commas\n", out);
}

// The stream is the caller's choice: stdout when --help asked for the text, stderr when it follows
// a refusal.
void render_usage(FILE *out)
{
    fputs(usage_head, out);
    keys_line(out);
    fputs(usage_tail, out);
}

// The format must be a literal with exactly one %s, because detail is always passed to it. A
// message without a detail is itself passed as the detail of a plain "%s", and text from the
// command line goes in as detail, never as the format.
[[noreturn]] static void usage_fail(const char *format, const char *detail)
{
    fprintf(stderr, "talvo_render: ");
    fprintf(stderr, format, detail);
    fprintf(stderr, "\n");
    render_usage(stderr);
    exit(2);
}

// The option is printed as it is passed, so a caller can add a reason to the name, as the --step
// check in render_parse does.
[[noreturn]] static void bad_value(const char *option, const char *value)
{
    fprintf(stderr, "talvo_render: bad value for %s: %s\n", option, value);
    render_usage(stderr);
    exit(2);
}

// A whole decimal number within [low, high]; whole is the option's value
// that the report names, of which text may be a part.
static long long_value(const char *option, const char *text, long low, long high, const char *whole = nullptr)
{
    long value;
    // The value is used only after OPTION_OK, since bad_value does not return. With whole given, a
    // bad half of --size 640xabc is reported as 640xabc and not as the abc that was being read.
    if (option_whole(text, low, high, &value) != OPTION_OK) bad_value(option, whole ? whole : text);
    return value;
}

// The counterpart of long_value for numbers with a fraction. Here too whole is what the report
// names: one bad angle in a --turn list shows the entire list.
static double real_value(const char *option, const char *text, double low, double high, const char *whole = nullptr)
{
    double value;
    if (option_real(text, low, high, &value) != OPTION_OK) bad_value(option, whole ? whole : text);
    return value;
}

// One rotation op about a single axis, where axis is the index 0, 1 or 2 for x, y or z and sets
// that component of a unit vector. Both --turn and the turning keys come through here, so equal
// turns give equal ops.
static void add_rotate(RenderOptions *options, float degrees, int axis)
{
    ViewOp op = {OP_ROTATE, degrees, {0, 0, 0}, 1, 0, 0};
    op.axis[axis] = 1;
    options->job.ops.push_back(op);
}

// For the ops that need no axis and no drag. The factor means something to OP_SCALE only; the
// toggles, steps and motions leave it at 1.
static void add_op(RenderOptions *options, ViewOpKind kind, float factor = 1)
{
    options->job.ops.push_back(ViewOp{kind, 0, {0, 0, 0}, factor, 0, 0});
}

// The viewer's keys turn by 10 degrees: a turn is made of as many key turns
// as it holds and the rest, so x=30 is three presses of the down arrow,
// bit for bit.
static void add_turn(RenderOptions *options, double degrees, int axis)
{
    double sign = degrees < 0 ? -1 : 1;
    // The loop counts down the absolute angle and the sign is put back on each op, so with
    // 10-degree key turns y=-25 becomes -10, -10 and -5. An angle of 0 adds no op at all.
    double left = fabs(degrees);
    // The tolerance of 1e-9 absorbs rounding from the repeated subtraction: a remainder a hair
    // under a key turn still counts as a whole one, and the test below drops a remainder that is
    // only rounding noise.
    for (; left >= VIEW_TURN_DEGREES - 1e-9; left -= VIEW_TURN_DEGREES) add_rotate(options, (float)(sign * VIEW_TURN_DEGREES), axis);
    if (left > 1e-9) add_rotate(options, (float)(sign * left), axis);
}

// Reads a list such as x=30,y=-10 and appends its turns from left to right; the order matters,
// because rotations about different axes do not commute. An empty text or one of 256 characters or
// more is refused. Empty items between commas are skipped by strtok_r.
static void parse_turn(RenderOptions *options, const char *text)
{
    char copy[256];
    if (strlen(text) >= sizeof copy || !*text) bad_value("--turn", text);
    // strtok_r writes null characters into what it splits, so it works on the copy and text stays
    // whole for the error messages.
    strcpy(copy, text);
    char *save = nullptr;
    for (char *item = strtok_r(copy, ",", &save); item; item = strtok_r(nullptr, ",", &save)) {
        const char *axes = "xyz";
        // strchr also finds the terminating null of its string, so an empty item would match
        // without the test of item[0]. After a match item[1] is at worst the item's own
        // terminator, and the distance from axes is the axis index: 0 for x, 1 for y, 2 for z.
        const char *axis = item[0] ? strchr(axes, item[0]) : nullptr;
        if (!axis || item[1] != '=') bad_value("--turn", text);
        add_turn(options, real_value("--turn", item + 2, -36000, 36000, text), (int)(axis - axes));
    }
}

// A key of the table as --keys replays it: a view key as its op, the
// others the viewer's own.
static bool add_key(RenderOptions *options, const KeyEntry *entry)
{
    // A null entry, from a key the table does not have, is refused here along with the keys that
    // cannot be replayed, so callers can pass a lookup's result unchecked. The caller makes the
    // report, as it holds the whole option value.
    if (!entry || !entry->replayable) return false;
    // The turning and zooming keys push the same ops as --turn and --zoom: the key for
    // ACTION_TILT_DOWN and --turn x=10 both add one positive key turn about axis 0.
    switch (entry->action) {
    case ACTION_TURN_LEFT: add_rotate(options, -VIEW_TURN_DEGREES, 1); break;
    case ACTION_TURN_RIGHT: add_rotate(options, VIEW_TURN_DEGREES, 1); break;
    case ACTION_TILT_UP: add_rotate(options, -VIEW_TURN_DEGREES, 0); break;
    case ACTION_TILT_DOWN: add_rotate(options, VIEW_TURN_DEGREES, 0); break;
    case ACTION_SPIN_LEFT: add_rotate(options, -VIEW_TURN_DEGREES, 2); break;
    case ACTION_SPIN_RIGHT: add_rotate(options, VIEW_TURN_DEGREES, 2); break;
    case ACTION_ZOOM_IN: add_op(options, OP_SCALE, VIEW_ZOOM_IN); break;
    case ACTION_ZOOM_OUT: add_op(options, OP_SCALE, VIEW_ZOOM_OUT); break;
    case ACTION_VIEW_RESET: add_op(options, OP_RESET); break;
    case ACTION_ALPHA: add_op(options, OP_ALPHA); break;
    case ACTION_FILTER: add_op(options, OP_FILTER); break;
    case ACTION_STEP: add_op(options, OP_STEP); break;
    case ACTION_BACK: add_op(options, OP_BACK); break;
    case ACTION_STATUS: add_op(options, OP_STATUS); break;
    case ACTION_PROPORTIONS: add_op(options, OP_PROPORTIONS); break;
    case ACTION_SHAPE: add_op(options, OP_SHAPE); break;
    case ACTION_SKELETON: add_op(options, OP_SKELETON); break;
    case ACTION_ORTS: add_op(options, OP_ORTS); break;
    case ACTION_NEXT_MOTION: add_op(options, OP_NEXT_MOTION); break;
    case ACTION_PREVIOUS_MOTION: add_op(options, OP_PREVIOUS_MOTION); break;
    default: break; // r: a redraw changes nothing
    }
    return true;
}

// Splits the text at spaces and commas. A word that names a special key is that key; any other
// word is a run of character keys, so "ffn" is f, f and n, the same as "f f n". An empty text adds
// nothing.
static void parse_keys(RenderOptions *options, const char *text)
{
    char copy[4096];
    if (strlen(text) >= sizeof copy) bad_value("--keys", text);
    strcpy(copy, text);
    char *save = nullptr;
    for (char *word = strtok_r(copy, ", ", &save); word; word = strtok_r(nullptr, ", ", &save)) {
        // The name is tried first, or a special key's word would be taken apart and replayed
        // letter by letter.
        if (key_named(word)) {
            if (!add_key(options, key_named(word))) bad_value("--keys", text);
            continue;
        }
        // The cast keeps a byte above 127 from reaching key_find as a negative number where char
        // is signed.
        for (const char *k = word; *k; k++)
            if (!add_key(options, key_find((unsigned char)*k))) bad_value("--keys", text);
    }
}

// Sides up to the largest pbuffer llvmpipe makes.
static const long SIDE_MAX = 16384;

// Two whole numbers from low to high with the separator between them, as
// --pan 80,-60 and --size 640x480 give them.
static void pair_value(const char *option, const char *text, char separator, long low, long high, long *first,
                       long *second)
{
    // The text is cut at the first separator and the second number is all that follows it, so for
    // 640x480x2 the second part read is 480x2.
    const char *at = strchr(text, separator);
    if (!at) bad_value(option, text);
    char head[32];
    // n is the length of the first number. It must leave room in head for the terminator, so 31
    // characters is the longest accepted, far more than a number in either caller's range needs.
    size_t n = (size_t)(at - text);
    if (n >= sizeof head) bad_value(option, text);
    memcpy(head, text, n);
    head[n] = 0;
    *first = long_value(option, head, low, high, text);
    *second = long_value(option, at + 1, low, high, text);
}

// Whole pixels, as a drag moves the pointer.
static void parse_pan(RenderOptions *options, const char *text)
{
    long dx, dy;
    // The limits are 65536 pixels either way, so the casts to int below lose nothing.
    pair_value("--pan", text, ',', -SIDE_MAX * 4, SIDE_MAX * 4, &dx, &dy);
    ViewOp op = {OP_PAN, 0, {0, 0, 0}, 1, 0, 0};
    op.dx = (int)dx;
    op.dy = (int)dy;
    options->job.ops.push_back(op);
}

// The list replaces the layers instead of adding to them: all three are switched off first, which
// also drops the shape that is shown by default. When the option is repeated, the last list
// counts. The word none is accepted only alone; "none,shape" is refused as an unknown layer.
static void parse_layers(RenderOptions *options, const char *text)
{
    options->job.show_shape = options->job.show_skeleton = options->job.show_orts = false;
    if (!strcmp(text, "none")) return;
    char copy[256];
    // An empty list is refused because it would otherwise hide every layer without a word, which
    // is what none is for.
    if (strlen(text) >= sizeof copy || !*text) bad_value("--layers", text);
    strcpy(copy, text);
    char *save = nullptr;
    for (char *item = strtok_r(copy, ",", &save); item; item = strtok_r(nullptr, ",", &save)) {
        if (!strcmp(item, "shape")) options->job.show_shape = true;
        else if (!strcmp(item, "skeleton")) options->job.show_skeleton = true;
        else if (!strcmp(item, "axes")) options->job.show_orts = true;
        else bad_value("--layers", text);
    }
}

// Both sides run from 1 to SIDE_MAX, so neither can be zero and the casts to int are exact. The
// caller sets size_given, which keeps frame_choose from putting the sheet's cell size over this
// one.
static void parse_size(RenderOptions *options, const char *text)
{
    long width, height;
    pair_value("--size", text, 'x', 1, SIDE_MAX, &width, &height);
    options->job.width = (int)width;
    options->job.height = (int)height;
}

// The last --background wins: a colour switches transparent off again, while transparent leaves
// the stored colour as it was. A leading # before the six digits is accepted.
static void parse_background(RenderOptions *options, const char *text)
{
    if (!strcmp(text, "transparent")) {
        options->job.transparent = true;
        return;
    }
    const char *hex = text[0] == '#' ? text + 1 : text;
    // Both tests together allow exactly six hex digits. This matters because strtoul itself would
    // also take leading spaces, a sign or a 0x prefix; after the test its result is at most
    // 0xffffff.
    if (strlen(hex) != 6 || strspn(hex, "0123456789abcdefABCDEF") != 6) bad_value("--background", text);
    unsigned long value = strtoul(hex, nullptr, 16);
    options->job.transparent = false;
    // The casts keep the low eight bits of each shift: ff8000 gives 255, 128 and 0.
    options->job.background[0] = (uint8_t)(value >> 16);
    options->job.background[1] = (uint8_t)(value >> 8);
    options->job.background[2] = (uint8_t)value;
}

// Codes for the options without a letter. They start at 256 so that none equals a character code,
// which lets one switch serve both kinds and lets the error branch tell a letter from a long
// option by optopt < 256.
enum LongOnly {
    OPT_FRAME = 256, OPT_POSE, OPT_STEP, OPT_TIME, OPT_SIZE, OPT_TURN, OPT_ZOOM, OPT_KEYS, OPT_LAYERS, OPT_ALPHA,
    OPT_FILTER, OPT_BACKGROUND, OPT_SHEET, OPT_SHEET_ALL, OPT_COLUMNS, OPT_ANIMATE, OPT_TURNTABLE, OPT_HELP,
    OPT_VERSION, OPT_PAN, OPT_STATUS
};

// MODE_PICTURE stands for no mode chosen yet. Repeating the same option is accepted, a different
// one is refused, and name is the option that came second.
static void set_mode(RenderOptions *options, RenderMode mode, const char *name)
{
    if (options->job.mode != MODE_PICTURE && options->job.mode != mode) usage_fail("%s with another of --sheet, --sheet-all, --animate, --turntable", name);
    options->job.mode = mode;
}

// The description's path, a copy as the viewer's parser keeps it.
static void bed_take(RenderOptions *options, const char *path)
{
    // The copy comes from strdup and belongs to the viewer options. Another call would overwrite
    // the pointer and lose the first copy, so callers that could come here twice test bed_path
    // beforehand.
    options->job.viewer.bed_path = strdup(path);
    if (!options->job.viewer.bed_path) usage_fail("%s", "out of memory");
}

// Takes exactly SIZE, input and output by position, without getopt, so a path that starts with a
// dash is still a path. render_job_thumbnail sets size, framing and supersampling, which is why
// frame_choose is not run for this form. The thumbnail flag makes main open the output in place
// instead of through a temporary file.
static void thumbnail_parse(int argc, char **argv, RenderOptions *options)
{
    if (argc != 5) usage_fail("%s needs SIZE, the character and the output", "--thumbnail");
    render_job_thumbnail(&options->job, (int)long_value("--thumbnail", argv[2], 1, 4096));
    bed_take(options, argv[3]);
    options->output = argv[4];
    options->thumbnail = true;
}

// The viewer's command line after --as-viewer OUT, through the viewer's own
// parser: the options a picture can show are used, the others named once.
static void as_viewer_parse(int argc, char **argv, RenderOptions *options)
{
    if (argc < 3) usage_fail("%s needs the output", "--as-viewer");
    options->as_viewer = true;
    options->output = argv[2];
    Options *viewer = &options->job.viewer;
    // Shifted by two, the array has OUT where a program's name would stand, and the viewer's own
    // arguments follow it from index 1.
    parse_options(argc - 2, argv + 2, viewer);
    // Help and version end the program with status 0 here, before main has opened the output, so
    // an existing file at OUT is left alone.
    if (viewer->want_usage || viewer->want_version) {
        if (viewer->want_usage) print_usage();
        if (viewer->want_version) print_version();
        exit(0);
    }
    std::string left_out;
    const struct {
        bool given;
        // The table copies the settings as they were given, so it must be built before the lines
        // below clear them.
        const char *name;
    } window_only[] = {{viewer->frame_limit > 0, "--frames"}, {viewer->one_thread, "--one-thread"},
                       {viewer->list_motions, "-n"}, {viewer->verbose, "-v"}};
    // The comma goes before every name but the first, giving for example "--frames, -v".
    for (const auto &option : window_only)
        if (option.given) left_out += std::string(left_out.empty() ? "" : ", ") + option.name;
    if (!left_out.empty()) fprintf(stderr, "talvo_render: left out without a window: %s\n", left_out.c_str());
    // Cleared once they are named, so the code that uses this record later finds no request that
    // needs a window.
    viewer->frame_limit = 0;
    viewer->one_thread = viewer->list_motions = viewer->verbose = false;
    // Without a path from the parser, the one description_path works out from the viewer's options
    // is used, copied like any other.
    if (!viewer->bed_path) bed_take(options, description_path(viewer));
}

// Whether the view is the command line's: --turn, --zoom, --pan or -k
// given (even as no change: --zoom 0 keeps the start view), or a key that
// turns, zooms, keeps the proportions or goes Home.
static bool view_given(const RenderOptions *options)
{
    if (options->job.keep_proportions || options->view_option) return true;
    // A view key of --keys leaves its only trace in the ops, so they are searched. Steps, motion
    // changes and layer toggles do not count: --sheet --keys s still frames the figure.
    for (const ViewOp &op : options->job.ops)
        if (op.kind == OP_ROTATE || op.kind == OP_SCALE || op.kind == OP_PAN || op.kind == OP_PROPORTIONS ||
            op.kind == OP_RESET)
            return true;
    return false;
}

// Pictures made to be looked at frame the figure, unless the command line
// chose a view; a single picture keeps the viewer's start view, so that it
// equals the viewer's screenshot.
static void frame_choose(RenderOptions *options)
{
    // Needs the finished command line, since the mode may be given after the view options or
    // before them.
    options->job.framed = options->job.mode != MODE_PICTURE && !view_given(options);
    const bool sheet = options->job.mode == MODE_SHEET || options->job.mode == MODE_SHEET_ALL;
    // The flag is needed because the size alone cannot tell: --size 640x480 equals the default and
    // must still be kept for a sheet's cells.
    if (sheet && !options->size_given) {
        options->job.width = SHEET_CELL_WIDTH;
        options->job.height = SHEET_CELL_HEIGHT;
    }
}

// Letter case is ignored, so OUT.PNG counts as .png. The length is compared first, or a name
// shorter than the ending would put the pointer before the start of the text.
static bool ends_with(const char *text, const char *end)
{
    const size_t n = strlen(text), k = strlen(end);
    return n >= k && strcasecmp(text + n - k, end) == 0;
}

// The output's name says what it holds: a picture or a sheet is PNG, and a
// GIF is an animation (its own check is the command's). A name without a
// file's part (out/) is the output's own refusal.
static void output_kind_check(const RenderOptions *options)
{
    // The length also guards the look at the last character, which an empty name does not have.
    const size_t n = strlen(options->output);
    if (options->job.mode == MODE_ANIMATE || options->job.mode == MODE_TURNTABLE || !n ||
        options->output[n - 1] == '/')
        return;
    if (ends_with(options->output, ".gif")) {
        fprintf(stderr, "talvo_render: bad value for -o: %s (a GIF is an animation: --animate or --turntable)\n",
                options->output);
    } else if (!ends_with(options->output, ".png")) {
        fprintf(stderr, "talvo_render: bad value for -o: %s (a picture or a sheet is written as .png)\n",
                options->output);
    } else {
        // A .png name is the only one that leaves from here; the two branches above have printed
        // their line and fall through to the shared usage and exit.
        return;
    }
    render_usage(stderr);
    exit(2);
}

// Expects a freshly made record, because the defaults carry meaning: -1 in frame, pose, step and
// time, and null in the paths, stand for not given. The three special forms are recognised only as
// the first argument; further along the line their names are unknown options.
void render_parse(int argc, char **argv, RenderOptions *options)
{
    if (argc > 1 && !strcmp(argv[1], "--thumbnail")) {
        thumbnail_parse(argc, argv, options);
        return;
    }
    if (argc > 1 && !strcmp(argv[1], "--cache-thumbnails")) {
        if (argc != 3) usage_fail("%s needs FOLDER and nothing else", "--cache-thumbnails");
        // Only the folder is set, and main hands it on before it looks at any other field. The
        // pointer is into argv, as output is too.
        options->cache_folder = argv[2];
        return;
    }
    if (argc > 1 && !strcmp(argv[1], "--as-viewer")) {
        as_viewer_parse(argc, argv, options);
        return;
    }
    // Long names that have a letter return that letter and share its case below. The count of
    // --turntable is optional, so getopt_long takes it only when joined by =; in "--turntable 12"
    // the 12 is a separate argument.
    static const option longs[] = {
        {"output", required_argument, nullptr, 'o'},
        {"rate", required_argument, nullptr, 'r'},
        {"keep-proportions", no_argument, nullptr, 'k'},
        {"frame", required_argument, nullptr, OPT_FRAME},
        {"pose", required_argument, nullptr, OPT_POSE},
        {"step", required_argument, nullptr, OPT_STEP},
        {"time", required_argument, nullptr, OPT_TIME},
        {"size", required_argument, nullptr, OPT_SIZE},
        {"turn", required_argument, nullptr, OPT_TURN},
        {"zoom", required_argument, nullptr, OPT_ZOOM},
        {"keys", required_argument, nullptr, OPT_KEYS},
        {"pan", required_argument, nullptr, OPT_PAN},
        {"status", no_argument, nullptr, OPT_STATUS},
        {"layers", required_argument, nullptr, OPT_LAYERS},
        {"alpha-test", no_argument, nullptr, OPT_ALPHA},
        {"filter", required_argument, nullptr, OPT_FILTER},
        {"background", required_argument, nullptr, OPT_BACKGROUND},
        {"sheet", no_argument, nullptr, OPT_SHEET},
        {"sheet-all", no_argument, nullptr, OPT_SHEET_ALL},
        {"columns", required_argument, nullptr, OPT_COLUMNS},
        {"animate", no_argument, nullptr, OPT_ANIMATE},
        {"turntable", optional_argument, nullptr, OPT_TURNTABLE},
        {"help", no_argument, nullptr, OPT_HELP},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0},
    };
    // getopt's own messages are switched off, since the ':' and default cases below word them in
    // the renderer's form and add the usage.
    opterr = 0;
    optind = 1;
    int c;
    // The leading colon in the letters makes a missing value come back as ':' instead of '?'. GNU
    // getopt_long moves plain arguments to the end, so the character may stand before the options,
    // as the usage shows it.
    while ((c = getopt_long(argc, argv, ":o:m:i:r:skv", longs, nullptr)) != -1) {
        switch (c) {
        case 'o': options->output = optarg; break;
        case 'm': options->job.viewer.motion_name = optarg; break;
        case 'i': options->job.viewer.slerp_steps = (int)long_value("-i", optarg, 1, 1000000); break;
        case 'r':
            if (step_rate_read(optarg, &options->job.viewer.step_rate) != OPTION_OK) bad_value("-r", optarg);
            break;
        case 's': options->job.viewer.scale_textures = true; break;
        case 'k': options->job.keep_proportions = true; break;
        case 'v': options->verbose = true; break;
        // The lower bound of 0 keeps a given value apart from the default of -1, here and for
        // --pose, --step and --time.
        case OPT_FRAME: options->job.frame = long_value("--frame", optarg, 0, 100000000); break;
        case OPT_POSE: options->job.pose = long_value("--pose", optarg, 0, 65535); break;
        case OPT_STEP: options->job.step = long_value("--step", optarg, 0, 1000000); break;
        case OPT_TIME: options->job.time = real_value("--time", optarg, 0, 1e6); break;
        case OPT_SIZE:
            parse_size(options, optarg);
            options->size_given = true;
            break;
        case OPT_TURN:
            options->view_option = true;
            parse_turn(options, optarg);
            break;
        case OPT_ZOOM: {
            // Set apart from the ops because --zoom 0 adds none and yet counts as a chosen view;
            // --turn x=0 is the same case.
            options->view_option = true;
            render_job_zoom(&options->job, long_value("--zoom", optarg, -1000, 1000));
            break;
        }
        case OPT_KEYS: parse_keys(options, optarg); break;
        case OPT_PAN:
            options->view_option = true;
            parse_pan(options, optarg);
            break;
        case OPT_STATUS: options->job.status = true; break;
        case OPT_LAYERS: parse_layers(options, optarg); break;
        case OPT_ALPHA: options->job.alpha_test = true; break;
        case OPT_FILTER:
            // strcmp is nonzero for a difference, so this refuses a word that differs from both
            // names.
            if (strcmp(optarg, "nearest") && strcmp(optarg, "linear")) bad_value("--filter", optarg);
            options->job.linear_filter = !strcmp(optarg, "linear");
            break;
        case OPT_BACKGROUND: parse_background(options, optarg); break;
        case OPT_SHEET: set_mode(options, MODE_SHEET, "--sheet"); break;
        case OPT_SHEET_ALL: set_mode(options, MODE_SHEET_ALL, "--sheet-all"); break;
        case OPT_COLUMNS: options->job.columns = (int)long_value("--columns", optarg, 1, 10000); break;
        case OPT_ANIMATE: set_mode(options, MODE_ANIMATE, "--animate"); break;
        case OPT_TURNTABLE:
            set_mode(options, MODE_TURNTABLE, "--turntable");
            // Without a count the record keeps its default of 36 frames.
            if (optarg) options->job.turntable_frames = (int)long_value("--turntable", optarg, 1, 3600);
            break;
        // Leaves in the middle of the scan: a bad option before --help is still refused, whatever
        // comes after it is not read.
        case OPT_HELP: render_usage(stdout); exit(0);
        case OPT_VERSION: printf("talvo_render %s\n", TALVO_VERSION); exit(0);
        // A value can only be missing at the end of the line, so the option that lacks it is the
        // word just before optind.
        case ':': usage_fail("%s needs a value", argv[optind - 1]);
        default:
            // For an unknown letter optopt holds it, so in a group such as -vz only -z is named.
            // For an unknown long option it is 0, and the whole word is reported further down.
            if (optopt && optopt < 256) {
                char text[3] = {'-', (char)optopt, 0};
                if (strchr("omir", optopt)) usage_fail("%s needs a value", text);
                usage_fail("unknown option %s", text);
            }
            usage_fail("unknown option %s", argv[optind - 1]);
        }
    }
    // What is left from optind on are the plain arguments. The first is the character; a second
    // finds bed_path set and is refused.
    for (int i = optind; i < argc; i++) {
        if (options->job.viewer.bed_path) usage_fail("unknown argument %s", argv[i]);
        bed_take(options, argv[i]);
    }
    if (!options->job.viewer.bed_path) usage_fail("%s", "no character named");
    if (!options->output) usage_fail("%s", "no output named (-o FILE)");
    // Each test adds 1 when its option was given, since the defaults are negative. Giving the same
    // option twice counts once, with its last value.
    int chosen = (options->job.frame >= 0) + (options->job.pose >= 0) + (options->job.time >= 0);
    if (chosen > 1) usage_fail("%s", "at most one of --frame, --pose and --time");
    if (options->job.step >= 0 && options->job.pose < 0) usage_fail("%s", "--step needs --pose");
    frame_choose(options);
    // Step s of the move on from pose P: s reaching the slerp steps would be
    // pose P + 1, which has its own name.
    if (options->job.step >= options->job.viewer.slerp_steps) {
        char text[32];
        // Checked after the scan because -i may follow --step. With 5 slerp steps, pose 2 is at
        // step 15 and --step 4 at 19; --step 5 would be step 20, where pose 3 is reached. The
        // number is printed afresh, as the option's text is no longer at hand.
        snprintf(text, sizeof text, "%ld", options->job.step);
        bad_value("--step (not below the slerp steps of -i)", text);
    }
    // -r 0, a step on every idle call as in the viewer, gives a step no time.
    if (options->job.viewer.step_rate == 0 && (options->job.time >= 0 || options->job.mode == MODE_ANIMATE ||
                                               options->job.mode == MODE_TURNTABLE))
        usage_fail("%s", "--time, --animate and --turntable need a rate above 0 (-r 0: a step on every idle call)");
    // Comes last because the name is judged by the mode, which any option on the line may have
    // set.
    output_kind_check(options);
}
