#include "identify/catalogue_walk.hpp"

#include <cstring>
#include <utility>

#include "identify/clrmamepro.hpp"
#include "identify/xml_bounds.hpp"

namespace romsig {

namespace {

const char* attribute(const char* const* attrs, const char* name) {
    for (; attrs[0] != nullptr; attrs += 2) {
        if (std::strcmp(attrs[0], name) == 0) return attrs[1];
    }
    return nullptr;
}

bool refuse(CatalogueWalk& w, std::string why) {
    if (w.refusal.empty()) w.refusal = std::move(why);
    return false;
}

// The catalogue's name as it is known so far.
const std::string& catalogue_name(const CatalogueWalk& w) { return w.header_name.empty() ? w.label : w.header_name; }

bool rom_element(CatalogueWalk& w, const char* const* attrs) {
    if (w.named.data() == nullptr) w.named = rom_index_name(*w.index, catalogue_name(w));
    RomEntry e;
    e.set = w.set;
    e.parent = w.set_parent;
    e.bios = w.set_bios;
    e.catalogue = w.named;
    std::string refusal = catalogue_rom_entry(attribute(attrs, "name"), attribute(attrs, "size"), attribute(attrs, "crc"),
                                              attribute(attrs, "sha1"), attribute(attrs, "status"), e);
    // The offset's last hex digit says which byte of a 16-bit word the ROM feeds.
    const char* offset = attribute(attrs, "offset");
    if (offset != nullptr && *offset != '\0') {
        const char last = offset[std::strlen(offset) - 1];
        const int digit = last >= '0' && last <= '9'   ? last - '0'
                          : last >= 'a' && last <= 'f' ? last - 'a' + 10
                          : last >= 'A' && last <= 'F' ? last - 'A' + 10
                                                       : -1;
        if (digit >= 0) e.lane = (digit & 1) != 0 ? 2 : 1;
    }
    if (refusal.empty() && !catalogue_entry_listed(e)) return true;
    if (refusal.empty()) refusal = catalogue_index_refusal(*w.index, 1, rom_entry_name_bytes(e));
    if (!refusal.empty()) return refuse(w, std::move(refusal));
    rom_index_add(*w.index, std::move(e));
    return true;
}

} // namespace

void catalogue_walk_begin(CatalogueWalk& walk, RomIndex& index, std::string_view label) {
    walk = CatalogueWalk{};
    walk.index = &index;
    walk.label = std::string(label);
    walk.first = index.entries.size();
}

bool catalogue_walk_open(CatalogueWalk& w, const char* name, const char* const* attrs) {
    ++w.depth;
    if (!w.refusal.empty()) return false;
    const std::string too_deep = xml_depth_refusal(w.depth);
    if (!too_deep.empty()) return refuse(w, too_deep);
    if (w.depth == 1) {
        if (std::strcmp(name, "softwarelist") == 0) {
            const char* list = attribute(attrs, "name");
            if (list != nullptr && *list != '\0') w.label = list;
            w.named = {};
        } else if (std::strcmp(name, "datafile") != 0 && std::strcmp(name, "mame") != 0) {
            return refuse(w, std::string("not a catalogue: the root is <") + name + ">");
        }
        return true;
    }
    if (w.depth == 2 && std::strcmp(name, "header") == 0) {
        w.in_header = true;
    } else if (w.in_header && w.depth == 3 && std::strcmp(name, "name") == 0) {
        w.in_header_name = true;
    } else if (w.depth == 2 &&
               (std::strcmp(name, "game") == 0 || std::strcmp(name, "machine") == 0 || std::strcmp(name, "software") == 0)) {
        const char* set = attribute(attrs, "name");
        w.set = rom_index_name(*w.index, set != nullptr ? set : "");
        w.set_first = w.index->entries.size();
        w.description.clear();
        const char* parent = attribute(attrs, "cloneof");
        w.set_parent = rom_index_name(*w.index, parent != nullptr ? parent : "");
        const char* bios = attribute(attrs, "isbios");
        w.set_bios = bios != nullptr && std::strcmp(bios, "yes") == 0;
        // Sets without ROMs keep names too: the bound is checked as they are kept.
        std::string refusal = catalogue_index_refusal(*w.index, 0, 0);
        if (!refusal.empty()) return refuse(w, std::move(refusal));
    } else if (w.depth == 3 && std::strcmp(name, "description") == 0) {
        w.in_description = true;
    } else if (std::strcmp(name, "rom") == 0 && w.depth >= 3) {
        return rom_element(w, attrs);
    }
    return true;
}

void catalogue_walk_text(CatalogueWalk& w, std::string_view text) {
    if (!w.refusal.empty()) return;
    if (w.in_description && w.description.size() < catalogue_word_max_length) w.description.append(text);
    if (w.in_header_name && w.header_name.size() < catalogue_word_max_length) {
        w.header_name.append(text);
        w.named = {};
    }
}

void catalogue_walk_close(CatalogueWalk& w) {
    if (w.depth == 0) return;
    if (w.refusal.empty()) {
        if (w.in_header_name && w.depth == 3) w.in_header_name = false;
        if (w.in_description && w.depth == 3) w.in_description = false;
        if (w.depth == 2 && !w.in_header) {
            // The description may come anywhere in the set; its ROMs take it at its end.
            const std::string_view described = rom_index_name(*w.index, w.description);
            for (std::size_t k = w.set_first; k < w.index->entries.size(); ++k) {
                w.index->entries[k].description = described;
            }
            std::string refusal = catalogue_index_refusal(*w.index, 0, 0);
            if (!refusal.empty()) refuse(w, std::move(refusal));
        }
        if (w.in_header && w.depth == 2) w.in_header = false;
    }
    --w.depth;
}

bool catalogue_walk_finish(CatalogueWalk& w) {
    if (!w.refusal.empty()) return false;
    // The header names the catalogue, and it is known for certain only now.
    const std::string_view name = rom_index_name(*w.index, catalogue_name(w));
    for (std::size_t k = w.first; k < w.index->entries.size(); ++k) w.index->entries[k].catalogue = name;
    const std::string refusal = catalogue_index_refusal(*w.index, 0, 0);
    return refusal.empty() || refuse(w, refusal);
}

void catalogue_walk_drop(CatalogueWalk& w) {
    if (w.index != nullptr) rom_index_drop_from(*w.index, w.first);
}

bool starts_as_zip(const std::uint8_t* head, std::size_t size) {
    // A local file header, or the end record of an archive with no member.
    return size >= 4 && head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

CatalogueFileKind catalogue_file_kind(const std::uint8_t* head, std::size_t size) {
    if (starts_as_zip(head, size)) return CatalogueFileKind::zip;
    if (size >= 2 && head[0] == 0x1F && head[1] == 0x8B) return CatalogueFileKind::gzip;
    std::size_t lead = 0;
    if (size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) lead = 3;  // a UTF-8 mark
    while (lead < size && (head[lead] == ' ' || head[lead] == '\t' || head[lead] == '\r' || head[lead] == '\n')) ++lead;
    if (size == 0) return CatalogueFileKind::empty;
    return lead < size && head[lead] == '<' ? CatalogueFileKind::xml : CatalogueFileKind::clrmamepro;
}

bool catalogue_member_named(std::string_view name) {
    std::string n(name);
    for (char& c : n) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".gz") == 0) n.resize(n.size() - 3);
    return n.size() > 4 && (n.compare(n.size() - 4, 4, ".dat") == 0 || n.compare(n.size() - 4, 4, ".xml") == 0);
}

} // namespace romsig
