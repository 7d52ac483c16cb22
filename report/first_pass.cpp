#include "report/first_pass.hpp"

#include "signature/sliced.hpp"

namespace romsig {

bool first_pass_feed(FirstPass& acc, const std::uint8_t* data, std::size_t n) {
    first_pass_feed_banks(acc, data, n);
    first_pass_feed_crcs(acc, data, n);
    first_pass_feed_sum(acc, data, n);
    return first_pass_feed_digest(acc, data, n);
}

// Folded where they can be, the CRCs take the whole block on their own.
void first_pass_feed_crcs(FirstPass& acc, const std::uint8_t* data, std::size_t n) {
    crcs_update(acc.crc16, acc.crc32, data, n);
}

void first_pass_feed_sum(FirstPass& acc, const std::uint8_t* data, std::size_t n) {
    checksum16_update(acc.checksum16, data, n);
}

bool first_pass_feed_digest(FirstPass& acc, const std::uint8_t* data, std::size_t n) {
    return sha1_update(acc.sha1, data, n);
}

void first_pass_feed_banks(FirstPass& acc, const std::uint8_t* data, std::size_t n) {
    SliceWord catbox = slice_bank(acc.catbox);
    SliceWord rotating = slice_bank(acc.rotating);

    std::size_t i = sliced_banks_feed(catbox, rotating, data, n);
    for (; i < n; ++i) {
        const std::uint8_t b = data[i];
        catbox = sliced_shift<1>(catbox, b);
        rotating = sliced_rotate<1>(rotating, b);
    }

    acc.size += n;
    acc.catbox = unslice_bank(catbox);
    acc.rotating = unslice_bank(rotating);
}

Fluke9010Signatures finish_first_pass(FirstPass& acc) {
    crc16_finish(acc.crc16);
    crc32_finish(acc.crc32);
    sha1_finish(acc.sha1);
    Fluke9010Signatures s;
    s.fluke9010 = fluke9010_signature(fluke9010_history_from(acc.rotating));
    s.fluke9010a = fluke9010a_signature(acc.rotating);
    return s;
}

ReportValues collect_report_values(const char* file_name, const FirstPass& acc,
                                   const Fluke9010Signatures& fluke9010, const Fluke9100Signatures& fluke9100) {
    ReportValues values;
    values.file_name = file_name;
    values.size = acc.size;
    values.checksum16 = acc.checksum16.value;
    values.crc16 = acc.crc16.value;
    values.crc32 = acc.crc32.value;
    values.sha1 = acc.sha1.state;
    values.catbox = acc.catbox.entries;
    for (unsigned bit = 0; bit < 8; ++bit) values.nop6502[bit] = nop6502_from_catbox(acc.catbox.entries[bit]);
    values.fluke9100 = fluke9100.fluke9100;
    values.fluke9100_backwards = fluke9100.fluke9100_backwards;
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

} // namespace romsig
