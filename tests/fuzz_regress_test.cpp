// Regression inputs of a fuzz target: every input of fuzz/regress/<target>/
// goes through the target's own entry (its LLVMFuzzerTestOneInput, built
// here without libFuzzer and without the fuzz harness, FUZZ_REGRESS_TARGET
// naming it), in a child process, and must end as its file NAME.expect says:
// "loads" (status 0), or status 2 with that first line of the report, in
// which "(N)" stands for the source line and "DIR/" for the scratch folder.
// Never a crash or a sanitizer report.
#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "fuzz/entry.h"
#include "fuzz/harness.h"
#include "tests/fixture.h"
#include "tests/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Without the harness the entry runs as the programs run: a fatal report
// exits, and the allocations and files are the process's own.
int fuzz_run(void (*entry)(const uint8_t *data, size_t size), const uint8_t *data, size_t size)
{
    entry(data, size);
    return 0;
}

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

static bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

static std::vector<RegressInput> regress_inputs()
{
    std::vector<RegressInput> inputs;
    const std::string target = FUZZ_REGRESS_TARGET;
    if (DIR *d = opendir((regress_dir() + target).c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' && !ends_with(e->d_name, ".expect")) inputs.push_back({target, e->d_name});
        closedir(d);
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const RegressInput &a, const RegressInput &b) { return a.entry + a.name < b.entry + b.name; });
    return inputs;
}

// The first line of the report as a regular expression, from the stated text.
static std::string first_line_regex(const std::string &stated)
{
    std::string regex = "^" + regex_quote(stated) + "\n";
    const std::string line = regex_quote("(N)"), dir = "DIR/";
    for (size_t at; (at = regex.find(line)) != std::string::npos;) regex.replace(at, line.size(), "\\([0-9]+\\)");
    for (size_t at; (at = regex.find(dir)) != std::string::npos;) regex.replace(at, dir.size(), regex_quote(fuzz_dir()));
    return regex;
}

class FuzzRegress : public ::testing::TestWithParam<RegressInput> {};

TEST_P(FuzzRegress, EndsAsItsExpectationSays)
{
    const RegressInput &input = GetParam();
    const std::string path = regress_dir() + input.entry + "/" + input.name;
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::ifstream expect_file(path + ".expect");
    std::string expected;
    ASSERT_TRUE(std::getline(expect_file, expected)) << "no first line in " << path << ".expect";
    fuzz_dir(); // made here, so that a forked child leaves it to this process to remove
    auto run = [&]() {
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        fprintf(stderr, "loaded\n");
        exit(0);
    };
    if (expected == "loads") EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "loaded\n$");
    else EXPECT_EXIT(run(), ::testing::ExitedWithCode(2), first_line_regex(expected));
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
