#include "app/driver.hpp"

#include <cerrno>
#include <cstring>

#include "app/report.hpp"
#include "signature/fluke9100.hpp"
#include "signature/sliced.hpp"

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

// Success is only success once the output has reached its destination.
int finish_output(std::FILE* out, std::FILE* err, int status) {
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        std::fprintf(err, "romsig: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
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

bool first_pass_feed(FirstPass& acc, const std::uint8_t* data, std::size_t n) {
    SliceWord catbox = slice_bank(acc.catbox);
    SliceWord rotating = slice_bank(acc.rotating);
    SliceWord history = slice_history(acc.history);

    // The sum and the CRCs take the whole block on their own, the CRCs
    // folded where they can be.
    checksum16_update(acc.checksum16, data, n);
    crc16_update(acc.crc16, data, n);
    crc32_update(acc.crc32, data, n);

    std::size_t i = sliced_banks_feed(catbox, rotating, history, data, n);
    for (; i < n; ++i) {
        const std::uint8_t b = data[i];
        catbox = sliced_shift<1>(catbox, b);
        rotating = sliced_rotate<1>(rotating, b);
        history = sliced_rotate<1>(history, b);
    }

    acc.size += n;
    // The 6502 NOP bank follows from the CatBox bank: this block's bytes
    // leave b = after ^ A^n before in a CatBox register from 0000, so
    // nop6502_from_catbox(b) in a NOP register, which had 2n clocks.
    const BitSignatureBank catbox_after = unslice_bank(catbox);
    const std::uint64_t clocks = n % 65535;
    for (unsigned bit = 0; bit < 8; ++bit) {
        const Signature block = static_cast<Signature>(
            catbox_after.entries[bit] ^ signature_step_power_apply(acc.catbox.entries[bit], clocks));
        acc.nop6502.entries[bit] = static_cast<Signature>(
            signature_step_power_apply(acc.nop6502.entries[bit], 2 * clocks) ^ nop6502_from_catbox(block));
    }
    acc.catbox = catbox_after;
    acc.rotating = unslice_bank(rotating);
    acc.history = unslice_history(history);
    return sha1_update(acc.sha1, data, n);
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

Fluke9010Signatures finish_first_pass(FirstPass& acc) {
    crc16_finish(acc.crc16);
    crc32_finish(acc.crc32);
    sha1_finish(acc.sha1);
    Fluke9010Signatures s;
    s.fluke9010 = fluke9010_signature(acc.history);
    s.fluke9010a = fluke9010a_signature(acc.rotating);
    return s;
}

ReportValues collect_report_values(const char* file_name, const FirstPass& acc,
                                   const Fluke9010Signatures& fluke9010, const RereadResult& rereads) {
    ReportValues values;
    values.file_name = file_name;
    values.size = acc.size;
    values.checksum16 = acc.checksum16.value;
    values.crc16 = acc.crc16.value;
    values.crc32 = acc.crc32.value;
    values.sha1 = acc.sha1.state;
    values.catbox = acc.catbox.entries;
    values.nop6502 = acc.nop6502.entries;
    values.fluke9100 = rereads.fluke9100;
    values.fluke9100_backwards = rereads.fluke9100_backwards;
    values.fluke9010 = fluke9010.fluke9010;
    values.fluke9010a = fluke9010.fluke9010a;
    return values;
}

ReportValues one_pass_report_values(const char* file_name, FirstPass& acc) {
    const Fluke9010Signatures fluke9010 = finish_first_pass(acc);
    return collect_report_values(file_name, acc, fluke9010, fluke9100_predict(acc.catbox, acc.size));
}

ReportValues compute_report_values(const char* file_name, const std::uint8_t* data, std::size_t size) {
    FirstPass acc;
    // No buffer in memory comes near the 2^61 bytes that wrap the digest's count.
    first_pass_feed(acc, data, size);
    return one_pass_report_values(file_name, acc);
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
        return finish_output(out, err, 1);
    }

    print_report(out, values);
    return finish_output(out, err, 0);
}

int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    if (argc != 2) {
        std::fputs(usage_message, out);
        return finish_output(out, err, 1);
    }
    const char* path = argv[1];
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fputs(no_file_message, out);
        return finish_output(out, err, 1);
    }
    const int status = run_stream(path, in, out, err);
    std::fclose(in);
    return status;
}

} // namespace romsig
