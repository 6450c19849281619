#pragma once
// Names of the temporary files written in a folder before they take the
// place of a file there. They never hold the target's own name: a name near
// the file system's limit (255 bytes) would leave no room for a suffix.

#include <cstdio>
#include <random>
#include <string>

namespace tempname {

// ".kestrune-", 16 random hex digits, then suffix: hidden, fresh at every
// call, and far below any file-name limit.
inline std::string Fresh(const char* suffix = "") {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[32];
    std::snprintf(name, sizeof name, ".kestrune-%016llx", static_cast<unsigned long long>(random()));
    return name + std::string(suffix);
}

}  // namespace tempname
