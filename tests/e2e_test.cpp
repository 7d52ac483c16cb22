// Runs the built romsig in a shell and compares its whole standard output,
// standard error and exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string data_dir = ROMSIG_TEST_DATA;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// A scratch folder per test, for fixtures with awkward names and for the
// captured streams.
class EndToEnd : public ::testing::Test {
protected:
    fs::path scratch;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch = fs::temp_directory_path() /
                  (std::string("romsig-e2e-") + info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "work");
    }
    void TearDown() override { fs::remove_all(scratch); }

    // `command` is a shell command line run in `dir`; "{bin}" stands for the
    // tool and "{cmp}" for romsig-compare. Its own redirections take
    // precedence over the captured streams.
    Outcome run(const std::string& dir, std::string command) const {
        for (const auto& [mark, binary] : {std::pair{"{bin}", ROMSIG_BINARY}, {"{cmp}", ROMSIG_COMPARE_BINARY}}) {
            for (std::size_t at; (at = command.find(mark)) != std::string::npos;) {
                command.replace(at, 5, quoted(binary));
            }
        }
        const fs::path out = scratch / "stdout", err = scratch / "stderr";
        const std::string line = "cd " + quoted(dir) + " && { " + command + "; } >" +
                                 quoted(out.string()) + " 2>" + quoted(err.string());
        const int raw = std::system(line.c_str());
        Outcome o;
        o.out = read_text(out);
        o.err = read_text(err);
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return o;
    }

    std::string work() const { return (scratch / "work").string(); }
};

const std::string usage = "\nUsage: <ProgramName> <filename> \n\n";
const std::string no_file = "\nFile does not exist! \n\n";

// A fixture's report, under another name.
std::string report_named(const std::string& fixture, const std::string& name) {
    std::string report = read_text(data_dir + "/" + fixture + ".report");
    const std::string line = "File Name = " + fixture + ".bin\n";
    report.replace(report.find(line), line.size(), "File Name = " + name + "\n");
    return report;
}
std::string digits_report_named(const std::string& name) { return report_named("digits", name); }

struct InputRow {
    const char* what;
    std::string command;
    std::string out;
    std::string err;
    int status;
};

TEST_F(EndToEnd, AnswersEveryKindOfBadInput) {
    // Names that a shell, printf or an option parser could get wrong; each is
    // a copy of the digits image in the work folder.
    const std::string odd_name = "u7 100% %s%n \xC3\xA9\xFF.bin";
    for (const std::string& name : {std::string("-"), std::string("--help"), odd_name, std::string("digits.bin")}) {
        fs::copy_file(data_dir + "/digits.bin", scratch / "work" / name);
    }
    ASSERT_EQ(std::system(("mkfifo " + quoted(work() + "/fifo")).c_str()), 0);

    const InputRow rows[] = {
        {"no argument", "{bin}", usage, "", 1},
        {"two readable files", "{bin} digits.bin digits.bin", usage, "", 1},
        {"missing file", "{bin} no-such.bin", no_file, "", 1},
        {"directory", "{bin} .", no_file, "", 1},
        {"empty path", "{bin} ''", no_file, "", 1},
        // Read once; the report names the path as given.
        {"pipe", "printf 123456789 | {bin} /dev/stdin", digits_report_named("/dev/stdin"), "", 0},
        {"empty pipe", ": | {bin} /dev/stdin", report_named("empty", "/dev/stdin"), "", 0},
        {"fifo with a writer", "(printf 123456789 >fifo &); {bin} fifo", digits_report_named("fifo"), "", 0},
        {"process substitution", "bash -c \"{bin} <(printf 123456789)\"", digits_report_named("/dev/fd/63"), "", 0},
        {"standard input from a file, read again", "{bin} /dev/stdin <digits.bin", digits_report_named("/dev/stdin"), "", 0},
        {"a file named -", "{bin} -", digits_report_named("-"), "", 0},
        {"a file named --help", "{bin} --help", digits_report_named("--help"), "", 0},
        {"spaces, per-cent signs, non-ASCII", "{bin} " + quoted(odd_name), digits_report_named(odd_name), "", 0},
        {"report to a full disk", "{bin} digits.bin >/dev/full", "",
         "romsig: write error: No space left on device\n", 1},
        {"standard output closed", "{bin} digits.bin >&-", "", "romsig: write error: Bad file descriptor\n", 1},
    };
    for (const InputRow& row : rows) {
        SCOPED_TRACE(row.what);
        const Outcome o = run(work(), row.command);
        EXPECT_EQ(o.out, row.out);
        EXPECT_EQ(o.err, row.err);
        EXPECT_EQ(o.status, row.status);
    }
}

TEST_F(EndToEnd, PrintsWholeReportsOfWorkedImages) {
    // Each image beside its expected report, byte for byte.
    for (const char* name : {"empty", "one", "digits", "ramp", "erased"}) {
        SCOPED_TRACE(name);
        const Outcome o = run(data_dir, std::string("{bin} ") + name + ".bin");
        EXPECT_EQ(o.out, read_text(data_dir + "/" + name + ".report"));
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
        // Through a pipe, in one pass: the same report but for the name.
        const Outcome piped = run(data_dir, std::string("cat ") + name + ".bin | {bin} /dev/stdin");
        EXPECT_EQ(piped.out, report_named(name, "/dev/stdin"));
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(piped.status, 0);
    }
}

TEST_F(EndToEnd, ComparesADumpWithItsGoodImage) {
    const std::string dir = data_dir + "/compare";
    const std::string usage_line = "Usage: romsig-compare [--json] GOOD DUMP     (the known-good image first)\n";
    fs::create_directory(scratch / "work" / "a folder");
    std::string piped = read_text(dir + "/d5-stuck-1.out");
    piped.replace(piped.find("dump: d5-stuck-1.bin"), 20, "dump: /dev/stdin");
    const InputRow rows[] = {
        {"identical", "{cmp} good.bin good.bin", read_text(dir + "/identical.out"), "", 0},
        {"D5 stuck at 1", "{cmp} good.bin d5-stuck-1.bin", read_text(dir + "/d5-stuck-1.out"), "", 1},
        {"A7 stuck at 0", "{cmp} good.bin a7-stuck-0.bin", read_text(dir + "/a7-stuck-0.out"), "", 1},
        {"read as a 2732", "{cmp} good.bin as-2732.bin", read_text(dir + "/as-2732.out"), "", 1},
        {"two bytes changed", "{cmp} good.bin two-bytes.bin", read_text(dir + "/two-bytes.out"), "", 1},
        {"dump from a pipe", "cat d5-stuck-1.bin | {cmp} good.bin /dev/stdin", piped, "", 1},
        {"one pipe given twice", "cat good.bin | {cmp} /dev/stdin /dev/stdin", "",
         "romsig-compare: /dev/stdin: given twice, and it can be read only once\n", 2},
        {"no argument", "{cmp}", "", usage_line, 2},
        {"one argument", "{cmp} good.bin", "", usage_line, 2},
        {"three arguments", "{cmp} good.bin good.bin good.bin", "", usage_line, 2},
        {"--json alone", "{cmp} --json good.bin", "", usage_line, 2},
        {"missing good image", "{cmp} no-such.bin good.bin", "",
         "romsig-compare: no-such.bin: No such file or directory\n", 2},
        {"missing dump", "{cmp} good.bin no-such.bin", "", "romsig-compare: no-such.bin: No such file or directory\n", 2},
        {"a folder", "{cmp} good.bin " + quoted(work() + "/a folder"), "",
         "romsig-compare: " + work() + "/a folder: Is a directory\n", 2},
        {"comparison to a full disk", "{cmp} good.bin d5-stuck-1.bin >/dev/full", "",
         "romsig-compare: write error: No space left on device\n", 2},
        {"--version", "{cmp} --version", "romsig-compare 1.0.0\n", "", 0},
        {"--help", "{cmp} --help",
         usage_line +
             "Holds DUMP, read from a suspect chip, against GOOD, its known-good image,\n"
             "and says what went wrong: the verdict first, then the bytes that differ and\n"
             "both images' signatures. --json: the same as one JSON document.\n"
             "Exit status: 0 identical, 1 different, 2 trouble.\n"
             "See man romsig-compare.\n",
         "", 0},
        {"--help to a full disk", "{cmp} --help >/dev/full", "", "romsig-compare: write error: No space left on device\n", 2},
    };
    for (const InputRow& row : rows) {
        SCOPED_TRACE(row.what);
        const Outcome o = run(dir, row.command);
        EXPECT_EQ(o.out, row.out);
        EXPECT_EQ(o.err, row.err);
        EXPECT_EQ(o.status, row.status);
    }
}

} // namespace
