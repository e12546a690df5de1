// Writes zelmor's bash completion script, from the launcher's option table.
//
//   make_completion OUT
#include <cstdio>
#include <fstream>

#include "launcher/option_table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_completion OUT\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << platform::bashCompletion();
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_completion: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
