// Whole characters: two loaded side by side, each with its own motions; the
// default motion of a description; paths that are not regular files.
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "lib/character.h"
#include "tests/character_files.h"
#include "tests/report.h"

// Every angle byte of every motion read, so that a list freed or shared by
// mistake shows under AddressSanitizer.
static int angle_sum(const Motn *head)
{
    int sum = 0;
    for (const Motn *m = head->next; m; m = m->next)
        for (int i = 0; i < 3 * m->motn.LimbCount * m->motn.PoseCount; i++) sum += m->AngleList[i];
    return sum;
}

TEST(Character, TwoInOneProcessKeepTheirOwnMotions)
{
    const std::string a_bed = character_bed("a", {"A_FIRST", "A_SECOND"});
    const std::string b_bed = character_bed("b", {"B_ONLY"});
    const std::vector<std::string> a_names = {"A_SECOND", "A_FIRST"}, b_names = {"B_ONLY"};
    // A_FIRST turns by 0 and 8, A_SECOND by 16 and 24; B_ONLY by 0 and 8.
    const int a_sum = 48, b_sum = 8;
    struct Order {
        bool a_first_loaded, a_first_freed;
    } orders[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Order &o : orders) {
        SCOPED_TRACE(std::string(o.a_first_loaded ? "a loaded first" : "b loaded first") +
                     (o.a_first_freed ? ", a freed first" : ", b freed first"));
        Character *a = nullptr, *b = nullptr;
        if (o.a_first_loaded) a = character_load(a_bed.c_str());
        b = character_load(b_bed.c_str());
        if (!o.a_first_loaded) a = character_load(a_bed.c_str());
        EXPECT_EQ(motion_names(a->motions), a_names);
        EXPECT_EQ(motion_names(b->motions), b_names);
        EXPECT_EQ(motn_lookup(a->motions, "B_ONLY"), nullptr);
        EXPECT_EQ(motn_lookup(b->motions, "A_FIRST"), nullptr);
        EXPECT_EQ(motn_find(a->motions, "A_FIRST"), a->motions->next->next);
        EXPECT_EQ(motn_find(b->motions, "B_ONLY"), b->motions->next);

        Character *kept = o.a_first_freed ? b : a;
        character_free(o.a_first_freed ? a : b);
        EXPECT_EQ(motion_names(kept->motions), kept == a ? a_names : b_names);
        EXPECT_EQ(angle_sum(kept->motions), kept == a ? a_sum : b_sum);
        motn_start_pose(kept->motions->next, kept->pose, 1);
        character_free(kept);
    }
}

TEST(Motn, NamesAreComparedWithinTheirField)
{
    Motn m = {};
    memset(m.motn.Name, 'x', sizeof m.motn.Name); // 77 bytes, no terminator
    const std::string full(77, 'x');
    struct Case {
        std::string name;
        bool same;
    } cases[] = {{full, true}, {full.substr(0, 76), false}, {full + "x", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(motn_name_is(&m, c.name.c_str()), c.same);
    }
    strcpy(m.motn.Name, "WAVE");
    EXPECT_TRUE(motn_name_is(&m, "WAVE"));
    EXPECT_FALSE(motn_name_is(&m, "WAV"));
    EXPECT_FALSE(motn_name_is(&m, "WAVES"));
}

// The default description, named exactly kep.bed, starts with STAND_2
// whatever was asked; any other path, that file in a folder too, with the
// motion asked for.
TEST(Motn, DefaultMotionOfADescription)
{
    struct Case {
        const char *path, *requested, *chosen;
    } cases[] = {
        {"kep.bed", "root", "STAND_2"}, {"kep.bed", "WAVE", "STAND_2"}, {"./kep.bed", "root", "root"},
        {"c/kep.bed", "WAVE", "WAVE"},  {"c/kep.bed", "root", "root"},  {"other.bed", "JUMP", "JUMP"},
        {"kep.bed.old", "root", "root"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.requested);
        EXPECT_STREQ(motn_default_name(c.path, c.requested), c.chosen);
    }
}

// Paths that open but are no file to read, named as the description and as
// each data file: refused at once. The alarm only ends a hang; the refusal
// comes long before it.
TEST(Character, PathsThatAreNotRegularFilesAreRefused)
{
    const std::string dir = fixture_dir();
    character_files("ok", {"WAVE"});
    const std::string fifo = dir + "fifo", folder = dir + "folder", zero = dir + "zero", sock = dir + "sock";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof address.sun_path);
    strcpy(address.sun_path, sock.c_str());
    ASSERT_EQ(bind(listener, (sockaddr *)&address, sizeof address), 0);

    const char *names[] = {"fifo", "folder", "zero", "sock"};
    const char *files[] = {"ok_real.iff", "ok_skin.iff", "ok_skel.iff", "ok_motn.iff"};
    for (const char *name : names) {
        const std::string path = dir + name;
        const bool socket_file = strcmp(name, "sock") == 0;
        auto refusal = [&](const char *source, const char *function) {
            return fatal_line(source, function, socket_file ? "!fp" : "!regular",
                              socket_file ? "can't open " + path : path + " is not a regular file");
        };
        SCOPED_TRACE(name);
        EXPECT_FATAL((alarm(60), character_load(path.c_str())), refusal("lib/bed.cpp", "bed_init"));
        for (int k = 0; k < 4; k++) {
            std::string named[4] = {"ok_real.iff", "ok_skin.iff", "ok_skel.iff", "ok_motn.iff"};
            named[k] = name;
            SCOPED_TRACE(files[k]);
            const char *bed = fixture_text("special.bed", bed_text(named[0], named[1], named[2], named[3]));
            EXPECT_FATAL((alarm(60), character_load(bed)), refusal("lib/strm.cpp", "stream_init"));
        }
    }
    close(listener);
}
