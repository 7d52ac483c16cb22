// Everything romsig computes, for use from another program:
//
//   #include <romsig/romsig.hpp>
//
// Checksum16, Crc16, Crc32 and Sha1Digest (checksums/), the signature
// register and its banks, the Fluke 9100 whole-image registers and the
// Fluke 9010 and 9010A signatures (signature/), the comparison of a dump
// with its known-good image (compare/), Intel HEX and S-record files read
// as images and the views of an image (formats/), the matching of a dump
// against catalogued ROMs (identify/), and the report: the pass
// over an image's bytes, the record of every value and its 31 lines
// (report/). Link with romsig::core.
#ifndef ROMSIG_ROMSIG_HPP
#define ROMSIG_ROMSIG_HPP

#include "checksums/crc.hpp"
#include "checksums/crc_models.hpp"
#include "checksums/sha1.hpp"
#include "compare/compare.hpp"
#include "formats/formats.hpp"
#include "identify/board.hpp"
#include "identify/clrmamepro.hpp"
#include "identify/fingerprint.hpp"
#include "identify/identify.hpp"
#include "identify/xml_bounds.hpp"
#include "reads/reads.hpp"
#include "report/first_pass.hpp"
#include "report/report.hpp"
#include "signature/fluke9010.hpp"
#include "signature/fluke9100.hpp"
#include "signature/signature.hpp"
#include "sum/checksums.hpp"

#endif
