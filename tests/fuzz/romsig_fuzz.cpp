// libFuzzer target: the input is an image. Everything the tool computes is
// computed from it, the fast forms in uneven pieces beside the one-clock
// reference steps, and the report is printed into memory; any broken
// invariant stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/driver.hpp"
#include "app/report.hpp"
#include "signature/fluke9100.hpp"
#include "../reference.hpp"

namespace {

using namespace romsig;

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test::ByteByByte ref;
    for (std::size_t i = 0; i < size; ++i) ref.feed(data[i]);

    // The fast first pass in pieces whose lengths come from the data itself.
    FirstPass acc;
    for (std::size_t at = 0; at < size;) {
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[at] * 3U);
        first_pass_feed(acc, data + at, piece);
        at += piece;
    }
    require(ref.same_as(acc), "fast first pass equals byte-by-byte feeding");

    Signature fluke9100 = 0, fluke9100_backwards = 0;
    for (unsigned pass = 0; pass < fluke9100_passes; ++pass) {
        Signature& reg = fluke9100_pass_is_forward(pass) ? fluke9100 : fluke9100_backwards;
        const unsigned bit = fluke9100_pass_bit(pass);
        const Signature slow = test::plane_by_steps(reg, bit, data, size);
        reg = fluke9100_feed(reg, bit, data, size);
        require(reg == slow, "fast plane equals one clock per byte");
        if (pass == 0) require(reg == acc.catbox.entries[7], "first forward plane is CatBox bit 7");
        if (pass == 8) require(reg == acc.catbox.entries[0], "first backward plane is CatBox bit 0");
    }

    crc16_finish(acc.crc16);
    crc32_finish(acc.crc32);
    sha1_finish(acc.sha1);
    ReportValues values;
    values.file_name = "fuzz.bin";
    values.size = acc.size;
    values.checksum16 = acc.checksum16.value;
    values.crc16 = acc.crc16.value;
    values.crc32 = acc.crc32.value;
    values.sha1 = acc.sha1.state;
    values.catbox = acc.catbox.entries;
    values.nop6502 = acc.nop6502.entries;
    values.fluke9100 = fluke9100;
    values.fluke9100_backwards = fluke9100_backwards;
    values.fluke9010 = fluke9010_signature(acc.history);
    values.fluke9010a = fluke9010a_signature(acc.rotating);
    require(values.fluke9010 == values.fluke9010a, "9010 and 9010A signatures agree");

    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    print_report(out, values);
    std::fclose(out);
    unsigned lines = 0;
    for (std::size_t i = 0; i < length; ++i) lines += text[i] == '\n' ? 1U : 0U;
    require(lines == 31 && length > 0 && text[length - 1] == '\n', "31 whole lines");
    std::free(text);
    return 0;
}
