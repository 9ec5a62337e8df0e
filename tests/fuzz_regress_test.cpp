// Regression inputs of the fuzz targets: every file of fuzz/regress/<entry>/
// goes through the same entry as in fuzzing, in a child process, and must end
// either in a loaded character (status 0) or in one fatal report (status 2);
// never in a crash or a sanitizer report.
#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "fuzz/entry.h"
#include "tests/fixture.h"

typedef void (*FuzzEntry)(const uint8_t *data, size_t size);

static const std::map<std::string, FuzzEntry> entries = {
    {"bed", fuzz_entry_bed}, {"eor", fuzz_entry_eor}, {"skl", fuzz_entry_skl},
    {"skn", fuzz_entry_skn}, {"mtn", fuzz_entry_mtn}, {"startup", fuzz_entry_startup},
};

struct RegressInput {
    std::string entry;
    std::string name;
};

static void PrintTo(const RegressInput &input, std::ostream *os)
{
    *os << input.entry << "/" << input.name;
}

static std::string regress_dir()
{
    return std::string(TALVO_SOURCE_DIR) + "/fuzz/regress/";
}

static std::vector<RegressInput> regress_inputs()
{
    std::vector<RegressInput> inputs;
    for (const auto &entry : entries) {
        DIR *d = opendir((regress_dir() + entry.first).c_str());
        if (!d) continue;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') inputs.push_back({entry.first, e->d_name});
        closedir(d);
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const RegressInput &a, const RegressInput &b) { return a.entry + a.name < b.entry + b.name; });
    return inputs;
}

static bool loaded_or_fatal(int status)
{
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2);
}

class FuzzRegress : public ::testing::TestWithParam<RegressInput> {};

TEST_P(FuzzRegress, EndsLoadedOrInOneFatalReport)
{
    const RegressInput &input = GetParam();
    std::ifstream file(regress_dir() + input.entry + "/" + input.name, std::ios::binary);
    ASSERT_TRUE(file.good());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    FuzzEntry entry = entries.at(input.entry);
    fuzz_dir(); // made here, so that a forked child leaves it to this process to remove
    EXPECT_EXIT(
        {
            entry(bytes.data(), bytes.size());
            fprintf(stderr, "loaded\n");
            exit(0);
        },
        loaded_or_fatal, "loaded\n|\nsystem message: |\ncurrent chunk chain ");
}

static std::string input_name(const ::testing::TestParamInfo<RegressInput> &info)
{
    std::string name = info.param.entry + "_" + info.param.name;
    for (char &c : name)
        if (!isalnum((unsigned char)c)) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegress, ::testing::ValuesIn(regress_inputs()), input_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegress);
