#include "app/index_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "checksums/crc.hpp"
#include "identify/clrmamepro.hpp"
#include "identify/xml_bounds.hpp"

namespace romsig {

namespace {

constexpr char magic[16] = "romsig index 5\n";
// A string the same as the entry before's: sets, catalogues and statuses repeat.
constexpr std::uint32_t same_as_before = 0xFFFFFFFF;

std::uint64_t crc64_of(const std::uint8_t* p, std::size_t n) {
    Crc64 crc;
    crc64_update(crc, p, n);
    crc64_finish(crc);
    return crc.value;
}

std::string cache_file(const std::string& cache_dir, const CatalogueKey& key, const char* kind = "") {
    char name[40];
    std::snprintf(name, sizeof name, "%016llx%s.index", 
                  static_cast<unsigned long long>(
                      crc64_of(reinterpret_cast<const std::uint8_t*>(key.path.data()), key.path.size())),
                  kind);
    return cache_dir + "/" + name;
}

struct Writer {
    std::vector<std::uint8_t> bytes;

    void put(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    template <typename T> void put(T v) { put(&v, sizeof v); }
    void put_string(std::string_view s, const std::string_view* before) {
        if (before != nullptr && *before == s) return put(same_as_before);
        put(static_cast<std::uint32_t>(s.size()));
        put(s.data(), s.size());
    }
};

struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool ok = true;

    void get(void* p, std::size_t n) {
        if (!ok || static_cast<std::size_t>(end - at) < n) {
            ok = false;
            return;
        }
        std::memcpy(p, at, n);
        at += n;
    }
    template <typename T> T get() {
        T v{};
        get(&v, sizeof v);
        return v;
    }
    // A string, as a view of the file's bytes or `before` where it is the same.
    void get_string(std::string_view& s, const std::string_view* before) {
        const auto n = get<std::uint32_t>();
        if (n == same_as_before && before != nullptr) {
            s = *before;
            return;
        }
        if (!ok || n > xml_max_token || static_cast<std::size_t>(end - at) < n) {
            ok = false;
            return;
        }
        s = std::string_view(reinterpret_cast<const char*>(at), n);
        at += n;
    }
};

// Files written aside by a run that never renamed them (it was killed):
// after a day no run is still writing one.
void remove_leftovers(const std::string& cache_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (fs::directory_iterator it(cache_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code stat_ec;
        // Our own files only: a link in the folder is not followed.
        if (name.find(".index.") == std::string::npos || !fs::is_regular_file(it->symlink_status(stat_ec))) continue;
        const auto written = it->last_write_time(stat_ec);
        if (!stat_ec && written < day_ago) fs::remove(it->path(), stat_ec);
    }
}

void put_key(Writer& w, const CatalogueKey& key, const char (&kind_magic)[16] = magic) {
    w.put(kind_magic, sizeof kind_magic);
    w.put(static_cast<std::uint64_t>(key.path.size()));
    w.put(key.path.data(), key.path.size());
    w.put(key.size);
    w.put(key.mtime_ns);
    w.put(key.device);
    w.put(key.inode);
    w.put(key.ctime_ns);
}

} // namespace

bool catalogue_key(const std::string& path, CatalogueKey& key) {
    struct stat st;
    // Only a regular file is the same catalogue when read again; a pipe is never kept.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return false;
    key.path = absolute.lexically_normal().string();
    key.size = static_cast<std::uint64_t>(st.st_size);
    key.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key.device = static_cast<std::uint64_t>(st.st_dev);
    key.inode = static_cast<std::uint64_t>(st.st_ino);
    key.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

namespace {

// The kept file `file`, where it is whole and starts with `header`: its
// bytes, and a reader past the header.
bool read_kept(const std::string& file, const Writer& header, std::unique_ptr<std::uint8_t[]>& bytes, Reader& r) {
    // Only a regular file of our own: a link is not followed, a FIFO not waited on.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 8 &&
                static_cast<std::uint64_t>(st.st_size) <= std::uint64_t{1} << 32;
    const std::size_t size = read ? static_cast<std::size_t>(st.st_size) : 0;
    if (read) {
        // Not zeroed first: every byte is read over.
        bytes.reset(new std::uint8_t[size]);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, bytes.get() + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        read = got == size;
    }
    ::close(fd);
    if (!read) return false;
    std::uint64_t stored = 0;
    std::memcpy(&stored, bytes.get() + size - 8, 8);
    if (crc64_of(bytes.get(), size - 8) != stored) return false;
    if (size - 8 < header.bytes.size() || std::memcmp(bytes.get(), header.bytes.data(), header.bytes.size()) != 0) {
        return false;  // another file's, or this one before it changed
    }
    r = Reader{bytes.get() + header.bytes.size(), bytes.get() + size - 8};
    return true;
}

// Keeps `w`'s bytes, closed by their CRC-64, as `target`.
void write_kept(const std::string& cache_dir, const std::string& target, Writer& w) {
    w.put(crc64_of(w.bytes.data(), w.bytes.size()));
    std::error_code ec;
    std::filesystem::create_directories(cache_dir, ec);
    if (ec) return;
    remove_leftovers(cache_dir);
    // Written aside, under a name made for it alone, and renamed over: a
    // reader sees the old file or the new, never half of one.
    std::string aside = target + ".XXXXXX";
    const int fd = ::mkstemp(aside.data());
    if (fd < 0) return;
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        ::close(fd);
        std::remove(aside.c_str());
        return;
    }
    const bool written = std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
    if (std::fclose(f) != 0 || !written || std::rename(aside.c_str(), target.c_str()) != 0) {
        std::remove(aside.c_str());
    }
}

} // namespace

bool load_cached_catalogue(const std::string& cache_dir, const CatalogueKey& key, RomIndex& index) {
    Writer expected;
    put_key(expected, key);
    std::unique_ptr<std::uint8_t[]> bytes;
    Reader r{nullptr, nullptr};
    if (!read_kept(cache_file(cache_dir, key), expected, bytes, r)) return false;
    const auto count = r.get<std::uint64_t>();
    if (!r.ok || count > catalogue_max_roms - index.entries.size()) return false;
    const std::size_t first = index.entries.size();
    const std::uint64_t names_before = index.name_bytes;
    // Grown as push_back grows it: an exact reserve per catalogue would copy
    // the whole index again for every one of a folder's catalogues.
    const std::size_t needed = first + static_cast<std::size_t>(count);
    if (needed > index.entries.capacity()) index.entries.reserve(std::max(needed, 2 * index.entries.capacity()));
    for (std::uint64_t k = 0; k < count && r.ok; ++k) {
        const RomEntry* before = index.entries.size() > first ? &index.entries.back() : nullptr;
        RomEntry e;
        std::string_view catalogue, set, name, status, description, parent;
        r.get_string(catalogue, before != nullptr ? &before->catalogue : nullptr);
        r.get_string(set, before != nullptr ? &before->set : nullptr);
        r.get_string(name, nullptr);
        r.get_string(status, before != nullptr ? &before->status : nullptr);
        r.get_string(description, before != nullptr ? &before->description : nullptr);
        r.get_string(parent, before != nullptr ? &before->parent : nullptr);
        // The names are views of the file's bytes, which the index keeps;
        // one the entry before does not share counts as a name it holds.
        const auto held = [&index](std::string_view view, std::string_view shared) {
            if (view.data() != shared.data()) index.name_bytes += view.size() + (view.empty() ? 0 : shared_name_overhead);
            return view;
        };
        e.catalogue = held(catalogue, before != nullptr ? before->catalogue : std::string_view());
        e.set = held(set, before != nullptr ? before->set : std::string_view());
        e.description = held(description, before != nullptr ? before->description : std::string_view());
        e.parent = held(parent, before != nullptr ? before->parent : std::string_view());
        e.name = name;
        e.status = status;
        e.size = r.get<std::uint64_t>();
        const auto flags = r.get<std::uint8_t>();
        e.has_crc32 = (flags & 1U) != 0;
        e.has_sha1 = (flags & 2U) != 0;
        e.bios = (flags & 4U) != 0;
        e.lane = static_cast<std::uint8_t>((flags >> 3) & 3U);
        e.crc32 = r.get<std::uint32_t>();
        r.get(e.sha1.data(), sizeof e.sha1);
        if (!catalogue_size_refusal(e.size).empty() ||
            !catalogue_index_refusal(index, 1, rom_entry_name_bytes(e)).empty()) {
            r.ok = false;
        }
        rom_index_add_held(index, e);
    }
    // The entries' order as the index keeps it, so that it is not sorted again.
    const auto ordered = r.get<std::uint64_t>();
    std::vector<std::size_t> order;
    if (r.ok && ordered <= count) {
        order.resize(static_cast<std::size_t>(ordered));
        for (std::size_t& i : order) i = first + r.get<std::uint32_t>();
    } else {
        r.ok = false;
    }
    if (!r.ok || r.at != r.end) {
        rom_index_drop_from(index, first);
        index.name_bytes = names_before;
        return false;
    }
    rom_index_add_sorted_run(index, first, index.entries.size(), std::move(order));
    index.kept_bytes.push_back(std::move(bytes));
    return true;
}

std::vector<std::size_t> store_cached_catalogue(const std::string& cache_dir, const CatalogueKey& key,
                                                const RomIndex& index, std::size_t first) {
    Writer w;
    put_key(w, key);
    w.put(static_cast<std::uint64_t>(index.entries.size() - first));
    for (std::size_t k = first; k < index.entries.size(); ++k) {
        const RomEntry& e = index.entries[k];
        const RomEntry* before = k > first ? &index.entries[k - 1] : nullptr;
        w.put_string(e.catalogue, before != nullptr ? &before->catalogue : nullptr);
        w.put_string(e.set, before != nullptr ? &before->set : nullptr);
        w.put_string(e.name, nullptr);
        w.put_string(e.status, before != nullptr ? &before->status : nullptr);
        w.put_string(e.description, before != nullptr ? &before->description : nullptr);
        w.put_string(e.parent, before != nullptr ? &before->parent : nullptr);
        w.put(e.size);
        w.put(static_cast<std::uint8_t>((e.has_crc32 ? 1U : 0U) | (e.has_sha1 ? 2U : 0U) | (e.bios ? 4U : 0U) |
                                        ((e.lane & 3U) << 3)));
        w.put(e.crc32);
        w.put(e.sha1.data(), sizeof e.sha1);
    }
    const std::vector<std::size_t> order = rom_index_run_order(index, first);
    w.put(static_cast<std::uint64_t>(order.size()));
    for (std::size_t i : order) w.put(static_cast<std::uint32_t>(i - first));
    write_kept(cache_dir, cache_file(cache_dir, key), w);
    return order;
}

namespace {

constexpr char set_magic[16] = "romsig sets 1\n";

void put_print(Writer& w, const ImageFingerprint& f) {
    w.put(f.size);
    w.put(static_cast<std::uint64_t>(f.blocks.size()));
    w.put(f.blocks.data(), f.blocks.size() * sizeof(std::uint32_t));
    w.put(static_cast<std::uint64_t>(f.planes.size()));
    w.put(f.planes.data(), f.planes.size() * sizeof(std::uint32_t));
    w.put(f.lanes.data(), sizeof f.lanes);
    w.put(f.histogram);
}

void get_print(Reader& r, ImageFingerprint& f) {
    f.size = r.get<std::uint64_t>();
    const auto blocks = r.get<std::uint64_t>();
    if (!r.ok || blocks != f.size / fingerprint_block) {
        r.ok = false;
        return;
    }
    f.blocks.resize(static_cast<std::size_t>(blocks));
    r.get(f.blocks.data(), f.blocks.size() * sizeof(std::uint32_t));
    const auto planes = r.get<std::uint64_t>();
    if (!r.ok || (planes != 0 && planes != 8 && planes != 120)) {
        r.ok = false;
        return;
    }
    f.planes.resize(static_cast<std::size_t>(planes));
    r.get(f.planes.data(), f.planes.size() * sizeof(std::uint32_t));
    r.get(f.lanes.data(), sizeof f.lanes);
    f.histogram = r.get<std::uint64_t>();
}

} // namespace

bool load_set_record(const std::string& cache_dir, const CatalogueKey& key, SetRecord& record) {
    Writer expected;
    put_key(expected, key, set_magic);
    std::unique_ptr<std::uint8_t[]> bytes;
    Reader r{nullptr, nullptr};
    if (!read_kept(cache_file(cache_dir, key, "-set"), expected, bytes, r)) return false;
    SetRecord kept;
    kept.is_zip = r.get<std::uint8_t>() != 0;
    const auto count = r.get<std::uint64_t>();
    if (!r.ok || count > catalogue_max_roms) return false;
    for (std::uint64_t k = 0; k < count && r.ok; ++k) {
        SetRecordMember m;
        std::string_view name;
        m.member.index = r.get<std::uint64_t>();
        r.get_string(name, nullptr);
        m.member.name = std::string(name);
        m.member.size = r.get<std::uint64_t>();
        m.member.crc32 = r.get<std::uint32_t>();
        const auto flags = r.get<std::uint8_t>();
        m.has_sha1 = (flags & 1U) != 0;
        m.has_print = (flags & 2U) != 0;
        if (m.has_sha1) r.get(m.sha1.data(), sizeof m.sha1);
        if (m.has_print) get_print(r, m.print);
        if (m.has_print && m.print.size != m.member.size) r.ok = false;
        kept.members.push_back(std::move(m));
    }
    if (!r.ok || r.at != r.end) return false;
    record = std::move(kept);
    return true;
}

void store_set_record(const std::string& cache_dir, const CatalogueKey& key, const SetRecord& record) {
    Writer w;
    put_key(w, key, set_magic);
    w.put(static_cast<std::uint8_t>(record.is_zip ? 1 : 0));
    w.put(static_cast<std::uint64_t>(record.members.size()));
    for (const SetRecordMember& m : record.members) {
        w.put(m.member.index);
        w.put_string(m.member.name, nullptr);
        w.put(m.member.size);
        w.put(m.member.crc32);
        w.put(static_cast<std::uint8_t>((m.has_sha1 ? 1U : 0U) | (m.has_print ? 2U : 0U)));
        if (m.has_sha1) w.put(m.sha1.data(), sizeof m.sha1);
        if (m.has_print) put_print(w, m.print);
    }
    write_kept(cache_dir, cache_file(cache_dir, key, "-set"), w);
}

} // namespace romsig
