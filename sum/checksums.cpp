#include "sum/checksums.hpp"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <thread>

#include "report/addresses.hpp"
#include "report/columns.hpp"
#include "report/report.hpp"

namespace romsig {

namespace {

// The registers also fed the bytes bit-reversed: those of the models whose
// input is not reflected.
constexpr bool reversed_register[crc_register_count] = {true, true, false, true, false};

// Blocks from this size on are shared out to threads.
constexpr std::size_t threaded_from = std::size_t{1} << 20;

constexpr std::uint32_t mask_of(unsigned width) {
    return width == 32 ? 0xFFFFFFFFU : (std::uint32_t{1} << width) - 1;
}

struct ReversedBits {
    std::uint8_t of[256] = {};
    constexpr ReversedBits() {
        for (unsigned b = 0; b < 256; ++b) {
            unsigned r = 0;
            for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1U) << (7 - i);
            of[b] = static_cast<std::uint8_t>(r);
        }
    }
};

constexpr ReversedBits reversed_bits{};

// `n` bytes into the stretch, the first at its offset `s.length`.
void stretch_feed(Stretch& s, const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& scratch) {
    std::uint64_t sums[2] = {0, 0};
    std::uint8_t xors[2] = {0, 0};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        sums[0] += data[i];
        sums[1] += data[i + 1];
        xors[0] ^= data[i];
        xors[1] ^= data[i + 1];
    }
    if (i < n) {
        sums[0] += data[i];
        xors[0] ^= data[i];
    }
    const unsigned odd = static_cast<unsigned>(s.length & 1U);
    s.sum_at[odd] += sums[0];
    s.sum_at[1 - odd] += sums[1];
    s.xor_at[odd] ^= xors[0];
    s.xor_at[1 - odd] ^= xors[1];
    for (unsigned r = 0; r < crc_register_count; ++r) {
        s.plain[r] = crc_register_update(static_cast<CrcRegister>(r), s.plain[r], data, n);
    }
    scratch.resize(n);
    std::size_t k = 0;
    // Eight bytes at a time: halves, pairs and bits of each byte swapped.
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x;
        std::memcpy(&x, data + k, 8);
        x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
        x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
        x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
        std::memcpy(scratch.data() + k, &x, 8);
    }
    for (; k < n; ++k) scratch[k] = reversed_bits.of[data[k]];
    for (unsigned r = 0; r < crc_register_count; ++r) {
        if (reversed_register[r]) {
            s.reversed[r] = crc_register_update(static_cast<CrcRegister>(r), s.reversed[r], scratch.data(), n);
        }
    }
    s.length += n;
}

void stream_feed(StretchStream& stream, const std::uint8_t* data, std::size_t n) {
    while (n != 0 && stream.done.size() < stream.bounds.size()) {
        const std::uint64_t bound = stream.bounds[stream.done.size()];
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, bound - stream.at));
        stretch_feed(stream.current, data, take, stream.scratch);
        stream.at += take;
        data += take;
        n -= take;
        if (stream.at == bound) {
            stream.done.push_back(stream.current);
            stream.current = Stretch{};
        }
    }
}

void stream_begin(StretchStream& stream, std::vector<std::uint64_t> bounds) {
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    bounds.erase(std::remove(bounds.begin(), bounds.end(), std::uint64_t{0}), bounds.end());
    stream = StretchStream{};
    stream.bounds = std::move(bounds);
    stream.done.reserve(stream.bounds.size());
    stream.scratch.reserve(threaded_from);
}

// The ends, and the places 1, 2 and 4 bytes short of them, of the parts of
// a stream of `n` bytes cut in `parts`.
void add_bounds(std::vector<std::uint64_t>& bounds, std::uint64_t n, unsigned parts) {
    for (unsigned k = 0; k < parts; ++k) {
        const std::uint64_t start = k * n / parts, end = (k + 1) * n / parts;
        bounds.push_back(end);
        for (std::uint64_t cut : {1, 2, 4}) {
            if (end > start + cut) bounds.push_back(end - cut);
        }
    }
}

// The stream's stretches joined from its start to each bound: from two of
// them, any range between bounds follows with one carry per register.
std::vector<Stretch> prefixes(const StretchStream& stream) {
    std::vector<Stretch> p(1);
    for (const Stretch& s : stream.done) p.push_back(stretch_joined(p.back(), s));
    return p;
}

// What [start, end) gives, both bounds of the stream: the prefix to its end
// less the prefix to its start.
Stretch range_stretch(const StretchStream& stream, const std::vector<Stretch>& prefix, std::uint64_t start,
                      std::uint64_t end) {
    std::size_t i = 0, j = 0;
    for (std::size_t k = 0; k < stream.bounds.size(); ++k) {
        if (stream.bounds[k] == start) i = k + 1;
        if (stream.bounds[k] == end) j = k + 1;
    }
    const Stretch& a = prefix[i];
    const Stretch& b = prefix[j];
    Stretch r;
    r.length = end - start;
    // Offsets counted from the range's start, whose own parity decides.
    const unsigned odd = static_cast<unsigned>(start & 1U);
    r.sum_at[0] = b.sum_at[odd] - a.sum_at[odd];
    r.sum_at[1] = b.sum_at[1 - odd] - a.sum_at[1 - odd];
    r.xor_at[0] = static_cast<std::uint8_t>(b.xor_at[odd] ^ a.xor_at[odd]);
    r.xor_at[1] = static_cast<std::uint8_t>(b.xor_at[1 - odd] ^ a.xor_at[1 - odd]);
    for (unsigned k = 0; k < crc_register_count; ++k) {
        const auto reg = static_cast<CrcRegister>(k);
        r.plain[k] = b.plain[k] ^ crc_register_zeros(reg, a.plain[k], r.length);
        r.reversed[k] = b.reversed[k] ^ crc_register_zeros(reg, a.reversed[k], r.length);
    }
    return r;
}

std::uint32_t byte_swapped(std::uint32_t v, unsigned width) {
    if (width == 16) return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
    return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}

// "bytes 0x0000-0x1FFD of u7.bin", "the even bytes of u7.bin but the last 2".
std::string range_words(const ChecksumRange& r, const char* name, int width) {
    if (r.of != RangeOf::image) {
        std::string text = std::string(r.of == RangeOf::even ? "the even bytes of " : "the odd bytes of ") + name;
        if (r.cut == 1) text += " but the last one";
        if (r.cut > 1) text += " but the last " + std::to_string(r.cut);
        return text;
    }
    if (r.parts == 1 && r.cut == 0) return name;
    return "bytes " + hex_address(r.start, width) + "-" + hex_address(r.end - 1, width) + " of " + name;
}

const ChecksumRange* find_range(const std::vector<ChecksumRange>& ranges, RangeOf of, unsigned parts, unsigned cut) {
    for (const ChecksumRange& r : ranges) {
        if (r.of == of && r.parts == parts && r.cut == cut && (of != RangeOf::image || r.start == 0)) return &r;
    }
    return nullptr;
}

} // namespace

const std::vector<ChecksumKind>& checksum_kinds() {
    static const std::vector<ChecksumKind> kinds = [] {
        std::vector<ChecksumKind> k;
        for (unsigned width : {8U, 16U, 32U}) {
            static const char* const sums[] = {"8-bit sum", "16-bit sum", "32-bit sum"};
            static const char* const negated[] = {"negated 8-bit sum", "negated 16-bit sum", "negated 32-bit sum"};
            static const char* const complemented[] = {"complemented 8-bit sum", "complemented 16-bit sum",
                                                       "complemented 32-bit sum"};
            const unsigned at = width == 8 ? 0 : width == 16 ? 1 : 2;
            k.push_back({sums[at], width, SumForm::byte_sum});
            k.push_back({negated[at], width, SumForm::byte_sum_negated});
            k.push_back({complemented[at], width, SumForm::byte_sum_complemented});
        }
        k.push_back({"16-bit sum of little-endian words", 16, SumForm::word_sum_le});
        k.push_back({"16-bit sum of big-endian words", 16, SumForm::word_sum_be});
        k.push_back({"32-bit sum of little-endian words", 32, SumForm::word_sum_le});
        k.push_back({"32-bit sum of big-endian words", 32, SumForm::word_sum_be});
        k.push_back({"8-bit XOR", 8, SumForm::byte_xor});
        k.push_back({"16-bit XOR of little-endian words", 16, SumForm::word_xor_le});
        for (unsigned m = 0; m < crc_model_count; ++m) k.push_back({crc_models[m].name, crc_models[m].width, SumForm::crc, m});
        k.push_back({"Fluke 9010 signature", 16, SumForm::fluke9010});
        k.push_back({"Fluke 9010A signature", 16, SumForm::fluke9010a});
        k.push_back({"Fluke 9100 signature", 16, SumForm::fluke9100});
        k.push_back({"Fluke 9100 signature backwards", 16, SumForm::fluke9100_backwards});
        return k;
    }();
    return kinds;
}

Stretch stretch_joined(const Stretch& a, const Stretch& b) {
    Stretch j;
    j.length = a.length + b.length;
    const unsigned odd = static_cast<unsigned>(a.length & 1U);
    j.sum_at[0] = a.sum_at[0] + b.sum_at[odd];
    j.sum_at[1] = a.sum_at[1] + b.sum_at[1 - odd];
    j.xor_at[0] = static_cast<std::uint8_t>(a.xor_at[0] ^ b.xor_at[odd]);
    j.xor_at[1] = static_cast<std::uint8_t>(a.xor_at[1] ^ b.xor_at[1 - odd]);
    for (unsigned r = 0; r < crc_register_count; ++r) {
        const auto reg = static_cast<CrcRegister>(r);
        j.plain[r] = crc_register_zeros(reg, a.plain[r], b.length) ^ b.plain[r];
        j.reversed[r] = crc_register_zeros(reg, a.reversed[r], b.length) ^ b.reversed[r];
    }
    return j;
}

std::uint32_t stretch_value(const ChecksumKind& kind, const Stretch& s) {
    const std::uint64_t total = s.sum_at[0] + s.sum_at[1];
    const std::uint32_t mask = mask_of(kind.width);
    switch (kind.form) {
    case SumForm::byte_sum:
        return static_cast<std::uint32_t>(total) & mask;
    case SumForm::byte_sum_negated:
        return static_cast<std::uint32_t>(0 - total) & mask;
    case SumForm::byte_sum_complemented:
        return static_cast<std::uint32_t>(~total) & mask;
    case SumForm::word_sum_le:
        return static_cast<std::uint32_t>(s.sum_at[0] + 256 * s.sum_at[1]) & mask;
    case SumForm::word_sum_be:
        return static_cast<std::uint32_t>(256 * s.sum_at[0] + s.sum_at[1]) & mask;
    case SumForm::byte_xor:
        return static_cast<std::uint32_t>(s.xor_at[0] ^ s.xor_at[1]);
    case SumForm::word_xor_le:
        return static_cast<std::uint32_t>(s.xor_at[0] | (s.xor_at[1] << 8));
    case SumForm::crc: {
        const CrcModel& model = crc_models[kind.model];
        const auto r = static_cast<unsigned>(model.reg);
        return crc_model_value(model, s.plain[r], s.reversed[r], s.length);
    }
    case SumForm::fluke9010:
    case SumForm::fluke9010a:
    case SumForm::fluke9100:
    case SumForm::fluke9100_backwards:
        break;
    }
    return 0;
}

void checksum_pass_begin(ChecksumPass& pass, std::uint64_t size) {
    pass = ChecksumPass{};
    pass.size = size;
    std::vector<std::uint64_t> bounds;
    for (unsigned parts : {1U, 2U, 4U, 8U}) add_bounds(bounds, size, parts);
    stream_begin(pass.image, bounds);
    const std::uint64_t evens = (size + 1) / 2, odds = size / 2;
    std::vector<std::uint64_t> even_bounds, odd_bounds;
    add_bounds(even_bounds, evens, 1);
    add_bounds(odd_bounds, odds, 1);
    stream_begin(pass.even, even_bounds);
    stream_begin(pass.odd, odd_bounds);
    pass.even_bytes.reserve(threaded_from / 2 + 1);
    pass.odd_bytes.reserve(threaded_from / 2 + 1);
}

namespace {

// Every `step`-th byte of `n` from `first` on, into `out`.
void gather(const std::uint8_t* data, std::size_t n, std::size_t first, std::vector<std::uint8_t>& out) {
    out.resize(n > first ? (n - first + 1) / 2 : 0);
    std::uint8_t* to = out.data();
    for (std::size_t i = first; i < n; i += 2) *to++ = data[i];
}

} // namespace

void checksum_pass_feed(ChecksumPass& pass, const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    // Whether every byte so far is the first: a scan that random bytes end at once.
    if (pass.fed == 0) pass.first = data[0];
    pass.one_value = pass.one_value && std::all_of(data, data + n, [&pass](std::uint8_t b) { return b == pass.first; });
    // The last four bytes so far, where an image keeps its own checksum.
    for (std::size_t k = n > 4 ? n - 4 : 0; k < n; ++k) {
        pass.tail[0] = pass.tail[1];
        pass.tail[1] = pass.tail[2];
        pass.tail[2] = pass.tail[3];
        pass.tail[3] = data[k];
    }
    // The even and odd bytes of the image, whichever this block starts with.
    const std::size_t first_even = static_cast<std::size_t>(pass.fed & 1U);
    const auto image = [&] { stream_feed(pass.image, data, n); };
    const auto image_fluke = [&] { first_pass_feed_banks(pass.fluke_image, data, n); };
    const auto even = [&] {
        gather(data, n, first_even, pass.even_bytes);
        stream_feed(pass.even, pass.even_bytes.data(), pass.even_bytes.size());
        first_pass_feed_banks(pass.fluke_even, pass.even_bytes.data(), pass.even_bytes.size());
    };
    const auto odd = [&] {
        gather(data, n, 1 - first_even, pass.odd_bytes);
        stream_feed(pass.odd, pass.odd_bytes.data(), pass.odd_bytes.size());
        first_pass_feed_banks(pass.fluke_odd, pass.odd_bytes.data(), pass.odd_bytes.size());
    };
    // Four parts, each touching its own fields: on threads of their own
    // where the block is large and there is more than one core.
#ifdef __EMSCRIPTEN__
    // A page's core has no threads to start; its worker is the one.
    const bool threaded = false;
#else
    const bool threaded = n >= threaded_from && std::thread::hardware_concurrency() >= 2;
#endif
    if (threaded) {
        std::thread a(image_fluke), b(even), c(odd);
        image();
        a.join();
        b.join();
        c.join();
    } else {
        image();
        image_fluke();
        even();
        odd();
    }
    pass.fed += n;
}

std::vector<ChecksumRange> checksum_pass_finish(ChecksumPass& pass) {
    const std::vector<ChecksumKind>& kinds = checksum_kinds();
    std::vector<ChecksumRange> ranges;
    const std::vector<Stretch> image_prefix = prefixes(pass.image), even_prefix = prefixes(pass.even),
                               odd_prefix = prefixes(pass.odd);
    const auto add = [&](RangeOf of, const StretchStream& stream, std::uint64_t start, std::uint64_t end, unsigned parts,
                         unsigned cut, const FirstPass* fluke) {
        ChecksumRange r;
        r.of = of;
        r.start = start;
        r.end = end;
        r.parts = parts;
        r.cut = cut;
        const Stretch s = range_stretch(stream,
                                        of == RangeOf::image ? image_prefix : of == RangeOf::even ? even_prefix : odd_prefix,
                                        start, end);
        ReportValues signatures;
        if (fluke != nullptr) {
            FirstPass finished = *fluke;
            signatures = one_pass_report_values("", finished);
        }
        for (const ChecksumKind& kind : kinds) {
            const bool fluke_kind = kind.form == SumForm::fluke9010 || kind.form == SumForm::fluke9010a ||
                                    kind.form == SumForm::fluke9100 || kind.form == SumForm::fluke9100_backwards;
            r.known.push_back(!fluke_kind || fluke != nullptr);
            std::uint32_t v = 0;
            if (!fluke_kind) v = stretch_value(kind, s);
            if (fluke != nullptr && kind.form == SumForm::fluke9010) v = signatures.fluke9010;
            if (fluke != nullptr && kind.form == SumForm::fluke9010a) v = signatures.fluke9010a;
            if (fluke != nullptr && kind.form == SumForm::fluke9100) v = signatures.fluke9100;
            if (fluke != nullptr && kind.form == SumForm::fluke9100_backwards) v = signatures.fluke9100_backwards;
            r.values.push_back(v);
        }
        ranges.push_back(std::move(r));
    };
    const std::uint64_t n = pass.size;
    for (unsigned parts : {1U, 2U, 4U, 8U}) {
        for (unsigned k = 0; k < parts; ++k) {
            const std::uint64_t start = k * n / parts, end = (k + 1) * n / parts;
            for (unsigned cut : {0U, 1U, 2U, 4U}) {
                if (end <= start + cut) continue;
                add(RangeOf::image, pass.image, start, end - cut, parts, cut,
                    parts == 1 && cut == 0 ? &pass.fluke_image : nullptr);
            }
        }
    }
    for (RangeOf of : {RangeOf::even, RangeOf::odd}) {
        const StretchStream& stream = of == RangeOf::even ? pass.even : pass.odd;
        const std::uint64_t length = of == RangeOf::even ? (n + 1) / 2 : n / 2;
        for (unsigned cut : {0U, 1U, 2U, 4U}) {
            if (length <= cut) continue;
            add(of, stream, 0, length - cut, 1, cut,
                cut == 0 ? (of == RangeOf::even ? &pass.fluke_even : &pass.fluke_odd) : nullptr);
        }
    }
    return ranges;
}

std::string checksum_text(std::uint32_t value, unsigned width) {
    char text[12];
    std::snprintf(text, sizeof text, "%0*X", static_cast<int>(width / 4), static_cast<unsigned>(value & mask_of(width)));
    return text;
}

std::vector<OwnChecksum> own_checksums(const ChecksumPass& pass, const std::vector<ChecksumRange>& ranges) {
    const std::vector<ChecksumKind>& kinds = checksum_kinds();
    std::vector<OwnChecksum> found;
    // A blank image's last bytes are what many sums of the rest give: that
    // says nothing of a checksum kept there.
    if (pass.one_value) return found;
    // Where the image keeps its own checksum: at its end, after the bytes it sums.
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const ChecksumKind& kind = kinds[k];
        if (kind.width < 16 || kind.form == SumForm::fluke9010 || kind.form == SumForm::fluke9010a ||
            kind.form == SumForm::fluke9100 || kind.form == SumForm::fluke9100_backwards) {
            continue;
        }
        const unsigned bytes = kind.width / 8;
        const ChecksumRange* r = find_range(ranges, RangeOf::image, 1, bytes);
        if (r == nullptr || pass.size < 2 * bytes) continue;
        std::uint32_t little = 0, big = 0;
        for (unsigned b = 0; b < bytes; ++b) {
            const std::uint8_t v = pass.tail[4 - bytes + b];
            little |= std::uint32_t{v} << (8 * b);
            big = (big << 8) | v;
        }
        if (r->values[k] == little) {
            found.push_back({k, r->end, false});
        } else if (r->values[k] == big) {
            found.push_back({k, r->end, true});
        }
    }
    return found;
}

std::vector<std::size_t> whole_image_round_sums(const std::vector<ChecksumRange>& ranges) {
    const std::vector<ChecksumKind>& kinds = checksum_kinds();
    std::vector<std::size_t> found;
    const ChecksumRange* whole = find_range(ranges, RangeOf::image, 1, 0);
    if (whole == nullptr) return found;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const ChecksumKind& kind = kinds[k];
        if (kind.form != SumForm::byte_sum && kind.form != SumForm::word_sum_le && kind.form != SumForm::word_sum_be) continue;
        const std::uint32_t v = whole->values[k];
        if (v == 0 || v == mask_of(kind.width)) found.push_back(k);
    }
    return found;
}

std::string own_checksum_words(const char* name, std::uint64_t size, const OwnChecksum& own) {
    const int width = address_digits(size, 4);
    return std::string(name) + " holds its own checksum: the " + checksum_kinds()[own.kind].name + " of " +
           hex_address(0, width) + "-" + hex_address(own.at - 1, width) + ", stored " +
           (own.big_endian ? "big-endian" : "little-endian") + " at " + hex_address(own.at, width);
}

std::string round_sum_words(const char* name, const std::vector<ChecksumRange>& ranges, std::size_t kind) {
    const ChecksumKind& k = checksum_kinds()[kind];
    return std::string(name) + ": the " + k.name + " of the whole image is " +
           checksum_text(find_range(ranges, RangeOf::image, 1, 0)->values[kind], k.width);
}

const ChecksumRange* checksum_column(const std::vector<ChecksumRange>& ranges, RangeOf of) {
    return find_range(ranges, of, 1, 0);
}

void print_checksum_table(std::FILE* out, const char* name, const ChecksumPass& pass,
                          const std::vector<ChecksumRange>& ranges) {
    const std::vector<ChecksumKind>& kinds = checksum_kinds();
    std::fprintf(out, "%s: %llu %s\n", name, static_cast<unsigned long long>(pass.size), pass.size == 1 ? "byte" : "bytes");
    const ChecksumRange* columns[3] = {checksum_column(ranges, RangeOf::image), checksum_column(ranges, RangeOf::even),
                                       checksum_column(ranges, RangeOf::odd)};
    std::fprintf(out, "%-34s %10s %10s %10s\n", "", "whole", "even", "odd");
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        std::fprintf(out, "%-34s", kinds[k].name);
        for (const ChecksumRange* c : columns) {
            std::fprintf(out, " %10s", c != nullptr ? checksum_text(c->values[k], kinds[k].width).c_str() : "-");
        }
        std::fputc('\n', out);
    }
    for (const OwnChecksum& own : own_checksums(pass, ranges)) {
        std::fprintf(out, "%s\n", wrapped(own_checksum_words(name, pass.size, own), 6).c_str());
    }
    for (std::size_t k : whole_image_round_sums(ranges)) {
        std::fprintf(out, "%s\n", wrapped(round_sum_words(name, ranges, k), 6).c_str());
    }
}

void print_checksum_none(std::FILE* out, std::uint32_t value, unsigned width, std::uint64_t tried) {
    std::fprintf(out, "%s\n", checksum_none_words(value, width, tried).c_str());
}

std::string checksum_value_refusal(const std::string& text) { return "not a hex number: " + text; }

bool parse_checksum_value(const std::string& text, std::uint32_t& value, unsigned& width) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    if (digits.size() < 2 || digits.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : digits) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
        const int d = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    value = v;
    width = digits.size() <= 2 ? 8 : digits.size() <= 4 ? 16 : 32;
    return true;
}

namespace {

// The image's bytes a range sums: the first, the step to the next, and how
// many; one byte is one byte, whichever stream it was taken from.
std::array<std::uint64_t, 3> image_bytes(const ChecksumRange& r) {
    const std::uint64_t count = r.end - r.start;
    const std::uint64_t first = r.of == RangeOf::image ? r.start : 2 * r.start + (r.of == RangeOf::odd ? 1 : 0);
    const std::uint64_t step = r.of == RangeOf::image || count <= 1 ? 1 : 2;
    return {count == 0 ? 0 : first, step, count};
}

} // namespace

std::vector<ChecksumMatch> checksum_matches(std::uint32_t value, unsigned width, const std::vector<ChecksumRange>& ranges,
                                            std::uint64_t& tried) {
    const std::vector<ChecksumKind>& kinds = checksum_kinds();
    std::vector<ChecksumMatch> found;
    for (std::size_t at = 0; at < ranges.size(); ++at) {
        const ChecksumRange& r = ranges[at];
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k].width != width || !r.known[k]) continue;
            ++tried;
            const std::uint32_t v = r.values[k];
            const bool swapped = width > 8 && byte_swapped(v, width) == value && v != value;
            if (v != value && !swapped) continue;
            // Ranges that coincide (the halves of a tiny image, an image cut
            // by nothing) give one line: one per kind, bytes and form.
            const bool said = std::any_of(found.begin(), found.end(), [&](const ChecksumMatch& m) {
                return m.kind == k && m.swapped == swapped && image_bytes(ranges[m.range]) == image_bytes(r);
            });
            if (!said) found.push_back({at, k, swapped});
        }
    }
    return found;
}

std::string checksum_match_words(const char* name, std::uint32_t value, unsigned width,
                                 const std::vector<ChecksumRange>& ranges, const ChecksumMatch& match) {
    std::uint64_t size = 0;
    for (const ChecksumRange& r : ranges) {
        if (r.of == RangeOf::image) size = std::max(size, r.end + r.cut);
    }
    return checksum_text(value, width) + " = the " + checksum_kinds()[match.kind].name + " of " +
           range_words(ranges[match.range], name, address_digits(size, 4)) + (match.swapped ? ", written byte-swapped" : "");
}

bool print_checksum_found(std::FILE* out, const char* name, std::uint32_t value, unsigned width,
                          const std::vector<ChecksumRange>& ranges, std::uint64_t& tried) {
    const std::vector<ChecksumMatch> found = checksum_matches(value, width, ranges, tried);
    for (const ChecksumMatch& m : found) {
        // Under the words after "VALUE = ".
        const std::string line = checksum_match_words(name, value, width, ranges, m);
        std::fprintf(out, "%s\n", wrapped(line, line.find("= ") + 2).c_str());
    }
    return !found.empty();
}

std::string checksum_none_words(std::uint32_t value, unsigned width, std::uint64_t tried) {
    return "no checksum of these kinds gives " + checksum_text(value, width) + " (" + std::to_string(tried) + " tried)";
}

namespace {

void json_value(JsonWriter& w, const ChecksumRange* r, std::size_t kind, unsigned width) {
    if (r == nullptr) {
        json_null(w);
    } else {
        json_hex(w, r->values[kind], static_cast<int>(width / 4));
    }
}

const char* range_of_name(RangeOf of) { return of == RangeOf::image ? "image" : of == RangeOf::even ? "even" : "odd"; }

} // namespace

void json_checksum_table(JsonWriter& w, const char* name, const ChecksumPass& pass,
                         const std::vector<ChecksumRange>& ranges) {
    const std::vector<ChecksumKind>& kinds = checksum_kinds();
    json_open_object(w);
    json_field(w, "file", name);
    json_field(w, "size", pass.size);
    json_key(w, "kinds");
    json_open_array(w);
    const ChecksumRange* columns[3] = {checksum_column(ranges, RangeOf::image), checksum_column(ranges, RangeOf::even),
                                       checksum_column(ranges, RangeOf::odd)};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        json_open_object(w);
        json_field(w, "name", kinds[k].name);
        json_field(w, "width", std::uint64_t{kinds[k].width});
        const char* column_names[3] = {"whole", "even", "odd"};
        for (unsigned c = 0; c < 3; ++c) {
            json_key(w, column_names[c]);
            json_value(w, columns[c], k, kinds[k].width);
        }
        json_close_object(w);
    }
    json_close_array(w);
    json_key(w, "own_checksums");
    json_open_array(w);
    for (const OwnChecksum& own : own_checksums(pass, ranges)) {
        json_open_object(w);
        json_field(w, "kind", kinds[own.kind].name);
        json_field(w, "at", own.at);
        json_field(w, "order", own.big_endian ? "big-endian" : "little-endian");
        json_field(w, "words", own_checksum_words(name, pass.size, own));
        json_close_object(w);
    }
    json_close_array(w);
    json_key(w, "round_sums");
    json_open_array(w);
    for (std::size_t k : whole_image_round_sums(ranges)) {
        json_open_object(w);
        json_field(w, "kind", kinds[k].name);
        json_key(w, "value");
        json_value(w, columns[0], k, kinds[k].width);
        json_field(w, "words", round_sum_words(name, ranges, k));
        json_close_object(w);
    }
    json_close_array(w);
    json_close_object(w);
}

void json_checksum_matches(JsonWriter& w, const char* name, std::uint64_t size, std::uint32_t value, unsigned width,
                           const std::vector<ChecksumRange>& ranges, const std::vector<ChecksumMatch>& matches) {
    json_open_object(w);
    json_field(w, "file", name);
    json_field(w, "size", size);
    json_key(w, "matches");
    json_open_array(w);
    for (const ChecksumMatch& m : matches) {
        const ChecksumRange& r = ranges[m.range];
        json_open_object(w);
        json_field(w, "kind", checksum_kinds()[m.kind].name);
        json_field(w, "of", range_of_name(r.of));
        json_field(w, "start", r.start);
        json_field(w, "end", r.end);
        json_field(w, "parts", std::uint64_t{r.parts});
        json_field(w, "cut", std::uint64_t{r.cut});
        json_field_bool(w, "swapped", m.swapped);
        json_field(w, "words", checksum_match_words(name, value, width, ranges, m));
        json_close_object(w);
    }
    json_close_array(w);
    json_close_object(w);
}

void checksum_json_begin(ChecksumJson& doc, bool searching, std::uint32_t value, unsigned width) {
    doc = ChecksumJson{};
    doc.searching = searching;
    doc.value = value;
    doc.width = width;
    json_open_document(doc.w, "romsig-sum");
    json_key(doc.w, "value");
    if (searching) {
        json_hex(doc.w, value, static_cast<int>(width / 4));
    } else {
        json_null(doc.w);
    }
    json_key(doc.w, "files");
    json_open_array(doc.w);
}

void checksum_json_add(ChecksumJson& doc, const char* name, const ChecksumPass& pass,
                       const std::vector<ChecksumRange>& ranges) {
    doc.files = true;
    if (!doc.searching) return json_checksum_table(doc.w, name, pass, ranges);
    const std::vector<ChecksumMatch> matches = checksum_matches(doc.value, doc.width, ranges, doc.tried);
    json_checksum_matches(doc.w, name, pass.size, doc.value, doc.width, ranges, matches);
    doc.found = doc.found || !matches.empty();
}

std::string checksum_json_finish(ChecksumJson& doc) {
    json_close_array(doc.w);
    if (doc.searching) {
        json_field(doc.w, "width", std::uint64_t{doc.width});
        json_field(doc.w, "tried", doc.tried);
        json_field_or_null(doc.w, "none",
                           !doc.found && doc.files ? checksum_none_words(doc.value, doc.width, doc.tried) : std::string());
    }
    return json_close_document(doc.w);
}

} // namespace romsig
