// Loads a program survives: a damaged character gives its report back as
// text and leaves nothing allocated (this executable runs under
// LeakSanitizer), the next load comes back whole, and loads on two threads
// at once keep to themselves.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "lib/character.h"
#include "lib/diag.h"
#include "tests/character_files.h"
#include "tests/report.h"

namespace {

// What character_load prints for path when it fails, from a child process
// that ends without the leak check (the report's exit leaves everything).
CommandRun viewer_report(const std::string &path)
{
    return child_run([&] {
        diag_exit_hook = [](int status) { _exit(status); };
        character_load(path.c_str());
    });
}

// The deformed vertices, as the viewer first draws them.
std::vector<float> vertices(const Character *c)
{
    const float *v = &c->pose->VertexList[0].x;
    return std::vector<float>(v, v + 3 * c->retr->real->VertexCount);
}

// A damaged character: its description's path, and what its report shows.
struct Damaged {
    const char *name;
    std::string bed;
    const char *report; // a part of the report
};

std::vector<Damaged> damaged_characters()
{
    std::vector<Damaged> out;
    const std::string dir = fixture_dir();

    character_files("noskin", {"WAVE"});
    out.push_back({"description without SKIN",
                   fixture_text("noskin.bed", "REAL = noskin_real.iff\nSKEL = noskin_skel.iff\n"
                                              "MOTN = noskin_motn.iff\n"),
                   "[bed_init]: !bed->skin, no SKIN found in "});

    // The shape is read last: everything else is loaded when it fails.
    Bytes real = real_file([] {
        ShapeRecords shape;
        shape.vertices = {{0, 0, 0}};
        return shape;
    }());
    memcpy(&real[find_tag(real, "VERT")], "VERX", 4);
    out.push_back({"unknown chunk in the shape", character_bed("badreal", {"WAVE", "JUMP"}, &real),
                   "unknown chunk VERX, stream "});

    mkdir((dir + "folder").c_str(), 0700);
    out.push_back({"skeleton file that is a folder",
                   fixture_text("folder.bed", bed_text("noskin_real.iff", "noskin_skin.iff", "folder",
                                                       "noskin_motn.iff")),
                   "[stream_init]: !regular, "});

    std::string bed = character_bed("cut", {"WAVE", "JUMP"});
    Bytes motions = motn_file({motion_record("WAVE", 2, 2), motion_record("JUMP", 2, 2)});
    motions.resize(motions.size() - 9);
    fixture_file("cut_motn.iff", motions);
    out.push_back({"motion file cut short", bed, "attempt to read past the end of stream "});

    // Every file reads; the binding of the last vertex fails.
    bed = character_bed("bind", {"WAVE"});
    fixture_file("bind_skin.iff", skin_file({0, 0, 0, 1, 1, 1, 5}));
    out.push_back({"skin naming a limb the skeleton lacks", bed, "[skel_process]: "});
    return out;
}

} // namespace

TEST(TryLoad, DamagedCharacterThenAGoodOne)
{
    const std::string good = character_bed("good", {"WAVE", "JUMP"});
    Character *reference = character_load(good.c_str());
    for (const Damaged &d : damaged_characters()) {
        SCOPED_TRACE(d.name);
        CommandRun printed = viewer_report(d.bed);
        EXPECT_EQ(printed.status, 2);
        EXPECT_NE(printed.err.find(d.report), std::string::npos) << printed.err;

        char report[4096] = "unchanged";
        EXPECT_EQ(character_try_load(d.bed.c_str(), report, sizeof report), nullptr);
        EXPECT_EQ(std::string(report), printed.err);

        Character *c = character_try_load(good.c_str(), report, sizeof report);
        ASSERT_NE(c, nullptr) << report;
        EXPECT_STREQ(report, "");
        EXPECT_EQ(motion_names(c->motions), (std::vector<std::string>{"JUMP", "WAVE"}));
        EXPECT_EQ(vertices(c), vertices(reference));
        character_free(c);
    }
    character_free(reference);
}

TEST(TryLoad, ReportIsCutToItsBuffer)
{
    const std::string bed = damaged_characters()[0].bed;
    const std::string printed = viewer_report(bed).err;
    char report[17];
    memset(report, 'x', sizeof report);
    EXPECT_EQ(character_try_load(bed.c_str(), report, sizeof report), nullptr);
    EXPECT_EQ(std::string(report), printed.substr(0, 16));
    EXPECT_EQ(character_try_load(bed.c_str(), nullptr, 0), nullptr);
}

// One thread loads damaged characters while another loads a good one: each
// gets its own outcome and its own report.
TEST(TryLoad, TwoThreadsAtOnce)
{
    const std::vector<Damaged> damaged = damaged_characters();
    const std::string good = character_bed("good2", {"WAVE", "JUMP"});
    Character *reference = character_load(good.c_str());
    const std::vector<float> expected = vertices(reference);
    std::vector<std::string> printed;
    for (const Damaged &d : damaged) printed.push_back(viewer_report(d.bed).err);

    const int rounds = 40;
    int bad_reports_right = 0, good_loads_right = 0;
    std::thread bad([&] {
        char report[4096];
        for (int i = 0; i < rounds; i++) {
            size_t k = (size_t)i % damaged.size();
            Character *c = character_try_load(damaged[k].bed.c_str(), report, sizeof report);
            bad_reports_right += !c && report == printed[k];
        }
    });
    std::thread fine([&] {
        char report[4096];
        for (int i = 0; i < rounds; i++) {
            Character *c = character_try_load(good.c_str(), report, sizeof report);
            good_loads_right += c && !report[0] && vertices(c) == expected && c->motions->next;
            character_free(c);
        }
    });
    bad.join();
    fine.join();
    EXPECT_EQ(bad_reports_right, rounds);
    EXPECT_EQ(good_loads_right, rounds);
    character_free(reference);
}
