// Opening a named file for reading: regular files only, never blocking.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/file.h"
#include "tests/fixture.h"

// Tries the opener on a regular file, a folder, a device, a fifo and a missing path, and checks
// the error code and the handle together.
TEST(File, OnlyRegularFilesOpen)
{
    // Nothing ever writes to this fifo, so an open that waited for a writer would hang the test.
    const std::string fifo = fixture_dir() + "open.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int error; // 0: opened
    } cases[] = {
        {fixture_file("open.bin", {7, 8}), 0},    {fixture_dir(), FILE_NOT_REGULAR},
        {"/dev/zero", FILE_NOT_REGULAR},          {fifo, FILE_NOT_REGULAR},
        {fixture_dir() + "missing", ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A value that no case expects, so the opener must set the error on success too, to 0.
        int error = 12345;
        FILE *fp = file_open_regular(c.path.c_str(), &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fp != nullptr, c.error == 0);
        if (!fp) continue;
        uint8_t bytes[3];
        // Three bytes are asked for and two come back, so the file ends where it should.
        EXPECT_EQ(fread(bytes, 1, 3, fp), 2u);
        EXPECT_EQ(bytes[1], 8);
        fclose(fp);
    }
    EXPECT_STREQ(file_error_text(FILE_NOT_REGULAR), "not a regular file");
    EXPECT_STREQ(file_error_text(ENOENT), strerror(ENOENT));
}
