#pragma once
// What an update's worker is asked, and the hooks tests use to make the
// worker or the commit fail at a chosen moment. Plain data only, so that
// tests can include it beside Qt.

#include <cstdint>

namespace mpq::detail {

// The requests the window's process sends an update's worker, one per call
// of the layer.
enum class Request : std::uint8_t {
    Open = 1,   // open the working copy for the change (or make a new archive)
    Add,        // store a disk file
    AddWave,    // store a WAV file with audio compression
    Delete,
    Rename,
    Info,       // hash-table size or file count
    OpenFile,   // does a name lead to a stored file; its size, compressed size, flags
    Fetch,      // a stored file's content, whole
    Finish,     // flush, close and check what was written
};

struct UpdateHooks {
    // Called in the window's process at each named step of a commit
    // ("synced", "linked", "renamed").
    void (*commitStep)(const char* step) = nullptr;
    // The worker, on receiving a request of this kind, crashes ('c'), hangs
    // ('h') or answers garbage ('g').
    Request faultOn{};
    char fault = 0;
    // Replaces the worker's file-size allowance (bytes beyond the original)
    // when not 0: a full disk, as the worker sees it.
    std::uint64_t fileAllowance = 0;
    // Scales every deadline of the worker.
    double deadlineScale = 1.0;
};

UpdateHooks& Hooks();

}  // namespace mpq::detail
