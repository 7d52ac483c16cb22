#include "app/fault_tool.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/image_file.hpp"
#include "app/output.hpp"
#include "fault/fault.hpp"

namespace romsig {

namespace {

constexpr const char* program = "romsig-fault";
constexpr const char* usage = "Usage: romsig-fault [--json] GOOD VALUE...\n";
constexpr const char* help =
    "Which fault of the chip, its socket or the board gives the VALUEs a tester\n"
    "read, against GOOD, the chip's known-good image. A VALUE is hex (B72D, 0xB72D):\n"
    "four digits a Fluke 9010A or 9100 signature, a CheckSum-16 or a CRC-16, more a\n"
    "CRC-32; D3=1F2A is read on one data line (in hex or as the report's signature\n"
    "characters, D0=34U0): its CatBox, 6502 NOP or Fluke 9100 signature. Tried:\n"
    "every data and address line stuck, open, inverted, shorted or swapped, a data\n"
    "line following an address line, the chip never selected, the tester's range\n"
    "twice or half the chip's, a programmer set to another part, and every pair.\n"
    "Several VALUEs: the faults that give them all.\n"
    "  --json  the same as one JSON document\n"
    "Exit status: 0 found, 1 not found, 2 trouble.\n"
    "See man romsig-fault.\n";

// Images whose every single fault is still quick to try.
constexpr std::size_t good_max_size = std::size_t{16} << 20;

} // namespace

int run_fault(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    bool json = false, options = true;
    std::vector<const char*> args;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return other_option(arg, program, usage, help, out, err);
        } else {
            args.push_back(argv[k]);
        }
    }
    if (args.size() < 2) {
        std::fputs(usage, err);
        return 2;
    }
    std::vector<ReadValue> read(args.size() - 1);
    for (std::size_t k = 1; k < args.size(); ++k) {
        std::string error;
        if (!parse_read_value(args[k], read[k - 1], error)) {
            std::fprintf(err, "%s: %s: %s\n", program, args[k], error.c_str());
            return 2;
        }
    }
    const char* path = args[0];
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(err, "%s: %s: %s\n", program, path, std::strerror(errno));
        return 2;
    }
    std::vector<std::uint8_t> good;
    const bool ok = read_image(program, path, in, good, err, good_max_size);
    std::fclose(in);
    if (!ok) return 2;
    if (good.empty()) {
        std::fprintf(err, "%s: %s: empty file\n", program, path);
        return 2;
    }
    const FaultSearch search = fault_search(good.data(), good.size(), read);
    const bool found = !search.singles.empty() || !search.pairs.empty();
    if (json) {
        std::fputs(fault_json(path, good.size(), read, search).c_str(), out);
    } else {
        print_fault_lines(out, path, read, search);
    }
    return finish_output(out, err, program, found ? 0 : 1, 2);
}

} // namespace romsig
