// The report's values computed from the image's bytes: one pass over them
// feeds every accumulator, and the finishing turns those into the record
// the report prints. Whoever reads the image (a file, a pipe, a buffer in
// memory) hands it over in blocks of any size.
#ifndef ROMSIG_REPORT_FIRST_PASS_HPP
#define ROMSIG_REPORT_FIRST_PASS_HPP

#include <cstddef>
#include <cstdint>

#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"
#include "report/report.hpp"
#include "signature/fluke9010.hpp"
#include "signature/fluke9100.hpp"
#include "signature/signature.hpp"

namespace romsig {

// Everything the pass over the bytes accumulates, at its initial state.
// The 6502 NOP bank is not among them: it is a fixed linear function of the
// CatBox bank (nop6502_from_catbox), derived when the values are collected.
struct FirstPass {
    std::uint64_t size = 0;
    Checksum16 checksum16;
    Crc16 crc16;
    Crc32 crc32;
    Sha1Digest sha1;
    BitSignatureBank catbox;
    BitSignatureBank rotating;  // also gives the Fluke 9010 history
};

// Feeds `n` bytes to every accumulator, exactly as feeding them one at a
// time would. Returns true when the digest's bit count wrapped.
bool first_pass_feed(FirstPass& acc, const std::uint8_t* data, std::size_t n);

// The four parts of first_pass_feed, which together do what it does. Each
// touches fields of its own, so that threads may feed one FirstPass the same
// bytes at once, each its parts. The banks: `size`, `catbox`, `rotating`.
void first_pass_feed_banks(FirstPass& acc, const std::uint8_t* data, std::size_t n);

// The CRCs: `crc16`, `crc32`.
void first_pass_feed_crcs(FirstPass& acc, const std::uint8_t* data, std::size_t n);

// The sum: `checksum16`.
void first_pass_feed_sum(FirstPass& acc, const std::uint8_t* data, std::size_t n);

// The digest: `sha1`. Returns true when its bit count wrapped.
bool first_pass_feed_digest(FirstPass& acc, const std::uint8_t* data, std::size_t n);

struct Fluke9010Signatures {
    Signature fluke9010 = 0;
    Signature fluke9010a = 0;
};

// After the last byte: finishes the CRCs and the digest, then compresses
// the Fluke 9010 history and the rotating bank, each on its own.
Fluke9010Signatures finish_first_pass(FirstPass& acc);

// Every value of the report, from a finished pass and the two whole-image
// Fluke 9100 signatures.
ReportValues collect_report_values(const char* file_name, const FirstPass& acc,
                                   const Fluke9010Signatures& fluke9010, const Fluke9100Signatures& fluke9100);

// Every value of the report from the pass alone: finishes `acc` and takes
// both Fluke 9100 signatures from fluke9100_predict.
ReportValues one_pass_report_values(const char* file_name, FirstPass& acc);

// Every value of the report of an image in memory, in one pass over it.
ReportValues compute_report_values(const char* file_name, const std::uint8_t* data, std::size_t size);

} // namespace romsig

#endif
