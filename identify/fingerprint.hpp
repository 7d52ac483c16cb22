// A known-good image told by a few hashes, so that a dump is held against
// only the images that could explain it, without reading the others:
// - the CRC-32 of each aligned 32-byte block: a dump at most 1/64 of whose
//   bytes differ from an image of its size matches it in at least half of
//   them, and a clean part of an image, or one read through a stuck or
//   swapped high address line, in some;
// - the CRC-32 of each data line's bits over the whole image, each half,
//   quarter and eighth: a dump through data line faults, of the image or
//   of a part of it, has some line as the image has it, or inverted;
// - the CRC-32 of its even and odd bytes and of each of four byte lanes;
// - a hash of how often each byte value occurs, which swapped address
//   lines keep.
// A dump with an address line of no effect (a stuck low line) may be any
// image of its size; known_image_may_explain says so.
#ifndef ROMSIG_IDENTIFY_FINGERPRINT_HPP
#define ROMSIG_IDENTIFY_FINGERPRINT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace romsig {

constexpr std::size_t fingerprint_block = 32;

struct ImageFingerprint {
    std::uint64_t size = 0;
    std::vector<std::uint32_t> blocks;  // one per whole block
    // Data line j of part p (0 the whole image, 1-2 its halves, 3-6 its
    // quarters, 7-14 its eighths) at [8 * p + j]; the whole image's alone
    // where the size is no multiple of 64, none where it is of 8.
    std::vector<std::uint32_t> planes;
    std::array<std::uint32_t, 6> lanes{};  // even, odd, then bytes 1 to 4 of 4
    std::uint64_t histogram = 0;
};

ImageFingerprint image_fingerprint(const std::uint8_t* data, std::size_t size);

// What a dump is held against the fingerprints with, made once per dump.
struct DumpProbe {
    ImageFingerprint whole;
    std::array<std::uint32_t, 8> inverted_planes{};  // of the whole dump
    std::uint32_t crc32 = 0;
    bool idle_address_line = false;  // some address line has no effect
    bool halves_equal = false;       // its second half repeats the first
    ImageFingerprint half;           // where they do
    bool half_idle_address_line = false;
    std::array<std::uint32_t, 8> inverted_half_planes{};
};

DumpProbe dump_probe(const std::uint8_t* data, std::size_t size);

// False only where the image cannot explain the dump: no clean part or
// share of it, no line fault and no few bytes off.
bool known_image_may_explain(const ImageFingerprint& known, const DumpProbe& dump);

} // namespace romsig

#endif
