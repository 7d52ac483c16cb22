// Catalogue files read into a RomIndex, as romsig-identify reads them: an
// XML catalogue (a Logiqx DAT with root `datafile`, an emulator's
// `-listxml` with root `mame`, a software list with root `softwarelist`)
// streamed through libexpat, or ClrMamePro text; either plain,
// gzip-compressed (zlib), or each member of a zip archive (libzip).
//
// In XML, every `rom` element with a `size` and a `crc` or `sha1` is one
// ROM of the `game`, `machine` or `software` it stands in; one without
// either hash (a `loadflag` continuation) or with status `nodump` is left
// out, as it cannot be matched. The catalogue is named by `header/name` (Logiqx), the root's
// `name` (a software list), else the file's name. libexpat loads no
// external entity and no DTD, and refuses runaway entity expansion.
#ifndef ROMSIG_APP_CATALOGUE_HPP
#define ROMSIG_APP_CATALOGUE_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include "identify/clrmamepro.hpp"
#include "identify/identify.hpp"

namespace romsig {

// ClrMamePro text is read whole, so it may be at most this long.
constexpr std::uint64_t catalogue_text_max_size = std::uint64_t{256} << 20;

// Reads the catalogue at `path` into `index`, named after `label` where it
// names itself nowhere (a zip's members after their own names). Where it
// is refused (unreadable, malformed, cut short), the result says why and
// where, and the run is to stop.
CatalogueResult read_catalogue_file(const std::string& path, const std::string& label, RomIndex& index);

// The same for a catalogue held in memory (a member of a zip archive, or a
// test's text), plain or gzip-compressed.
CatalogueResult read_catalogue(const std::uint8_t* data, std::size_t size, const std::string& label, RomIndex& index);

} // namespace romsig

#endif
