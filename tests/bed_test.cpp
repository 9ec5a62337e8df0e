// Character description: entry lines, the directory prefix, and the reports
// for a missing file or entry.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/bed.h"
#include "tests/fixture.h"
#include "tests/report.h"

// Writes small descriptions to disk, loads them with bed_init and compares the four resulting
// paths, or the fatal report, with what is expected. The tests are tables of cases, with
// SCOPED_TRACE naming the case that failed. This string supplies every entry but REAL, so a case
// appended to it varies that one alone.
static const char *others = "SKIN = skin.iff\nSKEL = skel.iff\nMOTN = motn.iff\n";

TEST(Description, WriterFileReadsBack)
{
    Bed *bed = bed_init(fixture_text("kep.bed", bed_text("r.iff", "s.iff", "k.iff", "m.iff")));
    std::string dir = fixture_dir();
    EXPECT_EQ(bed->real, dir + "r.iff");
    EXPECT_EQ(bed->skin, dir + "s.iff");
    EXPECT_EQ(bed->skel, dir + "k.iff");
    EXPECT_EQ(bed->motn, dir + "m.iff");
    bed_free(bed);
}

TEST(Description, EntryLines)
{
    // Longer than one piece of 255 characters: after the 7 of "REAL = " there is room for 248 v's,
    // and the other 152 fall into a next piece that holds no entry.
    std::string long_value(400, 'v');
    struct Case {
        const char *name;
        std::string text;
        std::string real;
    } cases[] = {
        {"no-blanks", "REAL=body.iff\n", "body.iff"},
        {"many-blanks", "REAL   =  \t body.iff\n", "body.iff"},
        {"further-word", "REAL = body.iff extra\n", "body.iff"},
        {"crlf", "REAL = body.iff\r\n", "body.iff"},
        {"comment", "REAL = body.iff;comment\n; REAL = commented.iff\n", "body.iff"},
        {"last-wins-without-line-end", "REAL = first.iff\nREAL = body.iff", "body.iff"},
        {"ignored", "REAL = body.iff\n REAL = indented.iff\nreal = lower.iff\nREAL =\nREALISM = x\n", "body.iff"},
        // Lines are read in pieces of 255 characters, each taken as a line.
        {"second-piece", std::string(255, 'x') + "REAL = body.iff\n", "body.iff"},
        {"value-fills-the-piece", "REAL = " + long_value + "\n", std::string(248, 'v')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bed *bed = bed_init(fixture_text(std::string("entry-") + c.name, others + c.text));
        EXPECT_EQ(bed->real, fixture_dir() + c.real);
        // SKIN is checked too, so that an odd REAL line cannot disturb an entry read before it.
        EXPECT_EQ(bed->skin, fixture_dir() + "skin.iff");
        bed_free(bed);
    }
}

TEST(Description, PrefixIsTheDirectoryUpToTheRightmostSeparator)
{
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // The cases use relative paths, since the prefix is taken from the path as it was given; they
    // resolve only from inside the fixture folder.
    ASSERT_EQ(chdir(fixture_dir().c_str()), 0);
    mkdir("chars", 0777);
    mkdir("a", 0777);
    // One folder whose name contains a backslash, which is an ordinary character to the file
    // system here but a separator to bed_init. In the same way d\kep.bed is a single file name,
    // yet the expected prefix runs through d\.
    mkdir("a/b\\c", 0777);
    struct Case {
        const char *path;
        const char *text;
        const char *real;
    } cases[] = {
        {"chars/kep.bed", "REAL = body.iff\n", "chars/body.iff"},
        {"kep-here.bed", "REAL = body.iff\n", "body.iff"},
        {"a/b\\c/d\\kep.bed", "REAL = body.iff\n", "a/b\\c/d\\body.iff"},
        {"a/b\\kep.bed", "REAL = body.iff\n", "a/b\\body.iff"},
        // The first character is not looked at: a path whose only separator
        // stands there has no prefix.
        {"\\kep.bed", "REAL = body.iff\n", "body.iff"},
        {"chars/abs.bed", "REAL = /abs/body.iff\n", "chars//abs/body.iff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(write_text(c.path, std::string(others) + c.text));
        Bed *bed = bed_init(c.path);
        // The prefix goes in front of any value, even one that starts with a slash: chars/ and
        // /abs/body.iff give chars//abs/body.iff.
        EXPECT_STREQ(bed->real, c.real);
        bed_free(bed);
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(Description, Failures)
{
    // The expected line includes the failed condition as spelled in lib/bed.cpp, so renaming fp or
    // a Bed field there means changing the strings here.
    EXPECT_FATAL(bed_init("/nonexistent/kep.bed"),
                 fatal_line("lib/bed.cpp", "bed_init", "!fp", "can't open /nonexistent/kep.bed"));
    // With several entries missing only one is reported: SKIN for an empty file, and SKIN again
    // when REAL is missing as well. The last three cases each leave out a single entry.
    struct Case {
        const char *name;
        const char *text;
        const char *condition;
        const char *key;
    } cases[] = {
        {"empty.bed", "", "!bed->skin", "SKIN"},
        {"comments.bed", "; SKIN = skin.iff\n;\n", "!bed->skin", "SKIN"},
        {"no-skin-no-real.bed", "SKEL = k\nMOTN = m\n", "!bed->skin", "SKIN"},
        {"no-real.bed", "SKIN = s\nSKEL = k\nMOTN = m\n", "!bed->real", "REAL"},
        {"no-skel.bed", "SKIN = s\nREAL = r\nMOTN = m\n", "!bed->skel", "SKEL"},
        {"no-motn.bed", "SKIN = s\nREAL = r\nSKEL = k\n", "!bed->motn", "MOTN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *path = fixture_text(c.name, c.text);
        // The message ends with the path handed to bed_init, so the file's path is kept for
        // building the expected text.
        EXPECT_FATAL(bed_init(path), fatal_line("lib/bed.cpp", "bed_init", c.condition,
                                                std::string("no ") + c.key + " found in " + path));
    }
}
