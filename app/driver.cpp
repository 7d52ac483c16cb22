#include "app/driver.hpp"

#include <cerrno>

#include "app/output.hpp"
#include "report/report.hpp"
#include "signature/fluke9100.hpp"

namespace romsig {

namespace {

constexpr const char* usage_message = "\nUsage: <ProgramName> <filename> \n\n";
constexpr const char* no_file_message = "\nFile does not exist! \n\n";

// Fills `buffer` as far as the stream allows. A short count is end of file
// unless `status` says otherwise.
std::size_t read_block(std::FILE* in, ReadBuffer& buffer, PassStatus& status) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n < buffer.size() && std::ferror(in) != 0) {
        status = errno == EISDIR ? PassStatus::directory : PassStatus::read_error;
    }
    return n;
}

// One re-read pass over bit plane `bit`; returns the bytes it delivered.
std::uint64_t reread_plane(std::FILE* in, ReadBuffer& buffer, unsigned bit, Signature& reg,
                           PassStatus& status) {
    if (std::fseek(in, 0, SEEK_SET) != 0) {
        status = PassStatus::read_error;
        return 0;
    }
    std::uint64_t count = 0;
    for (;;) {
        const std::size_t n = read_block(in, buffer, status);
        reg = fluke9100_feed(reg, bit, buffer.data(), n);
        count += n;
        if (n < buffer.size() || status != PassStatus::ok) {
            return count;
        }
    }
}

int end_run(std::FILE* out, std::FILE* err, int status) {
    return finish_output(out, err, "romsig", status, 1);
}

} // namespace

const char* pass_failure_message(PassStatus status) {
    switch (status) {
    case PassStatus::read_error:
        return "\nFile read error! \n\n";
    case PassStatus::changed:
        return "\nFile changed while it was being read! \n\n";
    case PassStatus::directory:
        return no_file_message;
    case PassStatus::ok:
        break;
    }
    return "";
}

PassStatus run_first_pass(std::FILE* in, ReadBuffer& buffer, FirstPass& acc, std::FILE* out) {
    PassStatus status = PassStatus::ok;
    for (;;) {
        const std::size_t n = read_block(in, buffer, status);
        if (first_pass_feed(acc, buffer.data(), n)) {
            std::fputs(sha1_length_overflow_message, out);
        }
        if (n < buffer.size() || status != PassStatus::ok) {
            return status;
        }
    }
}

PassStatus run_reread_passes(std::FILE* in, ReadBuffer& buffer, std::uint64_t size,
                             RereadResult& result) {
    PassStatus status = PassStatus::ok;
    for (unsigned pass = 0; pass < fluke9100_passes && status == PassStatus::ok; ++pass) {
        Signature& reg = fluke9100_pass_is_forward(pass) ? result.fluke9100
                                                         : result.fluke9100_backwards;
        const std::uint64_t count = reread_plane(in, buffer, fluke9100_pass_bit(pass), reg, status);
        if (status == PassStatus::ok && count != size) {
            status = PassStatus::changed;
        }
    }
    return status;
}

int run_stream(const char* file_name, std::FILE* in, std::FILE* out, std::FILE* err) {
    // Every read is a whole block, so a stdio buffer would only add a copy.
    std::setvbuf(in, nullptr, _IONBF, 0);

    // What can be set back to its start is read again, as the instruments'
    // planes are defined; a pipe or a terminal is read once.
    const bool rereadable = std::fseek(in, 0, SEEK_SET) == 0;
    std::clearerr(in);

    ReadBuffer buffer;
    FirstPass acc;
    ReportValues values;
    PassStatus status = run_first_pass(in, buffer, acc, out);
    if (status == PassStatus::ok && !rereadable) {
        values = one_pass_report_values(file_name, acc);
    } else if (status == PassStatus::ok) {
        const Fluke9010Signatures fluke9010 = finish_first_pass(acc);
        RereadResult rereads;
        status = run_reread_passes(in, buffer, acc.size, rereads);
        // Same size but other bytes: the file was rewritten during the run,
        // and the passes describe two images.
        const Fluke9100Signatures predicted = fluke9100_predict(acc.catbox, acc.size);
        if (status == PassStatus::ok && (rereads.fluke9100 != predicted.fluke9100 ||
                                         rereads.fluke9100_backwards != predicted.fluke9100_backwards)) {
            status = PassStatus::changed;
        }
        values = collect_report_values(file_name, acc, fluke9010, rereads);
    }
    if (status != PassStatus::ok) {
        std::fputs(pass_failure_message(status), out);
        return end_run(out, err, 1);
    }

    print_report(out, values);
    return end_run(out, err, 0);
}

int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    if (argc != 2) {
        std::fputs(usage_message, out);
        return end_run(out, err, 1);
    }
    const char* path = argv[1];
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fputs(no_file_message, out);
        return end_run(out, err, 1);
    }
    const int status = run_stream(path, in, out, err);
    std::fclose(in);
    return status;
}

} // namespace romsig
