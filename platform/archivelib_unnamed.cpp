// Changes to entries that no known name belongs to. They are reached by
// their hash slot; StormLib reaches them only through pseudo names of
// their file-table index, which cannot tell two slots leading to one entry
// apart, and it has no way to store content under a slot without a name.

#include "platform/archivelib_internal.h"

#include <cstdio>
#include <cstdlib>
#include <random>

// StormLib's own, exported by its shared library but not declared in its
// header: marks the archive's list file, attributes and signature for
// writing again at the flush.
void InvalidateInternalFiles(TMPQArchive* ha);

namespace mpq::detail {
namespace {

void MarkSlotDeleted(TMPQHash& hash) {
    hash.dwName1 = 0xFFFFFFFF;
    hash.dwName2 = 0xFFFFFFFF;
    hash.lcLocale = 0xFFFF;
    hash.Platform = 0xFF;
    hash.Reserved = 0xFF;
    hash.dwBlockIndex = HASH_ENTRY_DELETED;
}

void MarkChanged(TMPQArchive* ha) {
    ::InvalidateInternalFiles(ha);
    ha->dwFlags |= MPQ_FLAG_CHANGED;
}

// A name the archive does not store, for the moment between storing the
// new content and moving it into the slot.
std::string PassingName(HANDLE storm) {
    static std::mt19937 random{std::random_device{}()};
    for (;;) {
        char name[48];
        std::snprintf(name, sizeof name, "kestrune-replacing-%08x.tmp", unsigned(random()));
        if (!::SFileHasFile(storm, name)) return name;
    }
}

}  // namespace

bool ReplaceUnnamedEntry(HANDLE storm, std::uint32_t slot, bool shared, DWORD flags,
                         const std::function<bool(const char* name, DWORD flags)>& store) {
    auto* ha = static_cast<TMPQArchive*>(storm);
    if (!UnnamedEntryOfSlot(storm, slot)) return false;
    // Another slot leading to the same entry keeps it; otherwise StormLib
    // must be able to remove it by its pseudo name, checked before anything
    // is stored.
    if (!shared && !UnnamedPseudoName(storm, slot)) return false;

    // The content goes in under a passing name, then its entry moves into
    // the slot and the name is dropped. Its key would come from that name,
    // which nothing could find again: the new content is not encrypted.
    const std::string passing = PassingName(storm);
    if (!store(passing.c_str(), flags & ~DWORD(MPQ_FILE_ENCRYPTED | MPQ_FILE_FIX_KEY))) return false;
    HANDLE file = nullptr;
    if (!::SFileOpenFileEx(storm, passing.c_str(), SFILE_OPEN_FROM_MPQ, &file)) return false;
    const auto* hf = static_cast<const TMPQFile*>(file);
    const std::uint32_t passingSlot = hf->dwHashIndex;
    const DWORD newIndex = DWORD(hf->pFileEntry - ha->pFileTable);
    ::SFileCloseFile(file);
    if (passingSlot >= ha->pHeader->dwHashTableSize || passingSlot == slot) return false;

    // The store may have grown the tables: take the slot as it is now.
    const TMPQHash kept = ha->pHashTable[slot];
    if (!shared) {
        const auto old = UnnamedPseudoName(storm, slot);
        if (!old || !::SFileRemoveFile(storm, old->c_str(), 0)) {
            ::SFileRemoveFile(storm, passing.c_str(), 0);
            return false;
        }
    }
    ha->pHashTable[slot] = kept;
    ha->pHashTable[slot].dwBlockIndex = newIndex;
    MarkSlotDeleted(ha->pHashTable[passingSlot]);
    TFileEntry& entry = ha->pFileTable[newIndex];
    std::free(entry.szFileName);  // StormLib allocates names with malloc
    entry.szFileName = nullptr;
    MarkChanged(ha);
    return true;
}

bool DeleteUnnamedEntry(HANDLE storm, std::uint32_t slot, bool shared) {
    auto* ha = static_cast<TMPQArchive*>(storm);
    if (!UnnamedEntryOfSlot(storm, slot)) return false;
    if (shared) {
        // The entry stays for the other slot; only this slot goes.
        MarkSlotDeleted(ha->pHashTable[slot]);
        MarkChanged(ha);
        return true;
    }
    const auto pseudo = UnnamedPseudoName(storm, slot);
    return pseudo && ::SFileRemoveFile(storm, pseudo->c_str(), 0);
}

}  // namespace mpq::detail
