#include "app/archive.hpp"

#include <cstdio>
#include <cstring>

#include <zip.h>

namespace romsig {

bool looks_like_zip(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char magic[4] = {};
    const bool whole = std::fread(magic, 1, 4, f) == 4;
    std::fclose(f);
    // A local file header, or the end record of an archive with no member.
    return whole && magic[0] == 'P' && magic[1] == 'K' &&
           ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

bool open_zip(const std::string& path, ZipArchive& archive, std::string& error) {
    int code = 0;
    // ZIP_CHECKCONS: an archive whose directory and headers disagree is refused.
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (z == nullptr) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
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
        error = max_size == std::size_t{1} << 30 ? "larger than 1 GiB"
                                                 : "larger than " + std::to_string(max_size) + " bytes";
        return false;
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

} // namespace romsig
