/*
 * Compares two image files and prints the result as text or JSON. The good image is mapped first
 * and its report values are worked out on a second thread while the dump is mapped; the byte
 * comparison then runs on the calling thread, beside another thread for the dump's values if the
 * two differ. Both mappings must outlive these threads, so they are joined before the images are
 * checked and unmapped. Nothing is printed about the comparison until both images have passed that
 * check.
 */
#include "app/compare_tool.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/driver.hpp"
#include "app/image_file.hpp"
#include "app/mapped_image.hpp"
#include "app/output.hpp"
#include "compare/compare.hpp"

namespace romsig {

namespace {

constexpr const char* program = "romsig-compare";

std::FILE* open_image(const char* path, std::FILE* err) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) std::fprintf(err, "%s: %s: %s\n", program, path, std::strerror(errno));
    return in;
}

// Whether both streams are one input that can be read only once (a pipe
// named twice, as /dev/stdin /dev/stdin): the second read would find it
// empty and report a dump of 0 bytes.
bool same_one_way_input(std::FILE* a, std::FILE* b) {
#ifdef _WIN32
    (void)a;
    (void)b;
    return false;
#else
    struct stat sa, sb;
    if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0) return false;
    // Regular files and block devices keep a position for each open, so naming one twice is
    // harmless; for anything else, equal device and inode numbers mean one shared input.
    const bool rereadable = S_ISREG(sa.st_mode) || S_ISBLK(sa.st_mode);
    return !rereadable && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

} // namespace

int run_compare(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(out,
                     "Usage: %s [--json] GOOD DUMP     (the known-good image first)\n"
                     "Holds DUMP, read from a suspect chip, against GOOD, its known-good image,\n"
                     "and says what went wrong: the verdict first, then the bytes that differ and\n"
                     "both images' signatures. --json: the same as one JSON document.\n"
                     "Exit status: 0 identical, 1 different, 2 trouble.\n"
                     "See man romsig-compare.\n",
                     program);
        return finish_output(out, err, program, 0, 2);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fprintf(out, "%s %s\n", program, tool_version());
        return finish_output(out, err, program, 0, 2);
    }
    const bool json = argc > 1 && std::strcmp(argv[1], "--json") == 0;
    // Dropping the option leaves GOOD at argv[1] and DUMP at argv[2] either way: `--json a b`
    // comes in with argc 4 and goes on with 3.
    if (json) {
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fprintf(err, "Usage: %s [--json] GOOD DUMP     (the known-good image first)\n", program);
        return 2;
    }
    std::FILE* in[2] = {open_image(argv[1], err), nullptr};
    // The second image is opened only if the first was, so a run reports at most one failed open.
    if (in[0] != nullptr) in[1] = open_image(argv[2], err);
    bool ok = in[0] != nullptr && in[1] != nullptr;
    if (ok && same_one_way_input(in[0], in[1])) {
        std::fprintf(err, "%s: %s: given twice, and it can be read only once\n", program, argv[2]);
        ok = false;
    }
    // Files are seen in place where they can be mapped, and checked once
    // everything is computed from them.
    MappedImage good, dump;
    ok = ok && map_image(program, argv[1], in[0], good, err);
    // The good image's values are computed while the dump is read.
    ReportValues good_values;
    // Declared outside the `if` so that it can be joined on every path: destroying a thread that
    // is still joinable ends the process.
    std::thread good_pass;
    if (ok) {
        good_pass = std::thread([&good_values, &good, name = argv[1]] {
            good_values = report_values_of(name, good.data, good.size);
        });
    }
    ok = ok && map_image(program, argv[2], in[1], dump, err);
    // The dump's values beside the good image's and the comparison; identical
    // images need their values once.
    const bool same = ok && good.size == dump.size && std::memcmp(good.data, dump.data, good.size) == 0;
    ReportValues dump_values;
    std::thread dump_pass;
    if (ok && !same) {
        dump_pass = std::thread([&dump_values, &dump, name = argv[2]] {
            dump_values = report_values_of(name, dump.data, dump.size);
        });
    }
    ImageComparison c;
    if (ok) c = compare_findings(good.data, good.size, dump.data, dump.size);
    if (dump_pass.joinable()) dump_pass.join();
    if (good_pass.joinable()) good_pass.join();
    // Runs after the joins, when no thread reads the images any more, and before the streams it
    // needs are closed.
    ok = ok && mapped_image_whole(program, argv[1], in[0], good, err) &&
         mapped_image_whole(program, argv[2], in[1], dump, err);
    unmap_image(good);
    unmap_image(dump);
    for (std::FILE* f : in) {
        if (f != nullptr) std::fclose(f);
    }
    if (!ok) return 2;
    if (same) {
        // No thread computed the dump's values here; equal bytes give equal values, so only the
        // file name has to be replaced.
        dump_values = good_values;
        dump_values.file_name = argv[2];
    }
    c.good = good_values;
    c.dump = dump_values;
    if (json) {
        std::fputs(comparison_json(c).c_str(), out);
    } else {
        print_comparison(out, c);
    }
    return finish_output(out, err, program, images_identical(c) ? 0 : 1, 2);
}

} // namespace romsig
