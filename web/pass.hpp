// The pass over an image's bytes as the page's workers share it out: each
// feeds the parts its place in the chain gives it and hands on the words
// they came to, and the worker that reports joins everyone's words. This
// much is built twice, into the core and into a module of its own compiled
// for WebAssembly's 128-bit instructions, which the page takes where the
// browser has them.
#ifndef ROMSIG_WEB_PASS_HPP
#define ROMSIG_WEB_PASS_HPP

#include <cstddef>
#include <cstdint>

#include "report/first_pass.hpp"

namespace romsig {

// The parts, as the page numbers them.
constexpr unsigned part_banks = 1, part_digest = 2, part_crc16 = 4, part_crc32 = 8, part_sum = 16;

// The words of a pass: the sum, the finished SHA-1's five, the CRC-16 and
// CRC-32 registers (unfinished), the size's low and high halves, the eight
// CatBox registers and the eight rotating ones; each 0 where its part was
// not fed.
constexpr std::size_t pass_word_count = 26;

// `words` as the pass they came from, every part taken from them.
FirstPass pass_from_words(const std::uint32_t* words);

} // namespace romsig

extern "C" {

// The buffer the worker copies each piece into, and its size.
std::uint8_t* romsig_chunk();
std::size_t romsig_chunk_size();

// A new pass of the parts `parts`.
void romsig_part_begin(unsigned parts);

// The first `n` bytes of the chunk buffer as the image's next bytes.
void romsig_part_feed(std::size_t n);

// The pass's pass_word_count words so far.
const std::uint32_t* romsig_part_result();
}

#endif
