#pragma once
// Starting another program and waiting for it.

#include <QByteArray>
#include <QList>

namespace process {

// Runs the program at path program (no search of PATH, no shell) with args
// as its arguments, argv[0] being program itself, and blocks until it ends.
// The child gets our environment and working folder, standard input, output
// and error, default signal handling, and no other file descriptor.
// Returns its exit status, 128 + the signal's number when a signal ended it
// (as shells report it), or -1 when it could not be started.
int SpawnAndWait(const QByteArray& program, const QList<QByteArray>& args);

}  // namespace process
