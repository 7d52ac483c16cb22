#include "web/pass.hpp"

#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"

namespace {

std::uint8_t chunk[std::size_t{1} << 20];
romsig::FirstPass pass;
unsigned fed = 0;
std::uint32_t words[romsig::pass_word_count];

} // namespace

namespace romsig {

FirstPass pass_from_words(const std::uint32_t* w) {
    FirstPass p;
    p.checksum16.value = static_cast<std::uint16_t>(w[0]);
    for (unsigned k = 0; k < 5; ++k) p.sha1.state[k] = w[1 + k];
    p.crc16.value = static_cast<std::uint16_t>(w[6]);
    p.crc32.value = w[7];
    p.size = (std::uint64_t{w[9]} << 32) | w[8];
    for (unsigned k = 0; k < 8; ++k) {
        p.catbox.entries[k] = static_cast<Signature>(w[10 + k]);
        p.rotating.entries[k] = static_cast<Signature>(w[18 + k]);
    }
    return p;
}

} // namespace romsig

extern "C" {

std::uint8_t* romsig_chunk() { return chunk; }

std::size_t romsig_chunk_size() { return sizeof chunk; }

void romsig_part_begin(unsigned parts) {
    pass = romsig::FirstPass{};
    fed = parts;
}

void romsig_part_feed(std::size_t n) {
    using namespace romsig;
    n = n < sizeof chunk ? n : sizeof chunk;
    if (fed & part_banks) first_pass_feed_banks(pass, chunk, n);
    if (fed & part_sum) first_pass_feed_sum(pass, chunk, n);
    if (fed & part_digest) first_pass_feed_digest(pass, chunk, n);
    if ((fed & part_crc16) && (fed & part_crc32)) {
        first_pass_feed_crcs(pass, chunk, n);
    } else {
        if (fed & part_crc16) crc16_update(pass.crc16, chunk, n);
        if (fed & part_crc32) crc32_update(pass.crc32, chunk, n);
    }
}

const std::uint32_t* romsig_part_result() {
    using namespace romsig;
    Sha1Digest finished = pass.sha1;
    sha1_finish(finished);
    const auto when = [](unsigned part, std::uint32_t value) { return (fed & part) ? value : 0; };
    words[0] = when(part_sum, pass.checksum16.value);
    for (unsigned k = 0; k < 5; ++k) words[1 + k] = when(part_digest, finished.state[k]);
    words[6] = when(part_crc16, pass.crc16.value);
    words[7] = when(part_crc32, pass.crc32.value);
    words[8] = when(part_banks, static_cast<std::uint32_t>(pass.size));
    words[9] = when(part_banks, static_cast<std::uint32_t>(pass.size >> 32));
    for (unsigned k = 0; k < 8; ++k) {
        words[10 + k] = when(part_banks, pass.catbox.entries[k]);
        words[18 + k] = when(part_banks, pass.rotating.entries[k]);
    }
    return words;
}
}
