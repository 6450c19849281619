#pragma once
// Work over a range of independent items, split into pieces that run side
// by side.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <type_traits>
#include <vector>

// Where [0, count) is cut: bounds[i] to bounds[i + 1] is piece i. One piece
// per core up to eight, each of at least minimum items (a thread costs more
// than a few thousand small items), and always at least one piece.
inline std::vector<std::size_t> PieceBounds(std::size_t count, std::size_t minimum = 8192) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t pieces = std::min({cores, std::size_t{8}, std::max<std::size_t>(1, count / std::max<std::size_t>(1, minimum))});
    std::vector<std::size_t> bounds(pieces + 1);
    for (std::size_t i = 0; i <= pieces; ++i) bounds[i] = count * i / pieces;
    return bounds;
}

// Runs work(from, to) - or work(from, to, piece) - for every piece, side by
// side on threads of their own and the calling one, and returns when all
// are done. work must touch nothing that another piece touches. An
// exception in any piece is thrown here once every piece has ended.
template <class Work>
void ForEachPiece(const std::vector<std::size_t>& bounds, Work&& work) {
    const std::size_t pieces = bounds.size() - 1;
    auto one = [&](std::size_t piece) {
        if constexpr (std::is_invocable_v<Work&, std::size_t, std::size_t, std::size_t>)
            work(bounds[piece], bounds[piece + 1], piece);
        else
            work(bounds[piece], bounds[piece + 1]);
    };
    if (pieces <= 1) {
        one(0);
        return;
    }
    std::vector<std::exception_ptr> failures(pieces);
    auto run = [&](std::size_t piece) {
        try {
            one(piece);
        } catch (...) {
            failures[piece] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(pieces - 1);
    try {
        for (std::size_t piece = 1; piece < pieces; ++piece) threads.emplace_back(run, piece);
    } catch (...) {
        // No thread to be had: the pieces that have none run here.
        for (std::size_t piece = threads.size() + 1; piece < pieces; ++piece) run(piece);
    }
    run(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// The same over [0, count) cut by PieceBounds.
template <class Work>
void ForEachPiece(std::size_t count, Work&& work, std::size_t minimum = 8192) {
    ForEachPiece(PieceBounds(count, minimum), work);
}
