#pragma once
#include <QString>
#include <QStringList>

// Starts program (a path, never run through a shell) with args, and waits
// until it ends. The child inherits no file descriptors beyond standard
// input, output and error. Returns the exit status (128 + the signal's
// number when a signal ended it, as shells report it), or -1 when the
// program could not be started. Blocks the calling thread meanwhile.
int ShellAndWait(const QString& program, const QStringList& args);

// Opens a document or address with the desktop's default program, without
// waiting. An absolute or existing path is always opened as a file; other
// text only as an http, https or mailto address. Returns false when nothing
// could be asked to open it.
bool ShellOpen(const QString& fileOrUrl);
