// Zip archives, read through libzip: the catalogues and ROM sets kept in
// them, and dumps handed over in one. A member's name is a label only:
// nothing is ever written under it. And a ROM set's zip made in memory.
#ifndef ROMSIG_APP_ARCHIVE_HPP
#define ROMSIG_APP_ARCHIVE_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct zip;
struct zip_file;

namespace romsig {

struct ZipMember {
    std::uint64_t index = 0;  // in the central directory
    std::string name;         // with its folder inside the archive
    std::uint64_t size = 0;   // as the central directory claims it
    std::uint32_t crc32 = 0;
};

struct ZipArchive {
    std::unique_ptr<zip, void (*)(zip*)> handle{nullptr, nullptr};
    std::vector<ZipMember> members;  // the files, in the archive's order; folders left out
    // Set where it failed to open as no zip at all (no directory found): an
    // image that merely begins as a zip does.
    bool not_a_zip = false;
    // The members of an archive libzip does not read (7z, RAR), read whole
    // through libarchive when it is opened, by their `index`.
    std::vector<std::vector<std::uint8_t>> held;
};


// Opens the archive and lists its members, or says why not in `error`.
bool open_zip(const std::string& path, ZipArchive& archive, std::string& error);

// The same from an open file that can be read again from its start (its
// descriptor is duplicated, not taken), or from bytes in memory, which
// must outlive the archive.
bool open_zip_fd(int fd, ZipArchive& archive, std::string& error);
bool open_zip_bytes(const std::uint8_t* data, std::size_t size, ZipArchive& archive, std::string& error);

// True where the bytes begin as a 7z or RAR archive does.
bool starts_as_other_archive(const std::uint8_t* head, std::size_t size);

// A 7z or RAR archive in memory, its files read whole through libarchive,
// each at most `max_size` bytes, into `archive` (members and held).
bool open_other_archive(const std::uint8_t* data, std::size_t size, std::size_t max_size, ZipArchive& archive,
                        std::string& error);

// A zip, or a 7z or RAR archive read whole, at `path`.
bool open_archive(const std::string& path, std::size_t max_size, ZipArchive& archive, std::string& error);

// What one open of a path holds, read once: a zip archive, or else the
// file's bytes whole. An archive that can be read again from its start is
// opened through the same open; one that cannot (a pipe, a FIFO) is read
// whole and opened from its bytes.
struct InputFile {
    std::vector<std::uint8_t> bytes;  // the image, or the archive's bytes where it is read whole
    bool is_zip = false;
    bool rereadable = false;  // a file that can be opened and read again, as against a pipe
    bool too_large = false;   // refused, unread, for its size alone
    ZipArchive archive;  // after `bytes`, so that it is closed before they go
};

// Reads `path` into `input`, at most `max_size` bytes where it is read
// whole, or says "PROGRAM: PATH: reason" on `err` and returns false; but a
// file that is no zip and larger than `max_size` is refused before it is
// read, with `too_large` set and nothing said, for the caller to word.
bool read_input_file(const char* program, const std::string& path, std::size_t max_size, InputFile& input,
                     std::FILE* err);

// The whole of a member into `bytes`, at most `max_size` bytes: a member
// claiming more is refused before anything is inflated, and one inflating
// past its claimed size or failing its CRC-32 is refused as corrupt.
bool read_zip_member(const ZipArchive& archive, const ZipMember& member, std::size_t max_size,
                     std::vector<std::uint8_t>& bytes, std::string& error);

// A member read as a stream, for catalogues of any length.
struct ZipStream {
    std::unique_ptr<zip_file, int (*)(zip_file*)> file{nullptr, nullptr};
    std::string error;
};

bool open_zip_stream(const ZipArchive& archive, const ZipMember& member, ZipStream& stream);

// Up to `n` bytes into `out`; 0 at the end, -1 on failure (said in stream.error).
long read_zip_stream(ZipStream& stream, std::uint8_t* out, std::size_t n);

// A zip of `members` (name, bytes), in that order, into `out`: deflated,
// each dated 1980-01-01 00:00, so that the same members give the same bytes.
struct ZipInput {
    std::string name;
    const std::vector<std::uint8_t>* bytes = nullptr;
};

bool make_zip(const std::vector<ZipInput>& members, std::string& out, std::string& error);

} // namespace romsig

#endif
