#pragma once

// Writes the program's file version into its own executable as an ELF note (read back by
// file_version::Read). Use once, in a source file that is linked into the executable itself
// (a static library would drop an object that nothing refers to):
//   QUORVEL_VERSION_NOTE(1, 5, 0, 0)
// The section is allocated ("a"), so the linker keeps it in the file.
#define QUORVEL_VERSION_NOTE_STR2(x) #x
#define QUORVEL_VERSION_NOTE_STR(x) QUORVEL_VERSION_NOTE_STR2(x)
// clang-format off
#define QUORVEL_VERSION_NOTE(a, b, c, d)                                   \
    __asm__(".pushsection .note.quorvel.version,\"a\",@note\n"             \
            ".balign 4\n"                                                  \
            ".long 8\n"                                                    \
            ".long 8\n"                                                    \
            ".long 1\n"                                                    \
            ".asciz \"Quorvel\"\n"                                         \
            ".balign 4\n"                                                  \
            ".short " QUORVEL_VERSION_NOTE_STR(a) "\n"                     \
            ".short " QUORVEL_VERSION_NOTE_STR(b) "\n"                     \
            ".short " QUORVEL_VERSION_NOTE_STR(c) "\n"                     \
            ".short " QUORVEL_VERSION_NOTE_STR(d) "\n"                     \
            ".balign 4\n"                                                  \
            ".popsection\n")
// clang-format on
