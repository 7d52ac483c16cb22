// The floor for reading a catalogue: one streaming libexpat pass over an
// XML file that only counts its `rom` elements.
//   romsig_expat_count FILE
#include <cstdio>
#include <cstring>
#include <vector>

#include <expat.h>

namespace {

// Expat passes back the pointer set with XML_SetUserData, here the counter in main. The name is
// compared whole and by case, so `ROM` or `x:rom` does not count.
void XMLCALL element_start(void* user, const XML_Char* name, const XML_Char**) {
    if (std::strcmp(name, "rom") == 0) ++*static_cast<unsigned long long*>(user);
}

void XMLCALL element_end(void*, const XML_Char*) {}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: romsig_expat_count FILE\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    unsigned long long roms = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &roms);
    XML_SetElementHandler(parser, element_start, element_end);
    std::vector<char> chunk(std::size_t{1} << 16);
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
        // A full chunk cannot tell whether more follows. A file of exactly 65,536 bytes takes a
        // second read of 0 bytes, which goes to the parser as a final, empty chunk.
        const bool last = got < chunk.size();
        // The final flag makes expat check that the document is complete, so a file cut off inside
        // an element ends in an error, not in a low count.
        if (XML_Parse(parser, chunk.data(), static_cast<int>(got), last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
            std::fprintf(stderr, "%s: line %lu: %s\n", argv[1], static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                         XML_ErrorString(XML_GetErrorCode(parser)));
            return 1;
        }
        if (last) break;
    }
    XML_ParserFree(parser);
    std::fclose(in);
    std::printf("%llu\n", roms);
    return 0;
}
