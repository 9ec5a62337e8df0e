// The inspector, run as users run it: trees and summaries of sound files,
// and on damaged ones the tree up to the damage and the viewer's own report.
#include <string.h>

#include <functional>

#include "lib/motn.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"
#include "tests/export/fixture_character.h"
#include "tests/fixture.h"

namespace {

// Runs the inspector as a command line and hands back its exit status, stdout and stderr. The
// arguments go in unquoted as one string, several files parted by spaces, so a path with a space
// in it would be split.
CommandRun inspect(const std::string &args)
{
    return command_run(std::string(TALVO_INSPECT) + " " + args);
}

} // namespace

// Two files on one command line, with the whole of stdout compared as one string: the order of the
// files, the blank line between them and the width of each column all count.
TEST(Inspect, SkinAndSkeletonTreesAndSummaries)
{
    fixture_character("tree");
    std::string skin = fixture_dir() + "tree_skin.iff", skel = fixture_dir() + "tree_skel.iff";
    CommandRun run = inspect(skin + " " + skel);
    ASSERT_EQ(run.status, 0) << run.err;
    // The sizes follow from the fixture. LINK holds 12 vertices at 2 bytes each, 24; its FORM
    // counts 4 bytes of type, 8 of chunk header and those 24, 36; the file adds the FORM's own 8,
    // 44. LIMB is 4 limbs of 39 bytes, 156, and starts at 22 because VERS at 12 takes 8 bytes of
    // header and 2 of data.
    EXPECT_EQ(run.out, skin + ": 44 bytes\n"
                              "  offset     size  chunk\n"
                              "       0       36  FORM SKIN\n"
                              "      12       24    LINK\n"
                              "skin: 12 vertices bound\n"
                              "  limb 0: 3 vertices\n"
                              "  limb 1: 3 vertices\n"
                              "  limb 2: 3 vertices\n"
                              "  limb 3: 3 vertices\n"
                              "\n" +
                           skel + ": 186 bytes\n"
                                  "  offset     size  chunk\n"
                                  "       0      178  FORM SKEL\n"
                                  "      12        2    VERS\n"
                                  "      22      156    LIMB\n"
                                  "skeleton: 4 limbs\n"
                                  "  limb 0 root pose (0, 0, 0)\n"
                                  "    limb 1 length 10 offset (0, 0, 0) rest (0, 0, 0) pose (10, 20, 30)\n"
                                  "      limb 2 length 6 offset (1, 0, 0) rest (0, 0, 64) pose (0, 0, 0)\n"
                                  "    limb 3 length 8 offset (0, 0, 0) rest (100, 0, 40) pose (0, 0, 0)\n");
}

// Given a description instead of single files, the inspector follows it to the four files it
// names. The output is checked by pieces here, not as a whole as above.
TEST(Inspect, DescriptionShowsEveryFileInLoadingOrderAndTheBinding)
{
    std::string bed = fixture_character("desc");
    CommandRun run = inspect(bed);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string &out = run.out;
    std::string dir = fixture_dir();
    // The four paths, then each file's tree in the order the viewer loads them.
    size_t header = out.find(bed + ": character description\n  SKIN " + dir + "desc_skin.iff\n  SKEL " + dir +
                             "desc_skel.iff\n  MOTN " + dir + "desc_motn.iff\n  REAL " + dir + "desc_real.iff\n");
    // The first place each form's row appears in the output; comparing these positions gives the
    // order in which the trees were printed.
    size_t skin = out.find("FORM SKIN"), skel = out.find("FORM SKEL"), motn = out.find("FORM MOTN"),
           real = out.find("FORM REAL");
    EXPECT_EQ(header, 0u) << out;
    EXPECT_TRUE(skin < skel && skel < motn && motn < real) << out;
    // Nested forms indent; an odd-sized chunk shows its pad byte.
    for (const char *line : {"  FORM APPR\n", "    FORM POLY\n", "      VERT\n", "      FORM TXMS\n",
                             "        TXMA  +pad\n", "    MOTN  +pad\n", "    PRLE", "    POSE\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The strings of the motions entry have no commas between them, so they join into one, and the
    // four motions must follow the heading directly and in this order. The other entries may stand
    // anywhere. The last line's 3 of 5 is 2 triangle maps and 1 quad map over 3 triangle and 2
    // quad faces.
    for (const char *line :
         {"shape \"fixture\": 12 vertices, 2 line faces, 3 triangle faces, 2 quad faces\n",
          "  2 triangle maps, 1 quad maps, 2 textures\n", "  bounds (-4, -6, -3) to (5, 11, 3)\n",
          "  texture 0 \"body\" 4 x 2\n", "  texture 1 \"mask\" 2 x 2\n",
          "motions: 4, in the viewer's order (the last in the file first)\n"
          "  \"still\" 4 limbs, 0 poses\n  \"short\" 3 limbs, 3 poses\n  \"wave\" 4 limbs, 2 poses\n"
          "  \"walk\" 4 limbs, 3 poses\n",
          "\ncharacter: 12 vertices bound to 4 limbs; 3 of 5 triangle and quad faces textured\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The POSE notice of the motion reader, as in the viewer.
    EXPECT_NE(run.err.find("wave motion is POSE, telescopic motion will be discarded"), std::string::npos) << run.err;
}

// A damaged file: the tree stops at the damage, then the viewer's own report
// for that file ends the inspector with status 2.
TEST(Inspect, DamagedFilesShowTreeToTheDamageAndTheViewersReport)
{
    // The undamaged files, read back as bytes; each case below spoils a copy, so no damage carries
    // over to another case.
    fixture_character("sound");
    std::string dir = fixture_dir();
    Bytes skin = file_bytes_of(dir + "sound_skin.iff");
    Bytes skel = file_bytes_of(dir + "sound_skel.iff");
    Bytes real = file_bytes_of(dir + "sound_real.iff");
    Bytes motn = file_bytes_of(dir + "sound_motn.iff");

    // LIMB's data starts at 30 and needs 156 bytes, up to 186; cut at 60, the file is 126 bytes
    // short, the number the report must give.
    Bytes truncated_skel(skel.begin(), skel.begin() + 60);
    Bytes long_link = skin;
    // Chunk sizes are big-endian: LINK's header starts at 12, its size fills bytes 16 to 19, and
    // 19 is the lowest.
    long_link[19] = 26; // LINK says 26 bytes where 24 are left
    Bytes unknown = skel;
    // Only the chunk's name changes, so the layout still holds together: the tree runs on through
    // LIMB, and the refusal comes from the loader.
    memcpy(&unknown[12], "VERZ", 4);
    Bytes not_form = real;
    memcpy(&not_form[0], "FROM", 4);
    Bytes overrun = skel;
    // The file grows by the same 8 bytes as LIMB, so LIMB ends exactly at the end of the file.
    // Without them the report would name the end of the file instead of FORM SKEL.
    overrun.resize(skel.size() + 8, 0);
    overrun[29] = 156 + 8; // LIMB reaching into bytes after its FORM
    // Byte 58 is the second lowest of VERT's size, so 0x10 there adds 4096 to the 144 bytes of 12
    // vertices: 4240. The data would run from 60 to 4300 in a file of 470 bytes, 3830 too far.
    Bytes deep = real;
    // The VERT chunk (at 52) reaching beyond its POLY form.
    deep[58] = 0x10;

    struct Case {
        const char *name;
        Bytes bytes;
        // The viewer's loader for this type of file, whose stderr the inspector's must equal.
        std::function<void(const char *)> viewer_load;
        std::vector<std::string> tree; // lines the output must end with, in order
    } cases[] = {
        {"truncated_skel.iff", truncated_skel, [](const char *p) { skel_init(p); },
         {"      22      156    LIMB\n", "damaged at offset 22: LIMB runs 126 bytes past the end of the file\n"}},
        {"long_link.iff", long_link, [](const char *p) { skin_init(p); },
         {"      12       26    LINK\n", "damaged at offset 12: LINK runs 2 bytes past the end of the file\n"}},
        {"unknown.iff", unknown, [](const char *p) { skel_init(p); }, {"      12        2    VERZ\n", "      22      156    LIMB\n"}},
        {"not_form.iff", not_form, [](const char *p) { real_init(p); },
         {"  offset     size  chunk\n", "damaged at offset 0: the file begins with FROM, not FORM\n"}},
        {"overrun.iff", overrun, [](const char *p) { skel_init(p); },
         {"      22      164    LIMB\n", "damaged at offset 22: LIMB runs 8 bytes past the end of FORM SKEL\n"}},
        {"deep.iff", deep, [](const char *p) { real_init(p); },
         {"      40      422      FORM POLY\n", "      52     4240        VERT\n",
          "damaged at offset 52: VERT runs 3830 bytes past the end of the file\n"}},
    };
    // Both programs get the same path, so a report that names the file can still match word for
    // word.
    for (const Case &c : cases) {
        const char *path = fixture_file(c.name, c.bytes);
        CommandRun run = inspect(path);
        // The loader is expected to end with status 2, so it runs through child_run and the test
        // can go on to the next case.
        CommandRun viewer = child_run([&] { c.viewer_load(path); });
        EXPECT_EQ(viewer.status, 2) << c.name;
        EXPECT_EQ(run.status, 2) << c.name << "\n" << run.out << run.err;
        EXPECT_EQ(run.err, viewer.err) << c.name;
        // Matches backwards from the end of stdout: each expected line must end where the one
        // after it begins. Nothing may follow the last, so a summary printed after the damage
        // fails the case. The size check comes first because at is unsigned and would wrap below
        // zero.
        size_t at = run.out.size();
        for (auto line = c.tree.rbegin(); line != c.tree.rend(); ++line) {
            ASSERT_GE(at, line->size()) << c.name << "\n" << run.out;
            EXPECT_EQ(run.out.substr(at - line->size(), line->size()), *line) << c.name << "\n" << run.out;
            at -= line->size();
        }
    }
}

// The file put in the wrong slot is undamaged, so the complaint has to come from the check of the
// form's type and not from the chunk walk.
TEST(Inspect, FileOfAnotherTypeInADescriptionSlotGetsTheViewersReport)
{
    fixture_character("slot");
    std::string dir = fixture_dir();
    // The skeleton named where the skin belongs.
    const char *bed = fixture_text("slot_swap.bed", bed_text("slot_real.iff", "slot_skel.iff", "slot_skel.iff",
                                                             "slot_motn.iff"));
    CommandRun run = inspect(bed);
    // The skeleton handed straight to the skin loader gives the text to match, with the path
    // spelled in full from the fixture folder.
    CommandRun viewer = child_run([&] { skin_init((dir + "slot_skel.iff").c_str()); });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, viewer.err);
    EXPECT_NE(run.err.find("name != SKIN"), std::string::npos) << run.err;
}

TEST(Inspect, UnknownFormTypeAndUsage)
{
    // A well-formed file of a type the inspector has no summary for: the tree is still printed,
    // and only then does it fail with status 2. Three bytes of data are odd, hence the pad mark.
    IffWriter w;
    iffw_form_begin(&w, "ABCD");
    iffw_chunk(&w, "DATA", "xyz", 3);
    iffw_form_end(&w);
    const char *path = fixture_file("abcd.iff", w.out);
    CommandRun run = inspect(path);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("      12        3    DATA  +pad\n"), std::string::npos) << run.out;
    // The searches leave out what is printed after "stream ", so that part may vary from run to
    // run.
    EXPECT_NE(run.err.find(": unknown form type ABCD, stream "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("current chunk chain FORM \n"), std::string::npos) << run.err;

    // A type with control bytes is escaped, so it cannot drive the terminal.
    IffWriter e;
    // The type is still four bytes: A, the escape byte, [ and m. The hex escape ends at the
    // bracket, which is no hex digit.
    iffw_form_begin(&e, "A\x1b[m");
    iffw_form_end(&e);
    CommandRun escaped = inspect(fixture_file("escape.iff", e.out));
    EXPECT_EQ(escaped.status, 2);
    EXPECT_NE(escaped.err.find(": unknown form type A\\x1b[m, stream "), std::string::npos) << escaped.err;

    // No file at all counts as a failure too: status 2, with the usage on stderr.
    CommandRun usage = inspect("");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("usage: talvo_inspect file..."), std::string::npos);
}

// The demo character's files, tree and summary, against the expected text
// (with the demo folder written as DEMO).
TEST(Inspect, DemoCharacterTreeAndSummary)
{
    std::string bed = TALVO_DEMO_BED;
    // Cutting off just the file name keeps the final slash, which DEMO/ then replaces along with
    // the folder.
    std::string dir = bed.substr(0, bed.size() - strlen("kep.bed"));
    CommandRun run = inspect(bed);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string out = run.out;
    // The folder depends on where the tree was built, so it is replaced wherever it occurs before
    // the comparison.
    for (size_t at; (at = out.find(dir)) != std::string::npos;) out.replace(at, dir.size(), "DEMO/");
    std::string expected = file_text(TALVO_INSPECT_DEMO);
    // Written on a mismatch only, with the folder already replaced, so it can be compared directly
    // with the expected file.
    if (out != expected) write_text(fixture_dir() + "inspect_demo.txt", out);
    EXPECT_EQ(out, expected) << "the output is in " << fixture_dir() << "inspect_demo.txt";
}
