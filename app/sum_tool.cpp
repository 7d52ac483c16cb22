#include "app/sum_tool.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/driver.hpp"
#include "app/output.hpp"
#include "sum/checksums.hpp"

namespace romsig {

namespace {

constexpr const char* program = "romsig-sum";
constexpr const char* usage = "Usage: romsig-sum [--json] [VALUE] FILE...\n";
constexpr const char* help =
    "Without VALUE: every checksum of each FILE (sums of bytes and words, XORs,\n"
    "CRC-16s, CRC-32s, cksum, Fluke signatures) over the whole image, its even and\n"
    "its odd bytes, and where the image keeps its own checksum. With VALUE (2 to 8\n"
    "hex digits, 0x allowed): every kind and range of bytes that gives it: the\n"
    "whole image, each half, quarter and eighth, the even and odd bytes, each\n"
    "without its last 1, 2 or 4 bytes; also written byte-swapped.\n"
    "  --json  the same as one JSON document\n"
    "Exit status: 0 found (or a table printed), 1 not found, 2 trouble.\n"
    "See man romsig-sum.\n";

constexpr std::size_t block = std::size_t{4} << 20;
// What is not a file is read whole, so it may be at most this long.
constexpr std::uint64_t stream_max = std::uint64_t{1} << 30;

// Something typed as a number: what a file name rarely is.
bool looks_like_number(const std::string& s) {
    std::size_t at = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 2 : 0;
    if (s.size() == at || s.size() - at > 10) return false;
    for (; at < s.size(); ++at) {
        if (std::isalnum(static_cast<unsigned char>(s[at])) == 0) return false;
    }
    return true;
}

// Every range's values of the image at `path`, read once.
bool sum_file(const char* path, ChecksumPass& pass, std::vector<ChecksumRange>& ranges, std::FILE* err) {
    std::FILE* in = std::fopen(path, "rb");
    struct stat st;
    if (in == nullptr || ::fstat(::fileno(in), &st) != 0) {
        std::fprintf(err, "%s: %s: %s\n", program, path, std::strerror(errno));
        if (in != nullptr) std::fclose(in);
        return false;
    }
    std::vector<std::uint8_t> buffer(block);
    bool ok = true;
    if (S_ISREG(st.st_mode)) {
        // Its size first, for the ranges; then the bytes, which must be as many.
        const auto size = static_cast<std::uint64_t>(st.st_size);
        const FileIdentity before = file_identity(in);
        checksum_pass_begin(pass, size);
        std::uint64_t got = 0;
        for (;;) {
            const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
            if (n == 0) break;
            if (got + n > size) break;
            checksum_pass_feed(pass, buffer.data(), n);
            got += n;
        }
        // A file rewritten while it is read, at its size or not, gives a
        // table of neither version: its times say so where its size doesn't.
        const bool same = same_file_identity(before, file_identity(in));
        if (std::ferror(in) != 0) {
            std::fprintf(err, "%s: %s: read error\n", program, path);
            ok = false;
        } else if (got != size || std::fgetc(in) != EOF || !same) {
            std::fprintf(err, "%s: %s: file changed as we read it\n", program, path);
            ok = false;
        }
    } else {
        std::vector<std::uint8_t> whole;
        for (;;) {
            const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
            if (n == 0) break;
            whole.insert(whole.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            if (whole.size() > stream_max) break;
        }
        if (std::ferror(in) != 0) {
            std::fprintf(err, "%s: %s: read error\n", program, path);
            ok = false;
        } else if (whole.size() > stream_max) {
            std::fprintf(err, "%s: %s: larger than 1 GiB\n", program, path);
            ok = false;
        } else {
            checksum_pass_begin(pass, whole.size());
            for (std::size_t at = 0; at < whole.size(); at += block) {
                checksum_pass_feed(pass, whole.data() + at, std::min(block, whole.size() - at));
            }
        }
    }
    std::fclose(in);
    if (ok) ranges = checksum_pass_finish(pass);
    return ok;
}

} // namespace

int run_sum(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    std::vector<const char*> args;
    bool options = true, json = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return other_option(arg, program, usage, help, out, err);
        } else {
            args.push_back(argv[k]);
        }
    }
    if (args.empty()) {
        std::fputs(usage, err);
        return 2;
    }
    // A first argument that names no file, before others, is the number.
    bool searching = false;
    std::uint32_t value = 0;
    unsigned width = 0;
    struct stat st;
    if (args.size() >= 2 && ::stat(args[0], &st) != 0) {
        if (parse_checksum_value(args[0], value, width)) {
            searching = true;
        } else if (looks_like_number(args[0])) {
            std::fprintf(err, "%s: %s\n", program, checksum_value_refusal(args[0]).c_str());
            return 2;
        }
    }
    bool trouble = false, found = false, first = true;
    std::uint64_t tried = 0;
    ChecksumPass pass;
    ChecksumJson doc;
    if (json) checksum_json_begin(doc, searching, value, width);
    for (std::size_t k = searching ? 1 : 0; k < args.size(); ++k) {
        std::vector<ChecksumRange> ranges;
        if (!sum_file(args[k], pass, ranges, err)) {
            trouble = true;
            continue;
        }
        if (json) {
            checksum_json_add(doc, args[k], pass, ranges);
            found = doc.found;
        } else if (searching) {
            found = print_checksum_found(out, args[k], value, width, ranges, tried) || found;
        } else {
            if (!first) std::fputc('\n', out);
            print_checksum_table(out, args[k], pass, ranges);
        }
        first = false;
    }
    if (json) {
        std::fputs(checksum_json_finish(doc).c_str(), out);
    } else if (searching && !found && !first) {
        print_checksum_none(out, value, width, tried);
    }
    const int status = trouble ? 2 : searching && !found ? 1 : 0;
    return finish_output(out, err, program, status, 2);
}

} // namespace romsig
