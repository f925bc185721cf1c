// Where the running program lies, and so where its modules are: found from
// the program itself, however it was started. Started by the kernel, the
// program is also /proc/self/exe; started as "ld.so <program>", that link
// names the dynamic loader, and the first object the loader lists has no
// name either way. The file mapped where the program's code lies is the
// program in both. Safe from any thread at any time, also during static
// initialisation; compiled into each deliverable that needs it (in a module
// it still answers the program that loaded it).
#pragma once

#include <cstdint>
#include <string>

// The path of the running program's file as the kernel gives it (links
// resolved; " (deleted)" after it once the file was removed); "" when it
// cannot be told.
std::string QvProgramPath();

// The path of the file mapped at address in maps, a text in the form of
// /proc/<pid>/maps; "" when no mapping holds it or that mapping is of no
// file.
std::string QvMappedFile(const std::string& maps, uintptr_t address);
