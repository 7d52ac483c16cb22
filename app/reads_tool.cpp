#include "app/reads_tool.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/output.hpp"
#include "app/output_file.hpp"
#include "reads/reads.hpp"
#include "report/first_pass.hpp"
#include "report/report.hpp"

namespace romsig {

namespace {

constexpr const char* program = "romsig-reads";
constexpr const char* usage = "Usage: romsig-reads [--vote OUT] [--json] READ READ...\n";
constexpr const char* help =
    "Holds two to 64 reads of one chip against each other: identical, or which\n"
    "bytes and bits are unstable, and what that points to (a weak EPROM, a data or\n"
    "an address line with poor contact, another chip).\n"
    "  --vote OUT  with three reads or more, writes to OUT the image most reads\n"
    "              agree on, byte by byte, and prints its romsig report; not where\n"
    "              a byte has no majority\n"
    "  --json      the same as one JSON document\n"
    "Exit status: 0 identical, 1 not, 2 trouble.\n"
    "See man romsig-reads.\n";

struct Read {
    const char* path = nullptr;
    std::FILE* in = nullptr;
    std::vector<std::uint8_t> buffer;
    std::uint64_t size = 0;
    bool ended = false;
};

// Fills `r`'s buffer with up to `n` bytes, as many as the read has.
std::size_t fill(Read& r, std::size_t n) {
    std::size_t got = 0;
    while (got < n && !r.ended) {
        const std::size_t k = std::fread(r.buffer.data() + got, 1, n - got, r.in);
        got += k;
        if (k == 0) r.ended = true;
    }
    r.size += got;
    return got;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int compare_reads(std::vector<Read>& reads, const std::vector<struct stat>& seen, const char* vote_path, bool json,
                  std::FILE* out, std::FILE* err) {
    const auto count = static_cast<unsigned>(reads.size());
    // The vote, written aside in OUT's folder and renamed into place once it is whole.
    OutputFile vote;
    if (vote_path != nullptr && !output_open(vote, program, vote_path, seen, err)) return 2;
    std::vector<std::uint8_t> voted(vote_path != nullptr ? reads_window : 0);
    std::vector<const std::uint8_t*> blocks(count);
    for (unsigned r = 0; r < count; ++r) {
        reads[r].buffer.resize(reads_window);
        blocks[r] = reads[r].buffer.data();
    }
    ReadsAgreement agreement;
    reads_begin(agreement, count);
    FirstPass pass;
    bool common = true;  // every read still has bytes at this address
    // A read that never ends (/dev/zero) is read as far as the longest file
    // among the reads, or 1 GiB where all are streams.
    std::uint64_t bound = 0;
    for (const struct stat& st : seen) {
        if (S_ISREG(st.st_mode)) bound = std::max<std::uint64_t>(bound, static_cast<std::uint64_t>(st.st_size));
    }
    if (bound == 0) bound = std::uint64_t{1} << 30;
    for (;;) {
        std::size_t shortest = reads_window, longest = 0;
        for (Read& r : reads) {
            const std::size_t got = fill(r, static_cast<std::size_t>(std::min<std::uint64_t>(reads_window, bound - r.size)));
            shortest = std::min(shortest, got);
            longest = std::max(longest, got);
        }
        if (common && shortest != 0) {
            reads_feed(agreement, blocks.data(), shortest, vote.out != nullptr ? voted.data() : nullptr);
            if (vote.out != nullptr) {
                std::fwrite(voted.data(), 1, shortest, vote.out);
                first_pass_feed(pass, voted.data(), shortest);
            }
        }
        if (shortest < reads_window) common = false;
        if (longest == 0) break;
    }
    for (const Read& r : reads) {
        if (std::ferror(r.in) != 0) {
            std::fprintf(err, "%s: %s: read error\n", program, r.path);
            output_drop(vote);
            return 2;
        }
    }
    ReadsRun run;
    for (const Read& r : reads) {
        run.files.push_back(r.path);
        run.sizes.push_back(r.size);
    }
    run.vote_name = vote_path;
    const std::string sizes_differ = reads_sizes_differ(run.sizes);
    agreement.common_part = !sizes_differ.empty();
    const bool identical = sizes_differ.empty() && agreement.unstable_bytes == 0;
    const bool keep = vote.out != nullptr && sizes_differ.empty() && agreement.undecided == 0;
    int status = identical ? 0 : 1;
    if (vote.out != nullptr && !keep) output_drop(vote);
    if (keep && !output_keep(vote, program, err)) status = 2;
    run.vote_written = keep && status != 2;
    if (run.vote_written) run.vote_values = one_pass_report_values(vote_path, pass);
    if (json) {
        std::fputs(reads_json(agreement, run).c_str(), out);
        return status;
    }
    if (!sizes_differ.empty()) std::fprintf(out, "%s\n", sizes_differ.c_str());
    print_reads(out, agreement);
    if (vote.out == nullptr && vote_path == nullptr) return status;
    print_vote_verdict(out, agreement, vote_path, !sizes_differ.empty());
    if (run.vote_written) print_report(out, run.vote_values);
    return status;
}

} // namespace

int run_reads(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    const char* vote_path = nullptr;
    std::vector<const char*> paths;
    bool options = true, json = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--vote") {
            if (k + 1 == argc) {
                std::fputs(usage, err);
                return 2;
            }
            vote_path = argv[++k];
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return other_option(arg, program, usage, help, out, err);
        } else {
            paths.push_back(argv[k]);
        }
    }
    if (paths.size() < reads_least || paths.size() > reads_most) {
        if (paths.size() > reads_most) std::fprintf(err, "%s: at most %u reads\n", program, reads_most);
        std::fputs(usage, err);
        return 2;
    }
    if (vote_path != nullptr && paths.size() < 3) {
        std::fprintf(err, "%s: --vote needs three reads or more\n", program);
        return 2;
    }
    std::vector<Read> reads(paths.size());
    std::vector<struct stat> seen(paths.size());
    int status = 0;
    for (std::size_t k = 0; k < paths.size() && status == 0; ++k) {
        reads[k].path = paths[k];
        reads[k].in = std::fopen(paths[k], "rb");
        if (reads[k].in == nullptr || ::fstat(::fileno(reads[k].in), &seen[k]) != 0) {
            std::fprintf(err, "%s: %s: %s\n", program, paths[k], std::strerror(errno));
            status = 2;
            break;
        }
        for (std::size_t j = 0; j < k; ++j) {
            if (!same_file(seen[j], seen[k])) continue;
            // A pipe or a device read by two of the reads would give each a
            // part of it; a file given twice (a hard link too) is one read,
            // which counted twice outvotes the others.
            if (S_ISREG(seen[k].st_mode)) {
                std::fprintf(err, "%s: %s: the same file as read %zu, one read given twice\n", program, paths[k], j + 1);
            } else {
                std::fprintf(err, "%s: %s: given twice, and it can be read only once\n", program, paths[k]);
            }
            status = 2;
            break;
        }
    }
    struct stat target;
    if (status == 0 && vote_path != nullptr && ::stat(vote_path, &target) == 0) {
        for (std::size_t k = 0; k < paths.size(); ++k) {
            if (!same_file(seen[k], target)) continue;
            std::fprintf(err, "%s: %s: is read %zu, not written over\n", program, vote_path, k + 1);
            status = 2;
            break;
        }
    }
    if (status == 0) status = compare_reads(reads, seen, vote_path, json, out, err);
    for (Read& r : reads) {
        if (r.in != nullptr) std::fclose(r.in);
    }
    return finish_output(out, err, program, status, 2);
}

} // namespace romsig
