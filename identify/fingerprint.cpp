#include "identify/fingerprint.hpp"

#include <algorithm>
#include <cstring>

#include "checksums/crc.hpp"
#include "parts/parts.hpp"

namespace romsig {

namespace {

// Data line j of each byte, eight bytes to a byte (byte i at bit i % 8),
// one array after another: line j's at [j * size / 8].
std::vector<std::uint8_t> packed_planes(const std::uint8_t* data, std::size_t size) {
    const std::size_t n = size / 8;
    std::vector<std::uint8_t> planes(8 * n);
    for (std::size_t k = 0; k < n; ++k) {
        std::uint64_t x;
        std::memcpy(&x, data + 8 * k, 8);
        for (unsigned j = 0; j < 8; ++j) {
            // Bit j of each of the eight bytes, gathered into the top byte.
            const std::uint64_t bits = (x >> j) & 0x0101010101010101ULL;
            planes[j * n + k] = static_cast<std::uint8_t>((bits * 0x0102040810204080ULL) >> 56);
        }
    }
    return planes;
}

// The CRC-32 of each line's bits of each part, [8 * part + line], parts
// numbered whole, halves, quarters, eighths.
std::vector<std::uint32_t> plane_crcs(const std::uint8_t* data, std::size_t size, unsigned levels) {
    const std::vector<std::uint8_t> planes = packed_planes(data, size);
    const std::size_t n = size / 8;
    std::vector<std::uint32_t> crcs;
    for (unsigned level = 0; level < levels; ++level) {
        const std::size_t parts = std::size_t{1} << level, length = n / parts;
        for (std::size_t p = 0; p < parts; ++p) {
            for (unsigned j = 0; j < 8; ++j) crcs.push_back(crc32_of(planes.data() + j * n + p * length, length));
        }
    }
    return crcs;
}

// The same lines' bits inverted, for the whole of `size` bytes.
std::array<std::uint32_t, 8> inverted_plane_crcs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> inverted(data, data + size);
    for (std::uint8_t& b : inverted) b = static_cast<std::uint8_t>(~b);
    const std::vector<std::uint32_t> crcs = plane_crcs(inverted.data(), size, 1);
    std::array<std::uint32_t, 8> out{};
    std::copy(crcs.begin(), crcs.end(), out.begin());
    return out;
}

std::uint32_t lane_crc(const std::uint8_t* data, std::size_t size, std::size_t lanes, std::size_t lane) {
    Crc32 crc;
    std::uint8_t chunk[256];
    std::size_t filled = 0;
    for (std::size_t i = lane; i < size; i += lanes) {
        chunk[filled++] = data[i];
        if (filled == sizeof chunk) {
            crc32_update(crc, chunk, filled);
            filled = 0;
        }
    }
    crc32_update(crc, chunk, filled);
    crc32_finish(crc);
    return crc.value;
}

bool has_idle_address_line(const std::uint8_t* data, std::size_t size) {
    for (std::size_t step = 1; step < size; step *= 2) {
        if (size % (2 * step) != 0) break;
        bool same = true;
        for (std::size_t base = 0; same && base < size; base += 2 * step) {
            same = std::memcmp(data + base, data + base + step, step) == 0;
        }
        if (same) return true;
    }
    return false;
}

bool any_line_as_known(const ImageFingerprint& known, std::size_t part, const ImageFingerprint& dump,
                       const std::array<std::uint32_t, 8>& inverted) {
    if (known.planes.size() < 8 * (part + 1) || dump.planes.size() < 8) return true;
    for (unsigned j = 0; j < 8; ++j) {
        const std::uint32_t k = known.planes[8 * part + j];
        if (k == dump.planes[j] || k == inverted[j]) return true;
    }
    return false;
}

// Some block of the dump is the known image's at `offset` bytes further on.
bool any_block_at(const ImageFingerprint& known, std::size_t offset, const ImageFingerprint& dump) {
    const std::size_t first = offset / fingerprint_block;
    for (std::size_t i = 0; i < dump.blocks.size() && first + i < known.blocks.size(); ++i) {
        if (dump.blocks[i] == known.blocks[first + i]) return true;
    }
    return false;
}

bool same_size_may_explain(const ImageFingerprint& known, const ImageFingerprint& dump,
                           const std::array<std::uint32_t, 8>& inverted, bool idle_line) {
    return idle_line || known.histogram == dump.histogram || any_line_as_known(known, 0, dump, inverted) ||
           any_block_at(known, 0, dump);
}

// A chip read by a programmer set to another part of its package: the
// dump's blocks are the image's, moved, and FF where the chip is not enabled.
bool wrong_setting_may_explain(const ImageFingerprint& known, const ImageFingerprint& dump) {
    static const std::uint32_t erased_block = [] {
        std::array<std::uint8_t, fingerprint_block> ff{};
        ff.fill(0xFF);
        return crc32_of(ff.data(), ff.size());
    }();
    for (std::size_t a = 0; a < part_count; ++a) {
        const Part& chip = part_table[a];
        if (chip.bytes != known.size || !part_first_of_its_pins(a)) continue;
        for (std::size_t s = 0; s < part_count; ++s) {
            if (part_table[s].bytes != dump.size || !part_first_of_its_pins(s)) continue;
            const WrongSettingRead r = wrong_setting_read(chip, part_table[s]);
            if (!r.possible || r.never_enabled) continue;
            // A 4-bit chip's upper nibble floats; lines moved within a block move bytes within it.
            bool whole_blocks = chip.width == 8;
            for (unsigned j = 0; j < 5 && whole_blocks; ++j) {
                whole_blocks = r.source[j] == static_cast<int>(j) && ((r.disabled_when_high >> j) & 1U) == 0;
            }
            if (!whole_blocks) return true;
            for (unsigned v = 0; v < (1U << r.unknown_lines); ++v) {
                bool all = dump.blocks.size() * fingerprint_block == dump.size;
                for (std::size_t b = 0; all && b < dump.blocks.size(); ++b) {
                    bool enabled = false;
                    const std::uint64_t y = wrong_setting_address(r, b * fingerprint_block, v, enabled);
                    all = dump.blocks[b] == (enabled ? known.blocks[y / fingerprint_block] : erased_block);
                }
                if (all) return true;
            }
        }
    }
    return false;
}

} // namespace

ImageFingerprint image_fingerprint(const std::uint8_t* data, std::size_t size) {
    ImageFingerprint f;
    f.size = size;
    for (std::size_t at = 0; at + fingerprint_block <= size; at += fingerprint_block) {
        f.blocks.push_back(crc32_of(data + at, fingerprint_block));
    }
    if (size != 0 && size % 8 == 0) f.planes = plane_crcs(data, size, size % 64 == 0 ? 4 : 1);
    f.lanes = {lane_crc(data, size, 2, 0), lane_crc(data, size, 2, 1), lane_crc(data, size, 4, 0),
               lane_crc(data, size, 4, 1), lane_crc(data, size, 4, 2), lane_crc(data, size, 4, 3)};
    std::array<std::uint64_t, 256> counts{};
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the counts
    for (std::uint64_t c : counts) {
        for (int k = 0; k < 8; ++k) {
            h ^= (c >> (8 * k)) & 0xFF;
            h *= 0x100000001b3ULL;
        }
    }
    f.histogram = h;
    return f;
}

DumpProbe dump_probe(const std::uint8_t* data, std::size_t size) {
    DumpProbe p;
    p.whole = image_fingerprint(data, size);
    p.crc32 = crc32_of(data, size);
    if (size % 8 == 0) p.inverted_planes = inverted_plane_crcs(data, size);
    p.idle_address_line = has_idle_address_line(data, size);
    const std::size_t half = size / 2;
    p.halves_equal = size != 0 && size % 2 == 0 && std::memcmp(data, data + half, half) == 0;
    if (p.halves_equal) {
        p.half = image_fingerprint(data, half);
        p.half_idle_address_line = has_idle_address_line(data, half);
        if (half % 8 == 0) p.inverted_half_planes = inverted_plane_crcs(data, half);
    }
    return p;
}

bool known_image_may_explain(const ImageFingerprint& known, const DumpProbe& dump) {
    const std::uint64_t d = dump.whole.size, k = known.size;
    // Too small to tell by blocks and lines: held against the dump itself.
    if (k < 64 || d < 64) return true;
    if (wrong_setting_may_explain(known, dump.whole)) return true;
    if (k == d) return same_size_may_explain(known, dump.whole, dump.inverted_planes, dump.idle_address_line);
    if (d == 2 * k) {
        return dump.halves_equal &&
               same_size_may_explain(known, dump.half, dump.inverted_half_planes, dump.half_idle_address_line);
    }
    // A read cut short begins as the image does.
    if (d < k && !dump.whole.blocks.empty() && !known.blocks.empty() && dump.whole.blocks[0] == known.blocks[0]) {
        return true;
    }
    if (k % d != 0) return false;
    const std::uint64_t parts = k / d;
    if (parts != 2 && parts != 4 && parts != 8) return false;
    if (d % fingerprint_block != 0) return true;  // no block of the dump lies on one of the image
    // Its even or odd bytes, or one lane of four.
    if (parts == 2 && (dump.crc32 == known.lanes[0] || dump.crc32 == known.lanes[1])) return true;
    if (parts == 4 && std::find(known.lanes.begin() + 2, known.lanes.end(), dump.crc32) != known.lanes.end()) return true;
    const std::size_t first_part = parts == 2 ? 1 : parts == 4 ? 3 : 7;
    for (std::uint64_t p = 0; p < parts; ++p) {
        if (any_block_at(known, static_cast<std::size_t>(p * d), dump.whole)) return true;
        if (any_line_as_known(known, first_part + static_cast<std::size_t>(p), dump.whole, dump.inverted_planes)) {
            return true;
        }
    }
    return false;
}

} // namespace romsig
