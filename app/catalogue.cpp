/*
 * Reads catalogues from files, pipes, zip members or memory into a RomIndex. Input hides the
 * source behind input_read, so the readers see one stream of plain bytes. read_first fetches a
 * chunk, and read_from judges by it whether to stream XML through expat or to gather the whole
 * text for read_clrmamepro. The XML handlers share an XmlState, and the entries they add are
 * provisional: read_xml drops them if the catalogue is refused, and settles their catalogue name
 * only at the end.
 */
#include "app/catalogue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <expat.h>
#include <zlib.h>

#include "app/archive.hpp"
#include "app/image_file.hpp"
#include "identify/xml_bounds.hpp"

namespace romsig {

namespace {

// 64 KiB, the step for reads, for feeding inflate and for growing a text, small enough for the
// narrower integer types that zlib and expat take.
constexpr std::size_t chunk_size = std::size_t{1} << 16;

// Where the catalogue's bytes come from: a file (gzread passes plain bytes
// through as they are), or memory, inflated where it is gzip.
struct Input {
    // One source is set for each Input; input_read looks at `member` first, then `file`, then
    // memory. The member's stream is borrowed, not owned.
    gzFile file = nullptr;
    ZipStream* member = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // How far `data` has been handed on. While inflating, that means given to zlib, so reaching
    // `size` does not yet mean that all output has been returned.
    std::size_t at = 0;
    bool inflating = false;
    // Zeroed because inflateInit2 reads the allocator fields and the input pointer from it.
    z_stream z{};
    std::string error;  // why a read failed
};

// Up to `n` bytes into `out`; 0 at the end, -1 on failure.
long input_read(Input& in, std::uint8_t* out, std::size_t n) {
    if (in.member != nullptr) {
        const long got = read_zip_stream(*in.member, out, n);
        if (got < 0) in.error = in.member->error;
        return got;
    }
    if (in.file != nullptr) {
        const int got = gzread(in.file, out, static_cast<unsigned>(n));
        int code = Z_OK;
        const char* why = got <= 0 ? gzerror(in.file, &code) : nullptr;
        // At the end, zlib only notes a gzip stream that stopped before its trailer.
        if (got == 0 && code == Z_BUF_ERROR) {
            in.error = "gzip data cut short";
            return -1;
        }
        // With Z_ERRNO the cause is a system call's, and errno names it better than zlib does.
        if (got < 0) in.error = code == Z_ERRNO ? std::strerror(errno) : why;
        return got;
    }
    if (!in.inflating) {
        const std::size_t take = std::min(n, in.size - in.at);
        // An empty input may come with a null pointer, which memcpy must not be given even for 0
        // bytes.
        if (take != 0) std::memcpy(out, in.data + in.at, take);
        in.at += take;
        return static_cast<long>(take);
    }
    in.z.next_out = out;
    in.z.avail_out = static_cast<uInt>(n);
    // Goes on until at least one byte is out, since returning 0 would mean the end. inflate may
    // well consume input, such as the gzip header, and produce nothing yet.
    while (in.z.avail_out == n) {
        if (in.z.avail_in == 0) {
            // avail_in is a uInt, narrower than size_t on common platforms, so a large buffer is
            // fed in pieces.
            const std::size_t feed = std::min<std::size_t>(in.size - in.at, chunk_size);
            in.z.next_in = const_cast<Bytef*>(in.data + in.at);
            in.z.avail_in = static_cast<uInt>(feed);
            in.at += feed;
        }
        const int rc = inflate(&in.z, Z_NO_FLUSH);
        // Whatever was produced is returned. A later call finds the stream still at its end and
        // returns 0.
        if (rc == Z_STREAM_END) break;
        const bool exhausted = in.z.avail_in == 0 && in.at == in.size;
        // Z_BUF_ERROR only says that no progress was possible. It is a cut only when all input is
        // used and this call has produced nothing; bytes already produced are returned first, and
        // the next call reports the cut.
        if ((rc == Z_OK || rc == Z_BUF_ERROR) && exhausted && in.z.avail_out == n) {
            in.error = "gzip data cut short";
            return -1;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            in.error = "gzip data corrupt";
            return -1;
        }
    }
    return static_cast<long>(n - in.z.avail_out);
}

// What the XML handlers keep while the file streams through.
struct XmlState {
    XML_Parser parser = nullptr;
    CatalogueResult result;
    std::string catalogue;
    RomIndex* index = nullptr;
    // Everything from here on is dropped if the catalogue is refused, and renamed if it is
    // accepted.
    std::size_t first = 0;  // the index's first entry from this catalogue
    std::string_view set;   // the index's copy of the set's name
    std::string_view named;  // and of the catalogue's, as catalogue_name says it; empty once that changes
    unsigned depth = 0;
    bool in_header = false;
    bool in_header_name = false;
    std::string header_name;
    // The set being read: its first entry, and its description as read so far.
    std::size_t set_first = 0;
    bool in_description = false;
    std::string description;
    std::string_view set_parent;
    bool set_bios = false;

    // Stops the parse with a reason. expat may still deliver a callback after XML_StopParser, so
    // the first reason and its line are kept. XML_Parse then reports an error, and read_xml
    // prefers this text to expat's.
    void refuse(std::string why) {
        if (result.error.empty()) {
            result.error_line = static_cast<std::size_t>(XML_GetCurrentLineNumber(parser));
            result.error = std::move(why);
        }
        XML_StopParser(parser, XML_FALSE);
    }
};

// expat passes names and values in turn, ended by a null. A null result means the attribute is
// absent, as distinct from present but empty.
const char* attribute(const XML_Char** attrs, const char* name) {
    for (; attrs[0] != nullptr; attrs += 2) {
        if (std::strcmp(attrs[0], name) == 0) return attrs[1];
    }
    return nullptr;
}

// The catalogue's name as it is known so far.
const std::string& catalogue_name(const XmlState& s) { return s.header_name.empty() ? s.catalogue : s.header_name; }

void rom_element(XmlState& s, const XML_Char** attrs) {
    // Null data marks a name not yet put into the index. It is stored once and shared by the
    // entries that follow, until a change of name resets it.
    if (s.named.data() == nullptr) s.named = rom_index_name(*s.index, catalogue_name(s));
    RomEntry e;
    e.set = s.set;
    e.parent = s.set_parent;
    e.bios = s.set_bios;
    e.catalogue = s.named;
    std::string refusal =
        catalogue_rom_entry(attribute(attrs, "name"), attribute(attrs, "size"), attribute(attrs, "crc"),
                            attribute(attrs, "sha1"), attribute(attrs, "status"), e);
    // An entry that is not to be listed is passed over before the index's bounds are asked about,
    // so it cannot cause a refusal there.
    if (refusal.empty() && !catalogue_entry_listed(e)) return;
    // Asked before the entry is added, counting one more entry and the bytes of its names.
    if (refusal.empty()) refusal = catalogue_index_refusal(*s.index, 1, rom_entry_name_bytes(e));
    if (!refusal.empty()) return s.refuse(refusal);
    rom_index_add(*s.index, std::move(e));
}

void XMLCALL element_start(void* user, const XML_Char* name, const XML_Char** attrs) {
    auto& s = *static_cast<XmlState*>(user);
    // Counted before any return, so that element_end's decrement always matches. The root has
    // depth 1.
    const std::string too_deep = xml_depth_refusal(++s.depth);
    if (!too_deep.empty()) return s.refuse(too_deep);
    if (s.depth == 1) {
        if (std::strcmp(name, "softwarelist") == 0) {
            const char* list = attribute(attrs, "name");
            if (list != nullptr && *list != '\0') s.catalogue = list;
            s.named = {};
        } else if (std::strcmp(name, "datafile") != 0 && std::strcmp(name, "mame") != 0) {
            s.refuse(std::string("not a catalogue: the root is <") + name + ">");
        }
        return;
    }
    if (s.depth == 2 && std::strcmp(name, "header") == 0) {
        s.in_header = true;
    } else if (s.in_header && s.depth == 3 && std::strcmp(name, "name") == 0) {
        s.in_header_name = true;
    } else if (s.depth == 2 &&
               (std::strcmp(name, "game") == 0 || std::strcmp(name, "machine") == 0 || std::strcmp(name, "software") == 0)) {
        const char* set = attribute(attrs, "name");
        s.set = rom_index_name(*s.index, set != nullptr ? set : "");
        // The set's ROMs are the entries from here to the end of the index, which is how
        // element_end finds them.
        s.set_first = s.index->entries.size();
        s.description.clear();
        const char* parent = attribute(attrs, "cloneof");
        const std::string_view clone_of = rom_index_name(*s.index, parent != nullptr ? parent : "");
        const char* bios = attribute(attrs, "isbios");
        s.set_parent = clone_of;
        s.set_bios = bios != nullptr && std::strcmp(bios, "yes") == 0;
    } else if (s.depth == 3 && std::strcmp(name, "description") == 0) {
        // A header's description also comes here. Its text reaches no entry: element_end skips the
        // header, and the next set clears it.
        s.in_description = true;
    } else if (std::strcmp(name, "rom") == 0 && s.depth >= 3) {
        // ROMs may stand deeper than directly in their set: in a software list,
        // softwarelist/software/part/dataarea/rom is at depth 5.
        rom_element(s, attrs);
    }
}

void XMLCALL element_end(void* user, const XML_Char*) {
    auto& s = *static_cast<XmlState*>(user);
    // `depth` is still that of the element being closed, as it is lowered last.
    if (s.in_header_name && s.depth == 3) s.in_header_name = false;
    if (s.in_description && s.depth == 3) s.in_description = false;
    if (s.depth == 2 && !s.in_header) {
        // The description may come anywhere in the set; its ROMs take it at its end.
        const std::string_view described = rom_index_name(*s.index, s.description);
        for (std::size_t k = s.set_first; k < s.index->entries.size(); ++k) s.index->entries[k].description = described;
    }
    // Cleared after the test above, which would otherwise take the closing header for a set.
    if (s.in_header && s.depth == 2) s.in_header = false;
    --s.depth;
}

void XMLCALL characters(void* user, const XML_Char* text, int length) {
    auto& s = *static_cast<XmlState*>(user);
    // expat may deliver one text in several pieces, hence the append. The length is tested before
    // each piece, so the text can pass the limit by part of one piece and then stops growing.
    if (s.in_description && s.description.size() < catalogue_word_max_length) {
        s.description.append(text, static_cast<std::size_t>(length));
    }
    if (s.in_header_name && s.header_name.size() < catalogue_word_max_length) {
        s.header_name.append(text, static_cast<std::size_t>(length));
        // The name has changed, so the next ROM must store it afresh.
        s.named = {};
    }
}

CatalogueResult read_xml(Input& in, const std::uint8_t* first, std::size_t first_size, const std::string& label,
                         RomIndex& index) {
    XmlState s;
    s.catalogue = label;
    s.index = &index;
    s.first = index.entries.size();
    s.parser = XML_ParserCreate(nullptr);
    if (s.parser == nullptr) {
        s.result.error = "out of memory";
        return s.result;
    }
    XML_SetUserData(s.parser, &s);
    XML_SetElementHandler(s.parser, element_start, element_end);
    XML_SetCharacterDataHandler(s.parser, characters);
    // The chunk already read to tell the format is parsed first; the loop reads on from there.
    std::vector<std::uint8_t> chunk(first, first + first_size);
    bool last = false;
    XmlTokenScan scan;
    for (;;) {
        // Each chunk is scanned before expat gets it, so a refused token is not passed on to be
        // buffered.
        if (!xml_token_scan_feed(scan, chunk.data(), chunk.size())) {
            s.result.error_line = scan.lines + 1;
            s.result.error = xml_token_refusal();
            break;
        }
        if (XML_Parse(s.parser, reinterpret_cast<const char*>(chunk.data()), static_cast<int>(chunk.size()),
                      last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
            // A reason set by refuse() says more than expat's "parsing aborted".
            if (s.result.error.empty()) {
                s.result.error_line = static_cast<std::size_t>(XML_GetCurrentLineNumber(s.parser));
                s.result.error = XML_ErrorString(XML_GetErrorCode(s.parser));
            }
            break;
        }
        if (last) {
            s.result.ok = true;
            break;
        }
        chunk.resize(chunk_size);
        const long got = input_read(in, chunk.data(), chunk.size());
        if (got < 0) {
            s.result.error_line = static_cast<std::size_t>(XML_GetCurrentLineNumber(s.parser));
            s.result.error = in.error;
            break;
        }
        chunk.resize(static_cast<std::size_t>(got));
        // An empty read leads to one more pass with no bytes and the final flag, where expat
        // reports elements left open. A file of 100000 bytes may go in as 65536, 34464 and then 0.
        last = got == 0;
    }
    XML_ParserFree(s.parser);
    if (!s.result.ok) {
        // A refused catalogue leaves none of its own entries behind; those that were there before
        // it stay.
        rom_index_drop_from(index, s.first);
        return s.result;
    }
    // The header names the catalogue, and it is known for certain only now.
    const std::string_view name = rom_index_name(index, catalogue_name(s));
    // Entries read before the header's name was complete carry an earlier name, so all of this
    // catalogue's are set again.
    for (std::size_t k = s.first; k < index.entries.size(); ++k) index.entries[k].catalogue = name;
    // The final name may itself have added to the index, so its bounds are asked about once more
    // with nothing further to add.
    const std::string refusal = catalogue_index_refusal(index, 0, 0);
    if (!refusal.empty()) {
        s.result.ok = false;
        s.result.error_line = scan.lines + 1;
        s.result.error = refusal;
        rom_index_drop_from(index, s.first);
        return s.result;
    }
    s.result.roms = index.entries.size() - s.first;
    return s.result;
}

// The rest of the input after `text`, at most `max_size` bytes in all, or
// false with `too_long` or the reading's error in `error`.
bool read_rest(Input& in, std::vector<std::uint8_t>& text, std::uint64_t max_size, const std::string& too_long,
               std::string& error) {
    for (;;) {
        const std::size_t had = text.size();
        // Exactly `max_size` bytes are accepted. The test follows each read, so up to one chunk
        // beyond the limit may be held before the refusal.
        if (had > max_size) {
            error = too_long;
            return false;
        }
        text.resize(had + chunk_size);
        const long got = input_read(in, text.data() + had, chunk_size);
        if (got < 0) {
            error = in.error;
            return false;
        }
        // Cut back to what arrived, so no filler bytes are left in the text.
        text.resize(had + static_cast<std::size_t>(got));
        if (got == 0) return true;
    }
}

// The first chunk of a catalogue, or false with the reason in `failed`.
bool read_first(Input& in, std::vector<std::uint8_t>& text, CatalogueResult& failed) {
    text.resize(chunk_size);
    const long got = input_read(in, text.data(), text.size());
    if (got < 0) {
        failed.error = in.error;
        return false;
    }
    text.resize(static_cast<std::size_t>(got));
    if (text.empty()) {
        failed.error = "empty, no catalogue";
        return false;
    }
    return true;
}

// Tells XML from text by the first character of the first chunk, and hands
// the rest to the reader of that kind.
CatalogueResult read_from(Input& in, std::vector<std::uint8_t>& text, const std::string& label, RomIndex& index) {
    CatalogueResult failed;
    std::size_t lead = 0;
    if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) lead = 3;  // a UTF-8 mark
    // `lead` serves only to find the first telling character; the mark and the blanks are still
    // passed on to the reader.
    while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t' || text[lead] == '\r' || text[lead] == '\n')) {
        ++lead;
    }
    if (lead < text.size() && text[lead] == '<') return read_xml(in, text.data(), text.size(), label, index);
    // ClrMamePro text: the whole of it, within bounds.
    if (!read_rest(in, text, catalogue_text_max_size, "a text catalogue larger than 256 MiB", failed.error)) return failed;
    return read_clrmamepro(reinterpret_cast<const char*>(text.data()), text.size(), label, index);
}

} // namespace

namespace {

// Every member of a zip archive as a catalogue of its own.
CatalogueResult read_catalogue_zip(const ZipArchive& archive, RomIndex& index) {
    CatalogueResult all;
    for (const ZipMember& m : archive.members) {
        ZipStream stream;
        Input in;
        // Only the address is taken here; the stream is opened below, before the first read.
        in.member = &stream;
        CatalogueResult r;
        std::vector<std::uint8_t> text;
        if (!open_zip_stream(archive, m, stream)) {
            r.error = stream.error;
        } else if (read_first(in, text, r)) {
            r = read_from(in, text, m.name, index);
        }
        if (!r.ok) {
            // The first refused member ends the run through the archive and is named in the
            // result.
            r.member = m.name;
            return r;
        }
        all.roms += r.roms;
    }
    all.ok = true;
    return all;
}

} // namespace

CatalogueResult read_catalogue_file(const std::string& path, const std::string& label, RomIndex& index) {
    CatalogueResult r;
    // One open for everything read from the path: a pipe gives its bytes once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = std::strerror(errno);
        return r;
    }
    struct stat st;
    const bool rereadable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    Input in;
    in.file = gzdopen(fd, "rb");
    // Until gzdopen succeeds the descriptor is still this function's; afterwards gzclose closes
    // it.
    if (in.file == nullptr) {
        ::close(fd);
        r.error = "out of memory";
        return r;
    }
    // zlib accepts a buffer size only before the first read.
    gzbuffer(in.file, chunk_size);
    std::vector<std::uint8_t> text;
    if (!read_first(in, text, r)) {
        gzclose(in.file);
        return r;
    }
    // gzdirect is 0 when zlib is inflating. Bytes that look like a zip only after inflation are
    // not taken for one, since the file on disk is gzip.
    if (gzdirect(in.file) == 0 || !starts_as_zip(text.data(), text.size())) {
        r = read_from(in, text, label, index);
        gzclose(in.file);
        return r;
    }
    // Declared after `text`, so it is closed before the bytes it may be reading from are freed.
    ZipArchive archive;
    if (rereadable) {
        if (open_zip_fd(fd, archive, r.error)) r = read_catalogue_zip(archive, index);
    } else {
        // A zip from a pipe is read whole, as libzip needs to seek in it.
        if (read_rest(in, text, held_image_max_size, "a zip archive " + too_large(held_image_max_size), r.error) &&
            open_zip_bytes(text.data(), text.size(), archive, r.error)) {
            r = read_catalogue_zip(archive, index);
        }
    }
    gzclose(in.file);
    return r;
}

CatalogueResult read_catalogue(const std::uint8_t* data, std::size_t size, const std::string& label, RomIndex& index) {
    Input in;
    in.data = data;
    in.size = size;
    // The two bytes that begin a gzip stream; anything else is read as it stands.
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        // 16 + the window: a gzip header and trailer around the deflate data.
        if (inflateInit2(&in.z, 16 + MAX_WBITS) != Z_OK) {
            CatalogueResult failed;
            failed.error = "out of memory";
            return failed;
        }
        in.inflating = true;
    }
    CatalogueResult r;
    std::vector<std::uint8_t> text;
    if (read_first(in, text, r)) r = read_from(in, text, label, index);
    // Reached whether or not the reading succeeded, so zlib's state is released either way.
    if (in.inflating) inflateEnd(&in.z);
    return r;
}

} // namespace romsig
