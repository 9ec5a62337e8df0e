// talvo_import: makes a character from a glTF 2.0 model.
//
//   talvo_import model.gltf|model.glb out/name.bed [--scale factor] [-t seconds]
#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/cli.h"
#include "tools/kit/option.h"
#include "tools/import/gltf_import.h"

// Turns the command line into one import: main sorts the arguments into two paths and an
// ImportOptions, reads the model into an ImportResult, writes the character from it and prints the
// report. Option values are checked by the two helpers before any file is opened. The parsing
// relies on cli_usage_error not returning, since the code after each call assumes the argument was
// good.
static const char usage_text[] =
    "usage: talvo_import model.gltf|model.glb out/name.bed [--scale factor] [-t seconds]\n"
    "  writes name.bed and name_real.iff, name_skin.iff, name_skel.iff, name_motn.iff\n"
    "  from the model's skinned mesh nodes (every skin on one skeleton), the mesh nodes\n"
    "  under its joints, its joints as limbs and its animations; a model without skins\n"
    "  gives a limb per node that holds or leads to a mesh\n"
    "  --scale factor  glTF units per model unit, as given to the exporter (default 0.001);\n"
    "                  positions are divided by it\n"
    "  -t seconds      time from one pose to the next when sampling the animations\n"
    "                  (default 0.1667: the viewer's 5 slerp steps at 30 steps a second)\n"
    "  --help          this text\n"
    "  --version       the version\n";

static const CliTool tool = {"talvo_import", usage_text, true};

// A number above 0 (the smallest positive double is the range's lower end)
// up to 1e9.
static double number_argument(int argc, char **argv, int i, const char *what)
{
    if (i + 1 >= argc) cli_usage_error(tool, "%s needs a value", argv[i]);
    double value;
    // what is itself the format string, so it must hold exactly one %s, for the rejected argument.
    // value has no initial value and is only fit to return after OPTION_OK.
    if (option_real(argv[i + 1], DBL_TRUE_MIN, 1e9, &value) != OPTION_OK) cli_usage_error(tool, what, argv[i + 1]);
    return value;
}

// The scale's range is the exporter's: a number above 0 outside it
// (infinity too) names it.
static double scale_argument(int argc, char **argv, int i)
{
    if (i + 1 >= argc) cli_usage_error(tool, "%s needs a value", argv[i]);
    double value = 0;
    OptionStatus status = option_real(argv[i + 1], GLTF_SCALE_MIN, GLTF_SCALE_MAX, &value);
    // Zero and negative numbers fail this test and get the plainer message below; value starts at
    // 0 so that it can be tested whatever the status.
    if (status == OPTION_OUT_OF_RANGE && value > 0)
        cli_usage_error(tool, "--scale needs a factor from %g to %g, not %s", GLTF_SCALE_MIN, GLTF_SCALE_MAX,
                        argv[i + 1]);
    if (status != OPTION_OK) cli_usage_error(tool, "--scale needs a factor above 0, not %s", argv[i + 1]);
    return value;
}

int main(int argc, char **argv)
{
    cli_memory_guard();
    const char *model_path = nullptr, *bed_path = nullptr;
    // The defaults leave both budgets at -1, so here neither the error measurement nor the
    // animation work is limited.
    ImportOptions options;
    bool options_done = false; // after "--" every argument is a file
    for (int i = 1; i < argc; i++) {
        if (!options_done && !strcmp(argv[i], "--")) {
            options_done = true;
            continue;
        }
        // A lone "-" counts as a file name, as does an empty argument; only a dash with something
        // after it is an option.
        if (options_done || argv[i][0] != '-' || !argv[i][1]) {
            if (!model_path) model_path = argv[i];
            else if (!bed_path) bed_path = argv[i];
            else cli_usage_error(tool, "one argument too many: %s", argv[i]);
            continue;
        }
        if (cli_info_option(tool, argv[i])) return 0;
        if (!strcmp(argv[i], "--scale")) {
            options.scale = scale_argument(argc, argv, i);
            // Steps over the value, which would otherwise be taken for a file name in the next
            // round.
            i++;
        } else if (!strcmp(argv[i], "-t")) {
            options.pose_seconds = number_argument(argc, argv, i, "-t needs a time in seconds above 0, not %s");
            // number_argument lets through up to 1e9, so the tighter limit is tested here, before
            // i moves on, while argv[i + 1] is still the value.
            if (options.pose_seconds > 3600)
                cli_usage_error(tool, "-t needs a time in seconds up to 3600, not %s", argv[i + 1]);
            i++;
        } else {
            cli_usage_error(tool, "unknown option %s", argv[i]);
        }
    }
    if (!model_path) cli_usage_error(tool, "missing the model (.gltf or .glb) and the description to write (.bed)");
    if (!bed_path) cli_usage_error(tool, "missing the description to write (out/name.bed)");

    ImportResult result;
    Refusal failure;
    // The || keeps import_write from running after a failed import; whichever step fails has
    // filled failure.
    if (!import_gltf_file(model_path, options, &result, &failure) || !import_write(result, bed_path, &failure))
        cli_refuse(tool, failure);
    import_report_print(result, bed_path, stdout);
    return 0;
}
