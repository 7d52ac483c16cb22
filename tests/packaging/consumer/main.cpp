#include <romsig/romsig.hpp>

#include <cstdio>

int main() {
    const unsigned char image[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

    romsig::Crc32 crc;
    romsig::Fluke9010History history;
    for (unsigned char byte : image) {
        romsig::crc32_feed(crc, byte);
        romsig::fluke9010_feed(history, byte);
    }
    romsig::crc32_finish(crc);

    std::printf("CRC-32 %08X, Fluke 9010 %04X\n", static_cast<unsigned>(crc.value),
                static_cast<unsigned>(romsig::fluke9010_signature(history)));
    return 0;
}
