#include "app/archive.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include "app/image_file.hpp"
#include "checksums/crc.hpp"
#include "identify/catalogue_walk.hpp"

namespace romsig {

namespace {

std::string zip_error_text(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// Takes the opened archive and lists its members.
bool list_members(zip_t* z, ZipArchive& archive, std::string& error) {
    archive.handle = {z, [](zip_t* a) { zip_discard(a); }};
    archive.members.clear();
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            error = zip_strerror(z);
            return false;
        }
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC;
        if ((st.valid & needed) != needed) {
            error = "a member without a name, size or CRC-32";
            return false;
        }
        const std::size_t length = std::strlen(st.name);
        if (length != 0 && st.name[length - 1] == '/') continue;  // a folder
        ZipMember m;
        m.index = static_cast<std::uint64_t>(i);
        m.name = st.name;
        m.size = st.size;
        m.crc32 = st.crc;
        archive.members.push_back(std::move(m));
    }
    return true;
}

// Opens through `open(flags, code)`, which gives the archive or null with
// libzip's error code, with ZIP_CHECKCONS: an archive whose directory and
// headers disagree is refused.
template <typename Open>
bool open_checked(Open open, ZipArchive& archive, std::string& error) {
    int code = 0;
    zip_t* z = open(ZIP_CHECKCONS, code);
    if (z == nullptr && code == ZIP_ER_EXISTS) {
        // libzip says only that some name is there twice; read without the
        // check, the directory says which.
        int again = 0;
        ZipArchive loose;
        std::string ignored;
        zip_t* l = open(0, again);
        if (l != nullptr && list_members(l, loose, ignored)) {
            std::vector<std::string> names;
            for (const ZipMember& m : loose.members) names.push_back(m.name);
            std::sort(names.begin(), names.end());
            const auto twice = std::adjacent_find(names.begin(), names.end());
            if (twice != names.end()) {
                error = "two members named " + *twice;
                return false;
            }
        }
    }
    if (z == nullptr) {
        error = zip_error_text(code);
        archive.not_a_zip = code == ZIP_ER_NOZIP;
        return false;
    }
    return list_members(z, archive, error);
}

} // namespace

bool open_zip(const std::string& path, ZipArchive& archive, std::string& error) {
    return open_checked(
        [&](int flags, int& code) { return zip_open(path.c_str(), ZIP_RDONLY | flags, &code); }, archive, error);
}

bool open_zip_fd(int fd, ZipArchive& archive, std::string& error) {
    return open_checked(
        [&](int flags, int& code) -> zip_t* {
            const int own = dup(fd);
            if (own < 0) {
                code = ZIP_ER_OPEN;
                return nullptr;
            }
            zip_t* z = zip_fdopen(own, flags, &code);
            if (z == nullptr) close(own);
            return z;
        },
        archive, error);
}

bool open_zip_bytes(const std::uint8_t* data, std::size_t size, ZipArchive& archive, std::string& error) {
    return open_checked(
        [&](int flags, int& code) -> zip_t* {
            zip_error_t e;
            zip_error_init(&e);
            zip_source_t* source = zip_source_buffer_create(data, size, 0, &e);
            zip_t* z = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY | flags, &e) : nullptr;
            if (z == nullptr && source != nullptr) zip_source_free(source);
            code = zip_error_code_zip(&e);
            zip_error_fini(&e);
            return z;
        },
        archive, error);
}

bool starts_as_other_archive(const std::uint8_t* head, std::size_t size) {
    static const std::uint8_t seven_z[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    static const std::uint8_t rar[] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    return size >= 6 && (std::memcmp(head, seven_z, 6) == 0 || std::memcmp(head, rar, 6) == 0);
}

bool open_other_archive(const std::uint8_t* data, std::size_t size, std::size_t max_size, ZipArchive& archive,
                        std::string& error) {
    std::unique_ptr<struct archive, int (*)(struct archive*)> a{archive_read_new(), archive_read_free};
    if (a == nullptr) {
        error = std::strerror(ENOMEM);
        return false;
    }
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK) {
        error = archive_error_string(a.get()) != nullptr ? archive_error_string(a.get()) : "not an archive";
        return false;
    }
    archive.members.clear();
    archive.held.clear();
    std::vector<std::string> names;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            error = archive_error_string(a.get()) != nullptr ? archive_error_string(a.get()) : "damaged";
            return false;
        }
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* name = archive_entry_pathname_utf8(entry);
        if (name == nullptr) name = archive_entry_pathname(entry);
        ZipMember m;
        m.index = archive.held.size();
        m.name = name != nullptr ? name : "";
        // A size it claims past any ROM's is refused before anything is unpacked.
        if (archive_entry_size_is_set(entry) != 0 && static_cast<std::uint64_t>(archive_entry_size(entry)) > max_size) {
            error = m.name + ": " + too_large(max_size);
            return false;
        }
        std::vector<std::uint8_t> bytes;
        std::uint8_t block[65536];
        for (;;) {
            const la_ssize_t got = archive_read_data(a.get(), block, sizeof block);
            if (got < 0) {
                error = m.name + ": " + (archive_error_string(a.get()) != nullptr ? archive_error_string(a.get()) : "damaged");
                return false;
            }
            if (got == 0) break;
            if (bytes.size() + static_cast<std::size_t>(got) > max_size) {
                error = m.name + ": " + too_large(max_size);
                return false;
            }
            bytes.insert(bytes.end(), block, block + got);
        }
        m.size = bytes.size();
        m.crc32 = crc32_of(bytes.data(), bytes.size());
        names.push_back(m.name);
        archive.members.push_back(std::move(m));
        archive.held.push_back(std::move(bytes));
    }
    std::sort(names.begin(), names.end());
    const auto twice = std::adjacent_find(names.begin(), names.end());
    if (twice != names.end()) {
        error = "two members named " + *twice;
        return false;
    }
    return true;
}

bool open_archive(const std::string& path, std::size_t max_size, ZipArchive& archive, std::string& error) {
    if (open_zip(path, archive, error) || !archive.not_a_zip) return error.empty();
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    std::size_t got = 0;
    while (bytes.size() <= max_size && (got = std::fread(block, 1, sizeof block, in)) != 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed || bytes.size() > max_size) {
        error = failed ? std::strerror(errno) : too_large(max_size);
        return false;
    }
    error.clear();
    return open_other_archive(bytes.data(), bytes.size(), max_size, archive, error);
}

namespace {

bool named_as_zip(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".zip";
}

} // namespace

bool read_input_file(const char* program, const std::string& path, std::size_t max_size, InputFile& input,
                     std::FILE* err) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), std::strerror(errno));
        return false;
    }
    std::setvbuf(in, nullptr, _IONBF, 0);
    struct stat st;
    input.rereadable = fstat(fileno(in), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    input.is_zip = false;
    input.too_large = false;
    std::string error;
    bool other = false;
    if (input.rereadable) {
        std::uint8_t head[6] = {};
        const std::size_t got = std::fread(head, 1, sizeof head, in);
        input.is_zip = starts_as_zip(head, got);
        other = starts_as_other_archive(head, got);
        input.too_large = !input.is_zip && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_size;
        if (std::fseek(in, 0, SEEK_SET) != 0) error = std::strerror(errno);
    }
    bool ok = false;
    if (!error.empty() || input.too_large) {
        // said below, or left to the caller
    } else if (input.is_zip) {
        ok = open_zip_fd(fileno(in), input.archive, error);
        // An image that only begins as a zip does is an image; a file named
        // as a zip that is none is a zip damaged.
        if (!ok && input.archive.not_a_zip && !named_as_zip(path)) {
            error.clear();
            input.is_zip = false;
            input.too_large = S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_size;
            ok = !input.too_large && std::fseek(in, 0, SEEK_SET) == 0 &&
                 read_image(program, path.c_str(), in, input.bytes, err, max_size);
        }
    } else {
        ok = read_image(program, path.c_str(), in, input.bytes, err, max_size);
        // A 7z or RAR archive is unpacked whole, as libarchive reads it.
        other = other || (ok && starts_as_other_archive(input.bytes.data(), input.bytes.size()));
        if (ok && other) {
            ok = open_other_archive(input.bytes.data(), input.bytes.size(), max_size, input.archive, error);
            input.is_zip = true;
            input.bytes.clear();
            input.bytes.shrink_to_fit();
            if (!error.empty()) std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), error.c_str());
            std::fclose(in);
            return ok;
        }
        // What can be read only once is told to be a zip by its bytes, once read.
        input.is_zip = ok && !input.rereadable && starts_as_zip(input.bytes.data(), input.bytes.size());
        if (input.is_zip) ok = open_zip_bytes(input.bytes.data(), input.bytes.size(), input.archive, error);
        if (input.is_zip && !ok && input.archive.not_a_zip && !named_as_zip(path)) {
            error.clear();
            input.is_zip = false;
            ok = true;
        }
    }
    if (!error.empty()) std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), error.c_str());
    std::fclose(in);
    return ok;
}

bool open_zip_stream(const ZipArchive& archive, const ZipMember& member, ZipStream& stream) {
    zip_file_t* f = zip_fopen_index(archive.handle.get(), member.index, 0);
    if (f == nullptr) {
        stream.error = zip_strerror(archive.handle.get());
        return false;
    }
    stream.file = {f, zip_fclose};
    return true;
}

long read_zip_stream(ZipStream& stream, std::uint8_t* out, std::size_t n) {
    const zip_int64_t got = zip_fread(stream.file.get(), out, n);
    if (got < 0) {
        stream.error = zip_file_strerror(stream.file.get());
        return -1;
    }
    return static_cast<long>(got);
}

bool read_zip_member(const ZipArchive& archive, const ZipMember& member, std::size_t max_size,
                     std::vector<std::uint8_t>& bytes, std::string& error) {
    if (member.size > max_size) {
        error = too_large(max_size);
        return false;
    }
    if (!archive.held.empty()) {
        bytes = archive.held.at(static_cast<std::size_t>(member.index));
        return true;
    }
    ZipStream stream;
    if (!open_zip_stream(archive, member, stream)) {
        error = stream.error;
        return false;
    }
    bytes.resize(static_cast<std::size_t>(member.size));
    std::size_t have = 0;
    while (have < bytes.size()) {
        const long got = read_zip_stream(stream, bytes.data() + have, bytes.size() - have);
        if (got <= 0) {
            error = got < 0 ? stream.error : "cut short";
            return false;
        }
        have += static_cast<std::size_t>(got);
    }
    // One byte more: the end, where libzip also checks the CRC-32.
    std::uint8_t more = 0;
    const long got = read_zip_stream(stream, &more, 1);
    if (got != 0) {
        error = got < 0 ? stream.error : "longer than its size in the archive";
        return false;
    }
    return true;
}

bool make_zip(const std::vector<ZipInput>& members, std::string& out, std::string& error) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* store = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (store == nullptr) {
        error = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    zip_t* z = zip_open_from_source(store, ZIP_TRUNCATE, &ze);
    if (z == nullptr) {
        error = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        zip_source_free(store);
        return false;
    }
    zip_error_fini(&ze);
    // The archive's bytes outlive its closing, for them to be read out.
    zip_source_keep(store);
    const auto failed = [&](zip_error_t* why) {
        error = zip_error_strerror(why);
        zip_discard(z);
        zip_source_free(store);
        return false;
    };
    for (const ZipInput& m : members) {
        zip_source_t* src = zip_source_buffer(z, m.bytes->data(), m.bytes->size(), 0);
        if (src == nullptr) return failed(zip_get_error(z));
        const zip_int64_t at = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (at < 0) {
            zip_source_free(src);
            return failed(zip_get_error(z));
        }
        // 1980-01-01 00:00 in DOS time, the earliest it holds.
        if (zip_file_set_dostime(z, static_cast<zip_uint64_t>(at), 0, (0 << 9) | (1 << 5) | 1, 0) != 0 ||
            zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 9) != 0) {
            return failed(zip_get_error(z));
        }
    }
    if (zip_close(z) != 0) return failed(zip_get_error(z));
    bool ok = zip_source_open(store) == 0;
    zip_stat_t st;
    zip_stat_init(&st);
    ok = ok && zip_source_stat(store, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0;
    if (ok) {
        out.resize(static_cast<std::size_t>(st.size));
        ok = zip_source_read(store, out.data(), st.size) == static_cast<zip_int64_t>(st.size);
        zip_source_close(store);
    }
    if (!ok) error = zip_error_strerror(zip_source_error(store));
    zip_source_free(store);
    return ok;
}

} // namespace romsig
