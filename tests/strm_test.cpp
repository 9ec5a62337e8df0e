// Memory stream and chunk reader: loading, bounded reads and seeks, the
// primitive reads and the chain report.
#include <string.h>
#include <unistd.h>

#include "iff/iff.h"
#include "lib/strm.h"
#include "tests/fixture.h"
#include "tests/report.h"

// Writes the bytes to a fixture file and loads it. The name given here ends the path that the
// expected reports quote, so each test picks its own.
static IffStream *open_bytes(const std::string &name, const Bytes &bytes)
{
    return stream_init(fixture_file(name, bytes));
}

TEST(Stream, OddLengthGainsAZeroByte)
{
    // Five bytes load as six: the length is rounded up to even and the added byte, b[5], reads as
    // zero.
    IffStream *s = open_bytes("five", {1, 2, 3, 4, 5});
    EXPECT_EQ(s->handle->size, 6);
    uint8_t b[6];
    s->read(s->handle, b, 6);
    EXPECT_EQ(b[5], 0);
    // The last argument picks the origin: 0 is the start, 1 the current position, 2 the end.
    // Offset 6 equals the size and is still a legal position; only going beyond it is refused.
    s->seek(s->handle, 6, 0);
    EXPECT_EQ(s->tell(s->handle), 6);
    s->seek(s->handle, 0, 2);
    EXPECT_EQ(s->tell(s->handle), 6);
    EXPECT_EQ(s->read(s->handle, b, 0), 0); // nothing at the end is fine
    // The report gives the position the read would have ended at: 6 + 1 = 7.
    EXPECT_FATAL(s->read(s->handle, b, 1),
                 "^lib/strm.cpp\\([0-9]+\\)\\[dear\\]: stream->offset \\+ size > stream->size, attempt to read past "
                 "the end of stream 7 .*/five\nsystem message: ");
    // From the end the offset counts backwards and is subtracted from the size: 6 - 2 = 4. This
    // differs from fseek, where a positive offset from SEEK_END goes past the end.
    s->seek(s->handle, 2, 2);
    EXPECT_EQ(s->tell(s->handle), 4);
}

TEST(Stream, EvenLengthIsKept)
{
    // Four bytes are already even, so no byte is added.
    EXPECT_EQ(open_bytes("four", {1, 2, 3, 4})->handle->size, 4);
}

TEST(Stream, LoadFailures)
{
    EXPECT_FATAL(stream_init(fixture_file("empty", {})),
                 "^lib/strm.cpp\\([0-9]+\\)\\[stream_init\\]: !stream->size, .*/empty is empty\nsystem message: ");
    // Only this case pins the system text, since the failed open sets errno. The other patterns
    // stop after "system message: " and accept whatever follows.
    EXPECT_FATAL(stream_init("/nonexistent/file"),
                 "^lib/strm.cpp\\([0-9]+\\)\\[stream_init\\]: !fp, can't open /nonexistent/file\nsystem message: No "
                 "such file or directory\n");
    // A directory or a device opens, but has no length to load.
    for (const std::string &path : {fixture_dir(), std::string("/dev/null")}) {
        // Names the path in a failure, as both rounds share the same assertion line.
        SCOPED_TRACE(path);
        EXPECT_FATAL(stream_init(path.c_str()), "^lib/strm.cpp\\([0-9]+\\)\\[stream_init\\]: !regular, " +
                                                    regex_quote(path) + " is not a regular file\nsystem message: ");
    }
}

TEST(Stream, RefusedSeeksAndReads)
{
    IffStream *s = open_bytes("six", {1, 2, 3, 4, 5, 6});
    uint8_t b[4];
    // An unknown origin is refused whatever the offset; 1 would be in range from the start.
    EXPECT_FATAL(s->seek(s->handle, 1, 3), "\\[seek\\]: kind, bogus 3 seek\\(1\\) method called\n");
    EXPECT_FATAL(s->seek(s->handle, 7, 0), "\\[seek\\]: offset > stream->size, attempt to seek past the end of stream 7 ");
    // Counted from the current position, which is still 0 because the refused seeks before it
    // moved nothing: 0 - 1 gives the -1 in the report.
    EXPECT_FATAL(s->seek(s->handle, -1, 1), "\\[seek\\]: offset < 0, attempt to seek before the start of stream -1 ");
    // Counted back from the end, 6 - 7 = -1, so too large an offset here trips the check for the
    // start, not the one for the end.
    EXPECT_FATAL(s->seek(s->handle, 7, 2), "\\[seek\\]: offset < 0, ");
    EXPECT_FATAL(s->read(s->handle, b, -1), "\\[dear\\]: size < 0, attempt to read a negative length -1 ");
    // A length near the 32-bit limit must not wrap the bound check.
    EXPECT_FATAL(s->read(s->handle, b, 0x7fffffff), "\\[dear\\]: stream->offset \\+ size > stream->size, ");
}

TEST(Iff, PrimitiveReadsAndPad)
{
    // The chunk length is stored high byte first, 0 0 1 2 being 258, while shorts are stored low
    // byte first, so 0x02 0x01 is 258 too. The trailing bytes leave room for the skip and the pad.
    IffStream *s = open_bytes("prims", {'F', 'O', 'R', 'M', 0, 0, 1, 2, 0x02, 0x01, 0xFF, 0xFF, 'X', 0, 0, 0});
    IffForm *form = iff_init(s);
    EXPECT_EQ(form->tag, iff_tag("FORM"));
    EXPECT_EQ(form->size, 258);
    EXPECT_EQ(iff_read_short(form), 258);
    // Two 0xFF bytes give -1, so shorts are sign-extended rather than read as 65535.
    EXPECT_EQ(iff_read_short(form), -1);
    iff_pad(form); // even position: nothing
    // Eight bytes of header and two shorts of two bytes each. The size is still 258 below, so
    // reading shorts does not count it down.
    EXPECT_EQ(s->tell(s->handle), 12);
    EXPECT_EQ(form->size, 258);
    // Moves to the odd position 13, from which the pad goes on to 14. The position advances by two
    // in all but the size drops by one, to 257: the pad byte is not charged to the chunk.
    iff_skip(form, 1);
    iff_pad(form);
    EXPECT_EQ(s->tell(s->handle), 14);
    EXPECT_EQ(form->size, 257);
    iff_free(form);
}

TEST(Iff, Failures)
{
    // The tag is checked before any chunk is on the chain, so the report's chain holds nothing but
    // the closing "free".
    EXPECT_FATAL(iff_init(open_bytes("notform", {'F', 'O', 'R', 'X', 0, 0, 0, 4, 'R', 'E', 'A', 'L'})),
                 "^iff check failed in iff/iff.cpp\\([0-9]+\\): name != FORM, stream .*/notform\ncurrent chunk chain "
                 "free \n$");
    // The tag takes all four bytes. The length is then read as one block of four, which would end
    // at 8.
    EXPECT_FATAL(iff_init(open_bytes("formonly", {'F', 'O', 'R', 'M'})),
                 "^lib/strm.cpp\\([0-9]+\\)\\[dear\\]: stream->offset \\+ size > stream->size, attempt to read past "
                 "the end of stream 8 ");
    IffForm *top = iff_init(open_bytes("chain", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'R', 'E', 'A', 'L'}));
    // Replaces FORM by the type that follows the header, so the chain below shows REAL. It also
    // leaves the stream at its end, position 12.
    top->tag = iff_read_tag(top);
    IffForm *child = iff_form_new(top, 0, iff_tag("POLY"));
    // The chain is printed from the innermost chunk outwards, child before parent. The condition,
    // file and line in the report are the ones passed in.
    EXPECT_FATAL(iff_fail(child, "poly->size < 0", "iff/eor.cpp", 7),
                 "^iff check failed in iff/eor.cpp\\(7\\): poly->size < 0, stream .*/chain\ncurrent chunk chain POLY "
                 "REAL \n$");
    // The need is measured from the stream's position: 12 + 1 = 13 is past the end, while a need
    // of 0 passes even there.
    EXPECT_FATAL(iff_need(child, 1), "attempt to read past the end of stream 13 ");
    iff_need(child, 0);
}

// A long file is checked against its FORM chunk before it is read whole
// (sparse files here: a refused one is never read).
TEST(Stream, ALongFileMustBeWhatItsFormHolds)
{
    // The FORM holds 5 bytes after its 8-byte header, which makes the 13 in the report.
    Bytes form = {'F', 'O', 'R', 'M', 0, 0, 0, 5, 'R', 'E', 'A', 'L', 9};
    const char *past = fixture_file("long_form", form);
    // truncate lengthens the file to 1 GiB without writing data.
    ASSERT_EQ(truncate(past, (off_t)1 << 30), 0);
    EXPECT_FATAL(stream_init(past), "^lib/strm.cpp\\([0-9]+\\)\\[stream_init\\]: length > holds \\+ FORM_SLACK, "
                                    ".*/long_form is 1073741824 bytes, more than its FORM chunk holds \\(13\\)\nsystem message: ");
    const char *zeros = fixture_file("zeros", {0, 0, 0, 0});
    // 2 GiB less 2 is the largest even length a signed 32-bit size can hold. With no FORM tag at
    // the start there is no length to compare with, which is reported on its own.
    ASSERT_EQ(truncate(zeros, ((off_t)1 << 31) - 2), 0);
    EXPECT_FATAL(stream_init(zeros), "^lib/strm.cpp\\([0-9]+\\)\\[stream_init\\]: holds < 0, .*/zeros does not start "
                                     "with a FORM chunk \\(2147483646 bytes\\)\nsystem message: ");
    // Within the slack, and a FORM of the file's length, load as before.
    form[4] = 0, form[5] = 0x20, form[6] = 0, form[7] = 0; // 2 MiB
    const char *whole = fixture_file("whole_form", form);
    // Exactly the header and the 2 MiB it announces.
    ASSERT_EQ(truncate(whole, (2 << 20) + 8), 0);
    EXPECT_EQ(stream_init(whole)->handle->size, (2 << 20) + 8);
    // Now 1,048,568 bytes longer than the FORM accounts for, which the slack still allows. The
    // size loaded is the file's, not the FORM's.
    ASSERT_EQ(truncate(whole, (3 << 20)), 0);
    EXPECT_EQ(stream_init(whole)->handle->size, 3 << 20);
}
