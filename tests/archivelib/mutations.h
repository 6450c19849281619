#pragma once
// Damaged archives for the change path, made at the level of the tables,
// and the judgement of one change made on such an archive. Shared by the
// archive library's tests and bench/fuzz: both damage archives the same
// way and hold the change to the same rules.
//
// No test framework here: the fuzz program uses it in its children.

#include <StormLib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/archivelib.h"

namespace mutants {

// ---- the classic tables' cipher and name hashes -----------------------------

class Cipher {
public:
    Cipher() {
        std::uint32_t seed = 0x00100001;
        for (std::uint32_t i = 0; i < 0x100; ++i)
            for (std::uint32_t j = i, k = 0; k < 5; ++k, j += 0x100) {
                seed = (seed * 125 + 3) % 0x2AAAAB;
                const std::uint32_t high = (seed & 0xFFFF) << 16;
                seed = (seed * 125 + 3) % 0x2AAAAB;
                table_[j] = high | (seed & 0xFFFF);
            }
    }
    void Decrypt(std::uint32_t* words, std::size_t count, std::uint32_t key) const { Run(words, count, key, false); }
    void Encrypt(std::uint32_t* words, std::size_t count, std::uint32_t key) const { Run(words, count, key, true); }

    // type 0: the home slot, 1 and 2: the two name checks of a hash slot.
    std::uint32_t Hash(const std::string& name, std::uint32_t type) const {
        std::uint32_t seed1 = 0x7FED7FED, seed2 = 0xEEEEEEEE;
        for (unsigned char c : name) {
            c = c == '/' ? '\\' : static_cast<unsigned char>(std::toupper(c));
            seed1 = table_[type * 0x100 + c] ^ (seed1 + seed2);
            seed2 = c + seed1 + seed2 + (seed2 << 5) + 3;
        }
        return seed1;
    }

private:
    void Run(std::uint32_t* words, std::size_t count, std::uint32_t key, bool encrypt) const {
        std::uint32_t seed = 0xEEEEEEEE;
        for (std::size_t i = 0; i < count; ++i) {
            seed += table_[0x400 + (key & 0xFF)];
            const std::uint32_t in = words[i], out = in ^ (key + seed);
            key = ((~key << 0x15) + 0x11111111) | (key >> 0x0B);
            seed = (encrypt ? in : out) + seed + (seed << 5) + 3;
            words[i] = out;
        }
    }
    std::uint32_t table_[0x500];
};

inline const Cipher& TheCipher() {
    static const Cipher cipher;
    return cipher;
}

inline std::uint32_t Get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
}

constexpr std::uint32_t kHeaderId = 0x1A51504D;    // "MPQ\x1A"
constexpr std::uint32_t kUserDataId = 0x1B51504D;  // "MPQ\x1B"
constexpr std::uint32_t kFree = 0xFFFFFFFFu;       // a hash slot never used
constexpr std::uint32_t kDeleted = 0xFFFFFFFEu;

// The header and the two tables of a first-format archive, decrypted.
// Slot words: name check 1, name check 2, locale and platform, block index.
// Entry words: position (from the header), compressed size, size, flags.
struct Tables {
    std::size_t header = 0;
    std::vector<std::array<std::uint32_t, 4>> hash, block;

    // The first "MPQ\x1A" at a multiple of 512 bytes, as a reading open finds it.
    bool Load(const std::string& b) {
        for (std::size_t pos = 0; pos + 32 <= b.size(); pos += 512) {
            if (Get32(b, pos) != kHeaderId) continue;
            header = pos;
            return Read(b, pos + Get32(b, pos + 16), Get32(b, pos + 24), MPQ_KEY_HASH_TABLE, &hash) &&
                   Read(b, pos + Get32(b, pos + 20), Get32(b, pos + 28), MPQ_KEY_BLOCK_TABLE, &block) &&
                   !hash.empty() && (hash.size() & (hash.size() - 1)) == 0;
        }
        return false;
    }

    void Store(std::string& b) const {
        Write(b, header + Get32(b, header + 16), hash, MPQ_KEY_HASH_TABLE);
        Write(b, header + Get32(b, header + 20), block, MPQ_KEY_BLOCK_TABLE);
    }

    std::size_t Home(const std::string& name) const { return TheCipher().Hash(name, 0) & (hash.size() - 1); }

    // The slot a lookup of name ends at, or -1.
    long Find(const std::string& name) const {
        const std::uint32_t a = TheCipher().Hash(name, 1), b = TheCipher().Hash(name, 2);
        for (std::size_t i = 0, s = Home(name); i < hash.size(); ++i, s = (s + 1) & (hash.size() - 1)) {
            if (hash[s][3] == kFree) return -1;
            if (hash[s][0] == a && hash[s][1] == b && hash[s][3] != kDeleted) return long(s);
        }
        return -1;
    }

    // Slots that lead to an entry of the block table.
    std::vector<std::size_t> Used() const {
        std::vector<std::size_t> out;
        for (std::size_t s = 0; s < hash.size(); ++s)
            if (hash[s][3] < block.size()) out.push_back(s);
        return out;
    }
    std::vector<std::size_t> Empty() const {
        std::vector<std::size_t> out;
        for (std::size_t s = 0; s < hash.size(); ++s)
            if (hash[s][3] == kFree) out.push_back(s);
        return out;
    }

private:
    using Words = std::vector<std::array<std::uint32_t, 4>>;
    static bool Read(const std::string& b, std::size_t at, std::uint32_t count, std::uint32_t key, Words* out) {
        if (count > (1u << 20) || at + std::size_t(count) * 16 > b.size()) return false;
        out->assign(count, {});
        if (count == 0) return true;
        std::memcpy(out->data(), b.data() + at, std::size_t(count) * 16);
        TheCipher().Decrypt(out->front().data(), std::size_t(count) * 4, key);
        return true;
    }
    static void Write(std::string& b, std::size_t at, Words words, std::uint32_t key) {
        if (words.empty() || at + words.size() * 16 > b.size()) return;
        TheCipher().Encrypt(words.front().data(), words.size() * 4, key);
        std::memcpy(b.data() + at, words.data(), words.size() * 16);
    }
};

// ---- the families -------------------------------------------------------------

using Rng = std::mt19937;
inline std::size_t Pick(Rng& rng, std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); }

// One kind of damage: changes bytes in place and appends what it did to
// *note; false when it does not apply to this archive (bytes untouched).
struct Family {
    const char* name;
    bool (*apply)(std::string& bytes, Rng& rng, std::string* note);
};

namespace detail {

inline std::string Hex(std::uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%08x", v);
    return s;
}

// Loads, lets change() work on the tables, stores when it applied.
inline bool OnTables(std::string& bytes, const std::function<bool(Tables&)>& change) {
    Tables t;
    if (!t.Load(bytes) || !change(t)) return false;
    t.Store(bytes);
    return true;
}

inline bool HashToOtherBlock(std::string& bytes, Rng& rng, std::string* note) {
    return OnTables(bytes, [&](Tables& t) {
        const auto used = t.Used();
        if (used.empty() || t.block.size() < 2) return false;
        const std::size_t s = used[Pick(rng, used.size())];
        std::uint32_t to = std::uint32_t(Pick(rng, t.block.size() - 1));
        if (to >= t.hash[s][3]) ++to;                          // another entry than its own
        if (Pick(rng, 5) == 0) to = std::uint32_t(t.block.size() + Pick(rng, 3));  // or just past the table
        *note += "slot " + std::to_string(s) + " block " + std::to_string(t.hash[s][3]) + "->" + std::to_string(to) + "; ";
        t.hash[s][3] = to;
        return true;
    });
}

inline bool DuplicateHash(std::string& bytes, Rng& rng, std::string* note) {
    return OnTables(bytes, [&](Tables& t) {
        const auto used = t.Used(), empty = t.Empty();
        if (used.empty()) return false;
        const std::size_t s = used[Pick(rng, used.size())];
        // Into a free slot (found only by a walk of the table), or right
        // behind the original in its chain.
        const std::size_t d = !empty.empty() && Pick(rng, 2) ? empty[Pick(rng, empty.size())] : (s + 1) & (t.hash.size() - 1);
        if (d == s) return false;
        t.hash[d] = t.hash[s];
        if (Pick(rng, 3) == 0 && t.block.size() > 1) t.hash[d][3] = std::uint32_t((t.hash[s][3] + 1) % t.block.size());
        *note += "slot " + std::to_string(s) + " copied to " + std::to_string(d) + " block " + std::to_string(t.hash[d][3]) + "; ";
        return true;
    });
}

// The name checks of two slots trade places: each name now sits outside
// its own probe chain and leads to the other's entry.
inline bool SwappedHash(std::string& bytes, Rng& rng, std::string* note) {
    return OnTables(bytes, [&](Tables& t) {
        const auto used = t.Used();
        if (used.size() < 2) return false;
        const std::size_t a = used[Pick(rng, used.size())];
        std::size_t b = used[Pick(rng, used.size() - 1)];
        if (b == a) b = used.back();
        std::swap(t.hash[a][0], t.hash[b][0]);
        std::swap(t.hash[a][1], t.hash[b][1]);
        if (Pick(rng, 3) == 0) std::swap(t.hash[a][2], t.hash[b][2]);  // locales too
        *note += "names of slots " + std::to_string(a) + " and " + std::to_string(b) + " swapped; ";
        return true;
    });
}

// Bits a damaged or protected entry is seen with.
constexpr std::uint32_t kFlagBits[] = {MPQ_FILE_IMPLODE,     MPQ_FILE_COMPRESS,      MPQ_FILE_ENCRYPTED,
                                       MPQ_FILE_FIX_KEY,      MPQ_FILE_PATCH_FILE,    MPQ_FILE_SINGLE_UNIT,
                                       MPQ_FILE_DELETE_MARKER, MPQ_FILE_SECTOR_CRC, 0x00000001u, 0x00400000u};

// bits: how many flag bits to set that the entry does not have.
inline bool SpecialFlags(std::string& bytes, Rng& rng, std::string* note, const char* name, std::size_t bits) {
    return OnTables(bytes, [&](Tables& t) {
        const long s = t.Find(name);
        if (s < 0 || t.hash[s][3] >= t.block.size()) return false;
        std::uint32_t& flags = t.block[t.hash[s][3]][3];
        const std::uint32_t was = flags;
        for (std::size_t i = 0; i < bits; ++i) {
            std::vector<std::uint32_t> unset;
            for (std::uint32_t bit : kFlagBits)
                if (!(flags & bit)) unset.push_back(bit);
            if (!unset.empty()) flags |= unset[Pick(rng, unset.size())];
        }
        *note += std::string(name) + " flags " + Hex(was) + "->" + Hex(flags) + "; ";
        return flags != was;
    });
}

inline bool ListFileFlag(std::string& b, Rng& r, std::string* n) { return SpecialFlags(b, r, n, LISTFILE_NAME, 1); }
inline bool SignatureFlags(std::string& b, Rng& r, std::string* n) {
    return SpecialFlags(b, r, n, SIGNATURE_NAME, 1 + Pick(r, 2));
}
inline bool AttributesFlags(std::string& b, Rng& r, std::string* n) {
    return SpecialFlags(b, r, n, ATTRIBUTES_NAME, 1 + Pick(r, 2));
}

// A free slot in front of the list file in its probe chain: a lookup by
// name stops there, a walk of the table still finds the entry.
inline bool HiddenListFile(std::string& bytes, Rng&, std::string* note) {
    return OnTables(bytes, [&](Tables& t) {
        const long s = t.Find(LISTFILE_NAME);
        const auto empty = t.Empty();
        if (s < 0 || empty.empty()) return false;
        const std::size_t mask = t.hash.size() - 1;
        std::size_t d = (std::size_t(s) + 1) & mask;  // the first free slot behind it
        while (t.hash[d][3] != kFree) d = (d + 1) & mask;
        t.hash[d] = t.hash[std::size_t(s)];
        t.hash[std::size_t(s)] = {kFree, kFree, kFree, kFree};
        *note += "(listfile) moved from slot " + std::to_string(s) + " to " + std::to_string(d) + " behind a free slot; ";
        return true;
    });
}

// A user-data block in front of the archive (moved 512 bytes on, its
// tables count from its header). What the block points to is what a
// change open reaches, while a reading open that skips user data finds
// the archive at 512: another copy of the archive behind it, a header of
// garbage, a second user-data block, itself, or past the end.
inline bool UserData(std::string& bytes, Rng& rng, std::string* note) {
    Tables t;
    if (!t.Load(bytes)) return false;
    const std::string core = bytes.substr(t.header);
    std::string out(512, '\0');
    out += core;
    out.resize((out.size() + 511) / 512 * 512, '\0');
    std::uint32_t target = 512;
    const std::size_t variant = Pick(rng, 6);
    switch (variant) {
        case 0:  // a second, emptied copy of the archive: the change would land there
        case 1: {
            target = std::uint32_t(out.size());
            std::string copy = core;
            if (variant == 1) {  // the copy with its tables damaged too
                Put32(copy, 24, Get32(copy, 24) | 0x10u);
                Put32(copy, 12, (Get32(copy, 12) & 0xFFFF) | (std::uint32_t(Pick(rng, 40)) << 16));
            } else {
                Put32(copy, 28, 0);  // no block entries
            }
            out += copy;
            break;
        }
        case 2: {  // a header of the first format whose fields are garbage
            target = std::uint32_t(out.size());
            std::string h(512, '\0');
            Put32(h, 0, kHeaderId);
            Put32(h, 4, 32);
            for (std::size_t f = 8; f < 32; f += 4) Put32(h, f, Pick(rng, 2) ? 0u : std::uint32_t(rng()));
            Put32(h, 12, Get32(h, 12) & 0xFFFF0000u);  // version 0
            out += h;
            break;
        }
        case 3: {  // a second user-data block between the first and the header
            std::string second(512, '\0');
            Put32(second, 0, kUserDataId);
            Put32(second, 4, 16);
            Put32(second, 8, 512);
            Put32(second, 12, 16);
            out = out.substr(0, 512) + second + out.substr(512);
            target = 512;
            break;
        }
        case 4: target = 0; break;                                   // itself
        default: target = std::uint32_t(out.size() + 512 * (1 + Pick(rng, 8))); break;  // past the end
    }
    Put32(out, 0, kUserDataId);
    Put32(out, 4, 16);
    Put32(out, 8, target);
    Put32(out, 12, 16);
    static const char* const kWhat[] = {"another copy", "another damaged copy", "a garbage header",
                                        "a second user-data block", "itself", "past the end"};
    *note += std::string("user data -> ") + kWhat[variant] + " at " + std::to_string(target) + "; ";
    bytes = out;
    return true;
}

// Claims that reach past 2 GiB: StormLib appends after the largest
// position plus compressed size it is told of.
inline bool Past4GiB(std::string& bytes, Rng& rng, std::string* note) {
    return OnTables(bytes, [&](Tables& t) {
        if (t.block.empty()) return false;
        const std::size_t variant = Pick(rng, 4);
        std::size_t e = Pick(rng, t.block.size());
        if (variant == 1) {  // the list file claims 2 GiB
            const long s = t.Find(LISTFILE_NAME);
            if (s < 0 || t.hash[s][3] >= t.block.size()) return false;
            e = t.hash[s][3];
            t.block[e][2] = 0x80000000u;
            *note += "(listfile) size 2 GiB; ";
            return true;
        }
        auto& b = t.block[e];
        const std::uint32_t reach = std::uint32_t(0x80000000u + Pick(rng, 0x7FFFF000u));
        if (variant == 0) b[0] = reach - b[1];                         // position moved up
        else if (variant == 2) b[1] = reach - b[0];                    // compressed size inflated
        else b[0] = 0xFFFFFFFFu - std::uint32_t(Pick(rng, 0x1000));    // position at the very top
        *note += "entry " + std::to_string(e) + " position " + Hex(b[0]) + " compressed " + Hex(b[1]) + "; ";
        return true;
    });
}

}  // namespace detail

inline const std::vector<Family>& Families() {
    static const std::vector<Family> all = {
        {"hash-other-block", detail::HashToOtherBlock}, {"hash-duplicate", detail::DuplicateHash},
        {"hash-swapped", detail::SwappedHash},          {"listfile-flag", detail::ListFileFlag},
        {"signature-flags", detail::SignatureFlags},    {"attributes-flags", detail::AttributesFlags},
        {"hidden-listfile", detail::HiddenListFile},    {"user-data", detail::UserData},
        {"past-4gib", detail::Past4GiB},
    };
    return all;
}

inline const Family* FamilyNamed(const std::string& name) {
    for (const Family& f : Families())
        if (name == f.name) return &f;
    return nullptr;
}

// ---- archives made with StormLib ------------------------------------------------

// Entries in the order given, so entry i has file-table index i.
inline bool StormCreate(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files,
                        bool withListFile, bool withAttributes = false) {
    SFILE_CREATE_MPQ info{};
    info.cbSize = sizeof info;
    info.dwMpqVersion = MPQ_FORMAT_VERSION_1;
    info.dwFileFlags1 = withListFile ? MPQ_FILE_DEFAULT_INTERNAL : 0;
    info.dwFileFlags2 = withAttributes ? MPQ_FILE_DEFAULT_INTERNAL : 0;
    info.dwAttrFlags = withAttributes ? MPQ_ATTRIBUTE_CRC32 | MPQ_ATTRIBUTE_MD5 : 0;
    info.dwSectorSize = 4096;
    info.dwMaxFileCount = 64;
    HANDLE h = nullptr;
    if (!::SFileCreateArchive2(archive.c_str(), &info, &h)) return false;
    bool ok = true;
    for (const auto& [name, data] : files) {
        HANDLE f = nullptr;
        ok = ok && ::SFileCreateFile(h, name.c_str(), 0, DWORD(data.size()), 0, MPQ_FILE_COMPRESS, &f);
        ok = ok && (data.empty() || ::SFileWriteFile(f, data.data(), DWORD(data.size()), MPQ_COMPRESSION_ZLIB));
        ok = ok && ::SFileFinishFile(f);
    }
    return ::SFileCloseArchive(h) && ok;
}

// Signs with StormLib's weak signature; libtomcrypt's big-number provider
// must be set in the calling process.
inline bool StormSignWeakly(const std::string& archive) {
    HANDLE h = nullptr;
    bool ok = ::SFileOpenArchive(archive.c_str(), 0, 0, &h);
    ok = ok && ::SFileSignArchive(h, SIGNATURE_TYPE_WEAK);
    return h && ::SFileCloseArchive(h) && ok;
}

// ---- one change and its judgement -------------------------------------------------

inline std::string ReadAll(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[1 << 16];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

inline bool IsInternal(const std::string& name) {
    return name == LISTFILE_NAME || name == ATTRIBUTES_NAME || name == SIGNATURE_NAME;
}

// The "~unknowns" rows that are bookkeeping files all the same: slots that
// hold the name hashes of one. StormLib writes those anew at every save.
inline std::set<std::string> BookkeepingRows(const std::string& bytes) {
    std::set<std::string> out;
    Tables t;
    if (!t.Load(bytes)) return out;
    // Their slots, and every slot that leads to one of their entries.
    std::set<std::uint32_t> blocks;
    for (const char* name : {LISTFILE_NAME, ATTRIBUTES_NAME, SIGNATURE_NAME}) {
        const std::uint32_t a = TheCipher().Hash(name, 1), b = TheCipher().Hash(name, 2);
        for (std::size_t slot = 0; slot < t.hash.size(); ++slot)
            if (t.hash[slot][0] == a && t.hash[slot][1] == b) blocks.insert(t.hash[slot][3] & 0x0FFFFFFF);
    }
    for (std::size_t slot = 0; slot < t.hash.size(); ++slot) {
        if (!blocks.count(t.hash[slot][3] & 0x0FFFFFFF)) continue;
        char row[40];
        std::snprintf(row, sizeof row, "~unknowns\\unknown_%08X", unsigned(slot));
        out.insert(row);
    }
    return out;
}

constexpr std::size_t kReadLimit = 64u << 20;  // larger claims read as nothing

// Every name read whole, in pieces as extraction reads; nothing for a name
// that does not open or read to its end.
using Contents = std::map<std::string, std::optional<std::string>>;

// What a reader sees of an archive: the names it lists (StormLib: the names
// that open) and what they read.
struct View {
    std::set<std::string> listed;
    Contents contents;
};

inline Contents LayerContents(const std::string& archive, const std::set<std::string>& names) {
    Contents out;
    mpq::MPQHANDLE a = 0;
    const bool open = mpq::SFileOpenArchive(archive.c_str(), 0, 0, &a);
    std::vector<char> piece(1 << 16);
    for (const std::string& name : names) {
        std::optional<std::string>& slot = out[name];
        mpq::MPQHANDLE f = 0;
        if (!open || !mpq::SFileOpenFileEx(a, name.c_str(), 0, &f)) continue;
        std::int64_t left = mpq::SFileGetFileInfo(f, 5);
        std::string data;
        bool ok = left >= 0 && std::size_t(left) <= kReadLimit;
        while (ok && left > 0) {
            std::uint32_t read = 0;
            ok = mpq::SFileReadFile(f, piece.data(), std::uint32_t(std::min<std::int64_t>(left, std::int64_t(piece.size()))),
                                    &read, nullptr) && read > 0;
            data.append(piece.data(), read);
            left -= read;
        }
        mpq::SFileCloseFile(f);
        if (ok) slot = std::move(data);
    }
    if (open) mpq::SFileCloseArchive(a);
    return out;
}

inline View LayerView(const std::string& archive, const std::set<std::string>& listed) {
    return {listed, LayerContents(archive, listed)};
}

// StormLib directly, by name: the names that open and what they read. The
// layer's names of unnamed entries mean nothing to it and are left out.
}  // namespace mutants
// StormLib's allocation of a file's sector buffer (exported, not declared).
DWORD AllocateSectorBuffer(TMPQFile* hf);
namespace mutants {

inline View StormViewHere(const std::string& archive, const std::set<std::string>& names) {
    View v;
    HANDLE h = nullptr;
    // The header the listing shows: a user-data block is passed over.
    const bool open = ::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY | MPQ_OPEN_FORCE_MPQ_V1, &h);
    for (const std::string& name : names) {
        if (name.rfind("~unknowns\\", 0) == 0) continue;
        std::optional<std::string>& slot = v.contents[name];
        HANDLE f = nullptr;
        if (!open || !::SFileOpenFileEx(h, name.c_str(), SFILE_OPEN_FROM_MPQ, &f)) continue;
        v.listed.insert(name);
        // StormLib leaves the part of its sector buffer that a damaged sector
        // does not fill as malloc gave it; cleared, a read reads the same
        // every time, as the layer's do.
        auto* hf = static_cast<TMPQFile*>(f);
        if (!hf->pbFileSector && ::AllocateSectorBuffer(hf) == ERROR_SUCCESS && hf->pbFileSector &&
            hf->dwSectorSize <= (16u << 20))
            std::memset(hf->pbFileSector, 0, hf->dwSectorSize);
        const DWORD size = ::SFileGetFileSize(f, nullptr);
        if (size != SFILE_INVALID_SIZE && size <= kReadLimit) {
            std::string data(size, '\0');
            DWORD read = 0;
            if (size == 0 || (::SFileReadFile(f, data.data(), size, &read, nullptr) && read == size)) slot = data;
        }
        ::SFileCloseFile(f);
    }
    if (open) ::SFileCloseArchive(h);
    return v;
}

// StormLib itself is the second reader, and damage can crash it too: it
// reads in a child of its own, so that its crash is no verdict on the
// program. Nothing when the child died.
inline std::optional<View> StormView(const std::string& archive, const std::set<std::string>& names) {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return std::nullopt;
    }
    auto put = [](std::string& out, const std::string& s) {
        const std::uint64_t n = s.size();
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
        out += s;
    };
    if (pid == 0) {
        ::close(pipe[0]);
        const View v = StormViewHere(archive, names);
        std::string out;
        for (const auto& [name, data] : v.contents) {
            put(out, name);
            out += char(v.listed.count(name) ? 1 : 0);
            out += char(data ? 1 : 0);
            put(out, data.value_or(std::string()));
        }
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(pipe[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(1);
            done += std::size_t(n);
        }
        _exit(0);
    }
    ::close(pipe[1]);
    std::string in;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        in.append(buffer, std::size_t(n));
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    View v;
    std::size_t at = 0;
    auto get = [&](std::string* s) {
        std::uint64_t n = 0;
        if (at + sizeof n > in.size()) return false;
        std::memcpy(&n, in.data() + at, sizeof n);
        at += sizeof n;
        if (n > in.size() - at) return false;
        *s = in.substr(at, std::size_t(n));
        at += std::size_t(n);
        return true;
    };
    while (at < in.size()) {
        std::string name, data;
        if (!get(&name) || at + 2 > in.size()) return std::nullopt;
        const bool listed = in[at] != 0, has = in[at + 1] != 0;
        at += 2;
        if (!get(&data)) return std::nullopt;
        if (listed) v.listed.insert(name);
        v.contents[name] = has ? std::optional<std::string>(data) : std::nullopt;
    }
    return v;
}

// The change the program makes: a file added, one entry renamed, another
// deleted, in one update. Each part counts as asked when its call
// reported success.
struct Change {
    std::string added = "added.txt", addedBytes, source;  // source: the disk file added
    std::string renamedFrom, renamedTo = "renamed.bin", deleted;
    bool addOk = false, renameOk = false, deleteOk = false, saved = false;
};

// Picks the entries to rename and delete: the first two listed that are
// not the archive's bookkeeping files.
inline void ChooseTargets(const std::set<std::string>& listed, Change* c) {
    for (const std::string& name : listed) {
        if (IsInternal(name)) continue;
        if (c->renamedFrom.empty()) c->renamedFrom = name;
        else if (c->deleted.empty()) c->deleted = name;
    }
}

// Through the layer, as the window's commands make it.
inline void MakeChange(const std::string& archive, Change* c) {
    mpq::MPQHANDLE h = mpq::MpqOpenArchiveForUpdate(archive.c_str(), 5, 1024);
    if (h == 0 || h == mpq::kInvalidUpdateHandle) return;
    c->addOk = mpq::MpqAddFileToArchiveEx(h, c->source.c_str(), c->added.c_str(), 0x201, 2, 0);
    if (!c->renamedFrom.empty()) c->renameOk = mpq::MpqRenameFile(h, c->renamedFrom.c_str(), c->renamedTo.c_str());
    if (!c->deleted.empty()) c->deleteOk = mpq::MpqDeleteFile(h, c->deleted.c_str());
    c->saved = mpq::MpqCloseUpdatedArchive(h, 0);
}

// How much a change of an archive of this size can make it grow: the added
// file, the tables and bookkeeping files written anew (bounded by the
// archive itself), and slack for sector tables and alignment.
inline std::uint64_t GrowthBound(const std::string& before, std::size_t added) {
    std::uint64_t tables = before.size();
    Tables t;
    if (t.Load(before)) tables = std::min<std::uint64_t>(before.size(), 16 * (t.hash.size() + t.block.size()) + 28 * t.block.size());
    return added + 2 * tables + (64u << 10);
}

// The verdict on a change: "" when it is saved and checked, or refused
// with the archive byte-identical; else the fault, starting with "blowup"
// or "lost".
inline std::string Judge(const Change& c, const std::string& bytesBefore, const std::string& archive,
                         const View& layerBefore, const View& layerAfter, const std::optional<View>& stormBefore,
                         const std::optional<View>& stormAfter) {
    struct stat st {};
    if (::stat(archive.c_str(), &st) != 0) return "lost: the archive is gone";
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (!c.saved) {
        if (size != bytesBefore.size()) return "lost: refused, size " + std::to_string(size) + " was " + std::to_string(bytesBefore.size());
        return ReadAll(archive) == bytesBefore ? "" : "lost: refused, the bytes changed";
    }
    if (size > bytesBefore.size() + GrowthBound(bytesBefore, c.addedBytes.size()))
        return "blowup: " + std::to_string(bytesBefore.size()) + " -> " + std::to_string(size) + " bytes";
    std::string faults;
    const std::set<std::string> bookkeeping = BookkeepingRows(bytesBefore);
    auto internal = [&](const std::string& name) {
        return IsInternal(name) || bookkeeping.count(name.substr(0, std::min<std::size_t>(name.size(), 26)));
    };
    // StormLib reads a damaged file as whatever its buffers held: its bytes
    // count only where they are what the layer, which checks them, read.
    auto sound = [&](const View& before, const std::string& name) {
        if (&before == &layerBefore) return true;
        const auto ours = layerBefore.contents.find(name), theirs = before.contents.find(name);
        return ours != layerBefore.contents.end() && theirs != before.contents.end() && ours->second &&
               ours->second == theirs->second;
    };
    auto check = [&](const char* reader, const View& before, const View& after) {
        auto fault = [&](const std::string& what) { faults += std::string(reader) + ": " + what + "; "; };
        auto reads = [&](const View& v, const std::string& name) -> const std::optional<std::string>* {
            const auto it = v.contents.find(name);
            return it == v.contents.end() ? nullptr : &it->second;
        };
        if (c.addOk) {
            const auto* r = reads(after, c.added);
            if (!after.listed.count(c.added)) fault("the added " + c.added + " is missing");
            else if (r && *r != c.addedBytes) fault("the added " + c.added + " reads other bytes");
        }
        if (c.renameOk && before.listed.count(c.renamedFrom)) {
            const auto *was = reads(before, c.renamedFrom), *now = reads(after, c.renamedTo);
            if (!after.listed.count(c.renamedTo)) fault("the renamed " + c.renamedTo + " is missing");
            else if (was && *was && now && *now != *was && sound(before, c.renamedFrom))
                fault("the renamed " + c.renamedTo + " reads other bytes");
            if (after.listed.count(c.renamedFrom) && c.renamedFrom != c.renamedTo)
                fault("the old name " + c.renamedFrom + " is still there");
        }
        if (c.deleteOk && after.listed.count(c.deleted)) fault("the deleted " + c.deleted + " is still there");
        for (const std::string& name : before.listed) {
            if (internal(name) || name == c.added || name == c.renamedFrom || name == c.renamedTo) continue;
            if (name == c.deleted && c.deleteOk) continue;
            const auto *was = reads(before, name), *now = reads(after, name);
            if (!after.listed.count(name)) fault("the untouched " + name + " no longer lists");
            else if (was && *was && (!now || *now != *was) && sound(before, name))
                fault("the untouched " + name + " no longer reads the same");
        }
    };
    check("layer", layerBefore, layerAfter);
    if (stormBefore && stormAfter) check("StormLib", *stormBefore, *stormAfter);
    return faults.empty() ? "" : "lost: " + faults;
}

// The whole run on one archive as the program makes it, list() being the
// window's listing: list, read, change, list again, read again, and the
// verdict. source is the disk file to add; *saved tells whether the update
// reported success.
inline std::string ChangeAndJudge(const std::string& archive, const std::string& source,
                                  const std::function<std::set<std::string>(const std::string&)>& list,
                                  bool* saved = nullptr) {
    const std::string before = ReadAll(archive);
    Change c;
    c.source = source;
    c.addedBytes = ReadAll(source);
    const std::set<std::string> listed = list(archive);
    std::set<std::string> asked = listed;
    const View layerBefore = LayerView(archive, listed);
    ChooseTargets(listed, &c);
    asked.insert({c.added, c.renamedTo});
    const auto stormBefore = StormView(archive, asked);
    MakeChange(archive, &c);
    if (saved) *saved = c.saved;
    struct stat st {};
    if (c.saved && ::stat(archive.c_str(), &st) == 0 &&
        std::uint64_t(st.st_size) > before.size() + GrowthBound(before, c.addedBytes.size()))
        return Judge(c, before, archive, {}, {}, {}, {});  // too big to be read back
    const View layerAfter = c.saved ? LayerView(archive, list(archive)) : layerBefore;
    const auto stormAfter = c.saved ? StormView(archive, asked) : stormBefore;
    return Judge(c, before, archive, layerBefore, layerAfter, stormBefore, stormAfter);
}

}  // namespace mutants
